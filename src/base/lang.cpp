/*
 * Constant-initialised storage for language and theme, ready before any dynamic initialiser runs.
 */
#include "base/lang.h"

namespace tv {

std::atomic<unsigned char> UI_LANG{0};
std::atomic<unsigned char> UI_THEME{0};

}  // namespace tv

#include "base/version.h"

namespace tv {

const char* app_title() { return "Telvarin — v0144"; }

}  // namespace tv

/*
 * Builds the window title once; the returned pointer stays valid until exit.
 */
#include "base/version.h"

#include <string>

namespace tv {

const char* app_title() {
  static const std::string title = std::string("Telvarin — v") + kAppVersion;
  return title.c_str();
}

}  // namespace tv

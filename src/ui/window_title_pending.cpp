// Stand-in for the window title text style until the status bar module provides it; weak, so
// the real definition takes its place at link time.
#include <string>

#include <imgui.h>

#include "base/lang.h"

namespace tv {

__attribute__((weak)) void window_title_text(const std::string& title) {
  ImGui::TextUnformatted(title.c_str());
}

}  // namespace tv

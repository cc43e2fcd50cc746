/*
 * Passes text to and from ImGui's clipboard, copying views to terminate them and reading null as
 * empty.
 */
#include "platform/clipboard.h"

#include <imgui.h>

namespace tv {

void set_clipboard_text(std::string_view text) { ImGui::SetClipboardText(std::string(text).c_str()); }

std::string clipboard_text() {
  const char* t = ImGui::GetClipboardText();
  return t ? std::string(t) : std::string();
}

}  // namespace tv

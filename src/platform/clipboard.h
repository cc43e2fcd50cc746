// Clipboard text through the toolkit (SDL's clipboard in the window, the toolkit's own store
// in a headless context).
#pragma once

#include <string>
#include <string_view>

namespace tv {

void set_clipboard_text(std::string_view text);
std::string clipboard_text();

}  // namespace tv

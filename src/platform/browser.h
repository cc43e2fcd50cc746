// Opens a local file (a help page) in the desktop's browser.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace tv {

// Starts `program` (xdg-open) with the path as its one argument — an argument vector, never a
// shell — and does not wait for it; the child is reaped in the background.
Result<void> open_in_browser(const std::filesystem::path& file, const char* program = "xdg-open");

}  // namespace tv

// The built-in user guide: two self-contained HTML pages (English and French) written to the
// temporary folder and opened in the desktop's browser.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tv {

struct App;

// The page and file name of the current language.
std::string_view user_guide_html();
const char* user_guide_file_name();

// "file://" followed by the absolute path, every byte outside the unreserved URL characters
// and "/" percent-encoded.
std::string file_url(const std::filesystem::path& absolute_path);

// Writes the page of the current language into `folder` (the system's temporary folder when
// empty), through a private temporary file renamed onto the name, so that a link already
// lying there is replaced, never followed. Returns the written path; the error is the
// system's text.
Result<std::filesystem::path> write_user_guide(const std::filesystem::path& folder = {});

// Help ▸ User guide and the About window's button: writes the page and opens its URL in the
// browser. A failed write puts "Cannot open the help: …" into `status`; otherwise `status` is
// left as it is.
void open_user_guide(std::optional<std::string>& status);
void open_user_guide(App& app);

// What opens a URL (the platform's browser launch unless replaced); null restores it.
using UrlOpener = std::function<void(const std::string& url)>;
void set_url_opener(UrlOpener opener);

}  // namespace tv

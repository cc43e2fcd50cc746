// The About window's body, the GPS map window's title text and the central no-data hint.
#pragma once

#include <optional>
#include <string>

#include <cstdint>

namespace tv {

// "About Telvarin" / "À propos de Telvarin".
const char* about_title();
// Name, version, description, formats and the user-guide button; a failed guide write goes to
// `status`.
void about_window_body(std::optional<std::string>& status);

// "🗺  GPS map" at 14 px in the theme's text colour (for the map window's title bar).
void gps_map_title();
const char* gps_map_title_text();
std::uint32_t gps_map_title_colour(unsigned theme);  // 0xRRGGBB

// "No data.  “Open file…” at the top left.", centred in the current window's content region.
void no_data_hint();
const char* no_data_hint_text();

}  // namespace tv

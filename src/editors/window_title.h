// The window title text style shared by the pane title strips and the floating windows' title
// rows.
#pragma once

#include <cstdint>
#include <string>

namespace tv {

// The title colour of a theme (a value outside the five themes takes Dark's).
std::uint32_t window_title_colour(unsigned theme);
// The emphasised (strong) text colour of the current theme, 0xRRGGBB: its title colour, which
// stands out from the panels and windows of every theme.
std::uint32_t strong_text_colour();
// The width of a title line.
float title_text_width(const std::string& title);
// A 14-point title line in a colour, optionally in strong type.
void title_text(const std::string& title, std::uint32_t rgb, bool strong);
// The window title in strong type, 14 points, in the current theme's title colour.
void window_title_text(const std::string& title);

}  // namespace tv

// The status bar along the bottom of the main window: the split-mode banner, the
// reference-time banner or the recording banner; the window title text style shared by the
// pane title strips and the floating windows' title rows.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "data/dataset.h"
#include "platform/colour.h"

namespace tv {

// The banners' fixed colours, the same in every theme.
inline constexpr Rgba kBannerRed{220, 80, 80, 255};
inline constexpr Rgba kBannerOrange{245, 166, 35, 255};
inline constexpr Rgba kBannerBlue{77, 141, 255, 255};
inline constexpr Rgba kBannerGrey{139, 149, 164, 255};

// The last component of a recording's source path, or the whole text when it has none or it
// is not valid UTF-8.
std::string source_file_name(const std::string& source);

// "run12.csv  ·  900 samples  ·  37 channels": the largest value count of any channel (the
// master axis length without channels) and the channel count.
std::string dataset_summary(const Dataset& ds);
// "t = 2.500 s".
std::string cursor_time_text(double t);
// "Telvarin · v0144".
std::string version_banner_text();
// "No data — File ▸ Open file…".
const char* no_data_text();

// A 10 × 10 cell with a filled circle of radius 4 at its centre.
void status_dot(Rgba colour);

// One text of a banner row in a colour; a vertical separator between two items of the row.
void banner_text(Rgba colour, const std::string& text);
void banner_separator();

void reference_time_banner();
// The recording banner. A click on the status message dismisses it; a click on the load notes
// removes them.
void dataset_banner(const Dataset* ds, double cursor, std::optional<std::string>& status,
                    std::optional<std::string>& load_notes);

// The title colour of a theme (a value outside the five themes takes Dark's).
Rgba window_title_colour(unsigned theme);
// The window title in strong type, 14 points, in the current theme's title colour.
void window_title_text(const std::string& title);

}  // namespace tv

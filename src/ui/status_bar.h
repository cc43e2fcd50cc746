// The status bar along the bottom of the main window: the split-mode banner, the
// reference-time banner or the recording banner.
#pragma once

#include <optional>
#include <span>
#include <string>

#include <cstdint>
#include "data/dataset.h"

namespace tv {

struct App;
struct PlotWindow;

// The banners' fixed colours (0xRRGGBB, opaque), the same in every theme. Colours cross this
// header as RGB words so that it goes with any of the program's colour records.
inline constexpr std::uint32_t kBannerRed = 0xDC5050;     // 220, 80, 80
inline constexpr std::uint32_t kBannerOrange = 0xF5A623;  // 245, 166, 35
inline constexpr std::uint32_t kBannerBlue = 0x4D8DFF;    // 77, 141, 255
inline constexpr std::uint32_t kBannerGrey = 0x8B95A4;    // 139, 149, 164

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
void status_dot(std::uint32_t rgb);

// One text of a banner row in a colour; a vertical separator between two items of the row.
void banner_text(std::uint32_t rgb, const std::string& text);
// The same in strong type (the face drawn twice, half a point apart).
void banner_text_strong(std::uint32_t rgb, const std::string& text);
void banner_separator();

void reference_time_banner();
// The recording banner. A click on the status message dismisses it; a click on the load notes
// removes them.
void dataset_banner(const Dataset* ds, double cursor, std::optional<std::string>& status,
                    std::optional<std::string>& load_notes);

// The status bar's body: the split-mode banner, else the reference-time banner while a window
// of the active tab places its reference, else the recording banner.
void show_banner_bar(App& app);

// The title strip of a window pane: the window's title and a close button that sets
// `close_request`.
void pane_title_strip(std::uint64_t window_id, std::span<const PlotWindow> windows,
                      bool& close_request);

}  // namespace tv

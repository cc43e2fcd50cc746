// The menu bar row and its five menus (File, View, Tools, Layout, Help), the lap bar and the
// helpers their entries share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tv {

struct App;

// ---- entries ---------------------------------------------------------------------------------

// A menu entry: greyed and deaf when disabled; the hover text shows only when enabled. A click
// closes the whole menu.
bool menu_entry(const char* label, bool enabled = true, const char* hover = nullptr, bool selected = false);
// A button drawn framed while selected and without a frame otherwise.
bool selectable_button(const char* label, bool selected, const char* hover = nullptr);

// ---- the five menus --------------------------------------------------------------------------

void file_menu(App& app, bool has_data);
void language_menu(App& app);
void theme_menu(App& app);
void view_menu(App& app, bool has_data);
void instruments_menu(bool has_data, App& app);
void tools_menu(App& app, bool has_data, bool has_gps);
void elevation_menu(bool has_gps, App& app);
void elevation_source_menu(App& app);
void layout_menu(App& app, bool has_data);
void help_menu(App& app);

// ---- the row ---------------------------------------------------------------------------------

// Lap markers: 0 IN, 1 OUT, 2 LAP, 3 BEST, 255 none.
inline constexpr std::uint8_t kNoLapMarker = 255;
const char* lap_marker_text(std::uint8_t marker);  // null for none or an unknown value
// "3", or "3·BEST" with a marker.
std::string lap_button_label(std::uint32_t number, std::optional<std::uint8_t> marker);

// What the lap strip reports in one frame.
struct LapBarClick {
  std::optional<std::size_t> lap;  // a lap button
  bool all = false;                // the All button
};
struct LapMarkerChange {
  std::size_t lap = 0;
  std::uint8_t marker = kNoLapMarker;
};
// The strip's effects in their order: the marker change, then the click with the re-framing.
void apply_lap_bar(App& app, std::optional<LapMarkerChange> marker, LapBarClick click);

// The context menu of lap i's button.
void lap_marker_menu(std::uint8_t current, std::size_t lap, std::optional<LapMarkerChange>& change);

// The row: menus, touch toggle, Raw/Compare, lap bar.
void menu_bar(App& app, bool has_data, bool has_gps);
// The top panel's body: computes has_data and has_gps, then the row in a menu-bar container.
void show_menu_bar_panel(App& app);

}  // namespace tv

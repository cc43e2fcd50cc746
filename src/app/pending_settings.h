// The layout records and the settings and layout files, as the settings module will provide
// them (settings/window_settings.h, settings/layout_settings.h, settings/files.h). Deleted with
// pending_settings.cpp when that module lands.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/colour.h"
#include "settings/channel_settings.h"
#include "settings/enums.h"
#include "settings/fusion_settings.h"
#include "settings/lap_settings.h"

namespace tv {


// Left, top, width, height as fractions of the working area, from its top-left corner.
using RectFrac = std::array<float, 4>;

struct CurveConfig {
  std::string channel;
  Rgba color{255, 255, 255, 255};
  Filter filter;
  CurveYMode y_mode;
  bool hidden = false;
  double shift_x = 0.0;             // seconds added to the curve's times where drawn
  std::vector<RefLine> ref_lines;
  std::uint64_t area = 0;           // index into the window's area_heights
  float man_top = 0.0f;             // Manual layout band, fractions from the top
  float man_bottom = 1.0f;
  std::optional<std::uint64_t> best_fit;  // polynomial degree of an X/Y fit
  std::uint64_t x_axis = 0;         // index into the window's xy_x_curves
  bool operator==(const CurveConfig&) const = default;
};

// One record for every kind of window: every field is kept whatever the kind.
struct WindowConfig {
  std::string title;
  YLayout y_layout;
  std::vector<CurveConfig> curves;
  WindowKind kind = WindowKind::Time;
  std::optional<RectFrac> rect;
  CursorStyle cursor_mode = CursorStyle::Vertical;
  ValuePlacement value_mode = ValuePlacement::Right;
  double step_ms = 10.0;
  bool snap_auto = false;
  bool show_minmax = false;
  std::vector<float> area_heights;
  bool fx3d = false;
  float fx3d_yaw = 0.55f;
  float fx3d_pitch = 0.35f;
  float fx3d_zoom = 1.0f;
  XyMode xy_mode = XyMode::Graph;
  bool xy_points = false;
  MarkerShape xy_marker = MarkerShape::Circle;
  float xy_point_radius = 2.0f;
  bool xy_point_filled = true;
  std::vector<CurveConfig> xy_x_curves;
  double table_hz = 1.0;
  std::uint64_t hist_bins = 40;
  bool hist_percent = true;
  bool hist_overlay = false;
  bool hist_follow = true;
  std::uint64_t psd_nfft = 1024;
  bool psd_db = true;
  PsdWindow psd_window = PsdWindow::Hann;
  bool psd_follow = true;
  std::uint64_t rain_nfft = 256;
  float rain_db = 80.0f;
  bool rain_follow = true;
  bool gg_follow = true;
  double gg_max = 0.0;  // 0: automatic
  TrendStat trend_stat = TrendStat::Max;
  bool bars_follow = true;
  float xyz_yaw = 0.7f;
  float xyz_pitch = 0.42f;
  float xyz_zoom = 1.0f;
  bool xyz_persp = false;
  bool xyz_connect = false;
  bool xyz_follow = true;
  bool operator==(const WindowConfig&) const = default;
};



struct Prefs {
  Theme theme = Theme::Dark;
  Lang lang = Lang::Fr;
  bool operator==(const Prefs&) const = default;
};

// One panel of the workspace with its windows and its optional GPS map.
struct TabConfig {
  std::string name;
  std::vector<WindowConfig> windows;
  bool map_open = false;
  std::optional<RectFrac> map_rect;    // placement of the map window, absent until placed
  std::optional<std::string> map_lat;  // map channels; absent: the usual GPS lookup
  std::optional<std::string> map_lng;
  bool operator==(const TabConfig&) const = default;
};

struct LayoutConfig {
  std::vector<TabConfig> tabs;
  std::uint64_t active_tab = 0;
  LayoutMode mode = LayoutMode::Floating;
  Lang lang = Lang::Fr;      // start-up fallback only
  Theme theme = Theme::Dark;  // start-up fallback only
  std::optional<FusionConfig> fusion;
  std::vector<ChannelCalConfig> channel_cals;
  std::vector<ChannelFilterConfig> channel_filters;
  std::vector<VirtualChannelConfig> virtual_channels;
  std::string maptiler_key;  // written empty: the key lives in the credential store
  LapConfig laps;            // written as the default; lap settings travel with BRX files
  bool channel_sort_az = false;
  bool touch_mode = false;
  float touch_zoom = 1.4f;
  std::vector<AliasConfig> aliases;
  std::vector<GlossaryEntry> glossary;  // sorted by channel name
  std::vector<WindowConfig> windows;    // a layout without tabs: its single panel
  bool map_open = false;
  bool operator==(const LayoutConfig&) const = default;
};



// $USERPROFILE, else $HOME, joined with ".brelix_viewer_prefs.json"; "brelix_prefs.json" in
// the working folder when neither is set (a variable set to the empty text counts as set).
std::filesystem::path prefs_path();
// Same rule with ".brelix_viewer_layout.json" / "brelix_layout.json".
std::filesystem::path layout_path();

// Theme and language to start with: the settings file, else the layout file's, else French
// and Dark. Reports nothing, writes nothing.
Prefs load_prefs_and_layout();

// Writes the settings file (indented). Errors are ignored.
void save_prefs(const Prefs& p);

// The layout record of the file, or absent when the file cannot be read or is not a valid
// LayoutConfig. A map-tile key found in the file moves to the credential storage; a file
// without one gets the stored key. Also Layout ▸ Load… of a chosen file.
std::optional<LayoutConfig> load_layout(const std::filesystem::path& path);

// Compact text of the record for the automatic save, with `maptiler_key` written empty
// (a non-empty key goes to the credential storage). The buffer form reuses its capacity.
std::string layout_to_json(const LayoutConfig& layout);
void layout_to_json(const LayoutConfig& layout, std::string& out);

// Layout ▸ Save as…: the indented text, key written empty, to the chosen path.
Result<void> layout_to_json_pretty(const LayoutConfig& layout, const std::filesystem::path& path);

// The automatic save's write of a layout text. Before the first write in this run over a
// file that exists but does not read as a layout, that file is copied aside (path + ".bak",
// or the first free ".bak1" … ".bak9"), so a hand-edited or newer file is not lost.
Result<void> save_layout_text(const std::filesystem::path& path, std::string_view text);

}  // namespace tv

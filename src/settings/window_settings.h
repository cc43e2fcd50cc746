// Persisted form of an analysis window and of its curves: plain records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/channel_settings.h"
#include "settings/enums.h"

namespace tv {

// Four bytes: red, green, blue, alpha (premultiplied, as the colour picker edits them).
using RgbaBytes = std::array<std::uint8_t, 4>;
// Left, top, width, height as fractions of the working area, from its top-left corner.
using RectFrac = std::array<float, 4>;

// The settings of a curve that its saved record and its run-time form share: declared once here,
// so that a new one is one line below plus one line in the JSON table.
struct CurveSettings {
  RgbaBytes color{255, 255, 255, 255};
  Filter filter;                    // applied after the channel's own filter
  CurveYMode y_mode;
  bool hidden = false;
  double shift_x = 0.0;             // seconds added to the curve's times where drawn
  std::vector<RefLine> ref_lines;
  std::uint64_t area = 0;           // index into the window's area_heights; past the last = last
  float man_top = 0.0f;             // Manual layout band, fractions from the top
  float man_bottom = 1.0f;
  std::optional<std::uint64_t> best_fit;  // polynomial degree of an X/Y fit
  std::uint64_t x_axis = 0;         // index into the window's xy_x_curves
  bool operator==(const CurveSettings&) const = default;
};

struct CurveConfig : CurveSettings {
  std::string channel;
  bool operator==(const CurveConfig&) const = default;
};

// The settings of a window that its saved record and its run-time form share, whatever the
// window's kind: declared once here (one line below plus one line in the JSON table).
struct WindowSettings {
  WindowKind kind = WindowKind::Time;
  CursorStyle cursor_mode = CursorStyle::Vertical;
  ValuePlacement value_mode = ValuePlacement::Right;
  double step_ms = 10.0;
  bool snap_auto = false;
  bool show_minmax = false;
  bool fx3d = false;
  float fx3d_yaw = 0.55f;
  float fx3d_pitch = 0.35f;
  float fx3d_zoom = 1.0f;
  XyMode xy_mode = XyMode::Graph;
  bool xy_points = false;
  MarkerShape xy_marker = MarkerShape::Circle;
  float xy_point_radius = 2.0f;
  bool xy_point_filled = true;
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
  bool operator==(const WindowSettings&) const = default;
};

// One record for every kind of window: every field is kept whatever the kind. The fields that
// are not shared settings have a run-time form of their own (curves by channel name, the
// rectangle, the area heights that may be absent).
struct WindowConfig : WindowSettings {
  std::string title;
  YLayout y_layout;
  std::vector<CurveConfig> curves;
  std::optional<RectFrac> rect;
  std::vector<float> area_heights;
  std::vector<CurveConfig> xy_x_curves;
  bool operator==(const WindowConfig&) const = default;
};

// The shared part of a record or of its run-time form, for copying in one assignment:
// `settings_of(window) = settings_of(config);`.
inline CurveSettings& settings_of(CurveSettings& s) { return s; }
inline const CurveSettings& settings_of(const CurveSettings& s) { return s; }
inline WindowSettings& settings_of(WindowSettings& s) { return s; }
inline const WindowSettings& settings_of(const WindowSettings& s) { return s; }

}  // namespace tv

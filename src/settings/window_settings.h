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

struct CurveConfig {
  std::string channel;
  RgbaBytes color{255, 255, 255, 255};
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

}  // namespace tv

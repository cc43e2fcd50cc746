// Persisted form of an analysis window and of its curves: plain records.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>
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

// The range a setting is kept in, declared beside its field: a saved layout's value is brought
// into it when the layout is applied. A setting that its editor offers within a narrower range
// declares that one beside it too.
template <class T>
struct Limits {
  T lo, hi;
  // v within [lo, hi]; `fallback` for a value that is not a number.
  T clamp(T v, T fallback) const {
    if constexpr (std::is_floating_point_v<T>)
      if (!std::isfinite(v)) return fallback;
    return std::clamp(v, lo, hi);
  }
};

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
  static constexpr Limits<float> man_band_limits{0.0f, 1.0f};  // man_top and man_bottom
  std::optional<std::uint64_t> best_fit;  // polynomial degree of an X/Y fit
  static constexpr std::uint64_t best_fit_max = 9;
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
  static constexpr Limits<double> step_ms_limits{0.1, 3.6e6};
  bool snap_auto = false;
  bool show_minmax = false;
  bool fx3d = false;
  float fx3d_yaw = 0.55f;
  float fx3d_pitch = 0.35f;
  float fx3d_zoom = 1.0f;
  static constexpr Limits<float> fx3d_zoom_limits{0.05f, 50.0f};
  XyMode xy_mode = XyMode::Graph;
  bool xy_points = false;
  MarkerShape xy_marker = MarkerShape::Circle;
  float xy_point_radius = 2.0f;
  static constexpr Limits<float> xy_point_radius_limits{0.5f, 50.0f};
  bool xy_point_filled = true;
  double table_hz = 1.0;
  static constexpr Limits<double> table_hz_limits{0.001, 10000.0};
  static constexpr Limits<double> table_hz_used{0.01, 10000.0};  // the rate the table samples at
  std::uint64_t hist_bins = 40;
  static constexpr Limits<std::uint64_t> hist_bins_limits{1, 1000};
  static constexpr Limits<std::uint64_t> hist_bins_used{5, 200};  // the bins editor's range
  bool hist_percent = true;
  bool hist_overlay = false;
  bool hist_follow = true;
  std::uint64_t psd_nfft = 1024;
  static constexpr Limits<std::uint64_t> psd_nfft_limits{16, std::uint64_t{1} << 20};
  bool psd_db = true;
  PsdWindow psd_window = PsdWindow::Hann;
  bool psd_follow = true;
  std::uint64_t rain_nfft = 256;
  static constexpr Limits<std::uint64_t> rain_nfft_limits{64, 4096};
  float rain_db = 80.0f;
  static constexpr Limits<float> rain_db_limits{1.0f, 300.0f};
  bool rain_follow = true;
  bool gg_follow = true;
  double gg_max = 0.0;  // 0: automatic
  static constexpr Limits<double> gg_max_limits{0.0, 1e6};
  TrendStat trend_stat = TrendStat::Max;
  bool bars_follow = true;
  float xyz_yaw = 0.7f;
  float xyz_pitch = 0.42f;
  float xyz_zoom = 1.0f;
  static constexpr Limits<float> xyz_zoom_limits{0.05f, 50.0f};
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
  static constexpr std::size_t max_areas = 16;
  static constexpr Limits<float> area_height_limits{0.01f, 100.0f};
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

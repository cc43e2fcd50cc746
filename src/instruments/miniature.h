// The miniature of a window, as the window carousel draws it on a card: each kind paints its own
// (named in its row of the kinds table); the shared strokes are here.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <span>
#include <utility>

#include "data/dataset.h"
#include "platform/colour.h"
#include "platform/plot_theme.h"
#include "plot_model/plot_window.h"
#include "settings/window_settings.h"

namespace tv {

// What a miniature is painted from: the card's inner rectangle and the window it stands for.
struct Miniature {
  ImDrawList* dl;
  const PlotWindow& w;
  const Dataset& ds;
  double cursor;  // the shared cursor time
  ImRect r;
  const ThemeColors& tc;
};

using MiniaturePainter = void (*)(const Miniature&);

namespace miniature {

inline ImU32 col(Rgba c) { return to_u32(c); }
inline ImU32 col(const RgbaBytes& c) { return IM_COL32(c[0], c[1], c[2], c[3]); }
inline Rgba rgba(const RgbaBytes& c) { return Rgba{c[0], c[1], c[2], c[3]}; }

// A curve's values and times as the window shows them, cut to the shorter of the two.
struct Series {
  std::span<const double> v, t;
  std::size_t n = 0;
};
Series series_of(const PlotCurve& c, const Dataset& ds);
// The curve's value range, a flat one widened; (dlo, dhi) when it has none.
std::pair<double, double> range_of(const PlotCurve& c, double dlo, double dhi);
inline double frac(double v, std::pair<double, double> r) {
  return (v - r.first) / (r.second - r.first);
}
float clamp01(double f);
// The curve's value at the sample nearest the cursor; NaN without samples.
double value_at_cursor(const PlotCurve& c, const Dataset& ds, double cursor);

// A title strip, `rows` horizontal and `cols` vertical grid lines.
void grid_lines(const Miniature& m, int rows, int cols);
// Up to four curves against time.
void time_curves(const Miniature& m);
// The first Y curve against the first X axis, as dots.
void xy_dots(const Miniature& m);
// A wire cube at the centre.
void cube(const Miniature& m);

}  // namespace miniature
}  // namespace tv

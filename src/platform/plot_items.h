// Geometry of the 2D plot widget that needs no toolkit: axis ticks, transforms, segment
// clipping, dash patterns and polylines broken at missing values.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tv {

struct PlotXY {
  double x = 0.0, y = 0.0;
  friend bool operator==(const PlotXY&, const PlotXY&) = default;
};

struct PlotRange {
  double min = 0.0, max = 1.0;
  double span() const { return max - min; }
  friend bool operator==(const PlotRange&, const PlotRange&) = default;
};

struct PlotBounds {
  PlotRange x, y;
  friend bool operator==(const PlotBounds&, const PlotBounds&) = default;
};

// A point or rectangle on the screen, in points, y growing downwards.
struct ScreenPt {
  float x = 0.0f, y = 0.0f;
  friend bool operator==(const ScreenPt&, const ScreenPt&) = default;
};

struct ScreenRect {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  bool contains(ScreenPt p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
  ScreenRect expanded(float m) const { return {x0 - m, y0 - m, x1 + m, y1 + m}; }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Plot coordinates ↔ screen points for one rectangle and one pair of ranges. Kept by value, so
// it stays usable after the plot has been drawn.
struct PlotTransform {
  ScreenRect rect;
  PlotBounds bounds;

  float screen_x(double x) const;
  float screen_y(double y) const;
  ScreenPt to_screen(PlotXY p) const { return {screen_x(p.x), screen_y(p.y)}; }
  double plot_x(float sx) const;
  double plot_y(float sy) const;
  PlotXY to_plot(ScreenPt s) const { return {plot_x(s.x), plot_y(s.y)}; }
  // Plot units per screen point along each axis.
  double x_per_point() const;
  double y_per_point() const;
};

// Ticks of an axis: a 1-2-5 step for about `max_ticks` intervals over lo … hi, the ticks from
// the first multiple of the step at or above lo, and the decimals that show the step.
struct AxisTicks {
  double step = 0.0;
  std::vector<double> major;
  std::vector<double> minor;  // between the major ticks, none at a major tick
  int decimals = 0;
};
AxisTicks axis_ticks(double lo, double hi, double max_ticks);
std::string format_tick(double value, int decimals);

// The visible part of the segment a → b inside `r`; false when none is.
bool clip_segment(ScreenPt& a, ScreenPt& b, const ScreenRect& r);

// Splits the polyline into dashes of `dash` points separated by gaps of `gap` points, the
// pattern running on across vertices. Each dash is handed over as its own polyline.
void dash_polyline(std::span<const ScreenPt> line, float dash, float gap,
                   const std::function<void(std::span<const ScreenPt>)>& emit);

// The screen polylines of a series of plot points: a non-finite coordinate breaks the line,
// and the segments are clipped to `clip` (pieces outside are dropped, a piece that leaves and
// re-enters starts a new polyline). `emit` receives each polyline of two or more points.
void build_polylines(std::span<const PlotXY> points, const PlotTransform& t, const ScreenRect& clip,
                     std::vector<ScreenPt>& scratch,
                     const std::function<void(std::span<const ScreenPt>)>& emit);

// One pixel column of a dense line: the screen X extent [x0, x1) it covers and the smallest and
// largest screen Y the line reaches inside it (line width not included).
struct ColumnSpan {
  float x0 = 0.0f, x1 = 0.0f, lo = 0.0f, hi = 0.0f;
  friend bool operator==(const ColumnSpan&, const ColumnSpan&) = default;
};

// The same line as build_polylines, for a series with far more points than pixel columns, as
// the span each column's part of the line covers: a non-finite coordinate breaks the line,
// spans are clipped to `clip`, and a line between two points crossing several columns gives
// each of them the part inside it. False, with `out` emptied, when the X coordinates go
// backwards somewhere (the series is then no function of X and needs the polylines).
bool build_column_spans(std::span<const PlotXY> points, const PlotTransform& t, const ScreenRect& clip,
                        std::vector<ColumnSpan>& out);

// A screen polyline with every run of consecutive points inside one pixel column (the same
// floor of x) kept as its first, lowest, highest and last point, in their order. The path it
// gives stays in the same columns and reaches the same lowest and highest points in each, so
// it covers the same pixels as the whole polyline, with far fewer vertices where a dense line
// dwells in a column. `out` may not be `in`.
void merge_column_runs(std::span<const ScreenPt> in, std::vector<ScreenPt>& out);

}  // namespace tv

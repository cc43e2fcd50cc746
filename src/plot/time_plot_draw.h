// What a 2D time window draws inside its plot and in its left margin: the vertical slot of
// every curve under the window's Y layout and areas, the curve lines, reference lines,
// compare traces, separators, cursor and split lines, and the value axes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/colour.h"
#include "plot_model/plot_window.h"
#include "plot_model/ranges.h"
#include "plot_model/compare_trace.h"

struct ImDrawList;

namespace tv {

struct ThemeColors;

// Curves are mapped into slots of 0 … 1 with two or more areas, or in Overlay, Lanes, Manual.
bool slots_in_use(const PlotWindow& w);

// One (lo, hi) per curve, hidden curves included, in the normalised space 0 … 1.
std::vector<ValueRange> curve_slots(const PlotWindow& w);

// Width of the left margin in points: 58, or 52 × (most shown curves in one area, at least 1)
// + 6 for Overlay and Manual.
float left_margin(const PlotWindow& w);

// The left edge of the plot for a window area from L to R.
float plot_split(float left, float right, float margin);

// A value of a curve drawn in its slot.
double map_to_slot(double v, ValueRange range, ValueRange slot);

// Ticks of a value axis over v_lo … v_hi in a slot `slot_height_pt` points high: a 1-2-5 step
// for clamp(height / 40, 2, 12) intervals, at most 64 ticks; empty unless v_lo < v_hi.
struct ValueAxisTicks {
  double step = 0.0;
  std::vector<double> ticks;
  int decimals = 0;
};
ValueAxisTicks value_axis_ticks(double v_lo, double v_hi, float slot_height_pt);

// The points of a compare trace for one curve's channel name over the visible range lo … hi:
// the trace channel's samples between the trace's start and end, at t − start + offset,
// decimated for `width_px`, with the trace channel's calibration and filter (so that they sit
// on the curve's calibrated scale). Empty when the trace's recording has no such channel.
std::vector<PlotXY> compare_trace_points(const CompareTrace& trace, const std::string& channel_name,
                                         std::uint64_t width_px, double lo, double hi);
// The same points kept in `curve` for its `index`-th trace: made again only when the trace's
// samples, start, end or offset, the width or lo … hi changed since the last call.
const std::vector<PlotXY>& kept_compare_trace_points(const PlotCurve& curve, std::size_t index,
                                                     const CompareTrace& trace,
                                                     const std::string& channel_name,
                                                     std::uint64_t width_px, double lo, double hi);

// The value a trace shows at a time of the plot (t = start − offset + plot time): the nearest
// sample of the channel, calibrated and filtered; NaN when there is none.
double compare_trace_value(const CompareTrace& trace, const std::string& channel_name, double plot_time);

// What the drawing of one frame needs, decided before the plot: slots, ranges and the X range.
struct TimePlotFrame {
  bool slots = false;
  std::vector<ValueRange> slot_of;   // per curve
  std::vector<ValueRange> range_of;  // per curve, curve_y_ranges over lo … hi
  std::vector<bool> waiting;         // per curve, curves_waiting: not drawn yet
  double lo = 0.0, hi = 1.0;
  double cursor = 0.0;
  bool compare = false;
};

// Draws inside the plot (between begin_plot and end_plot): the lines, reference lines or
// compare traces, separators, the cursor and split lines, and sets the Y axis.
void time_plot_curves(const PlotWindow& w, const Dataset& ds, const TimePlotFrame& f,
                      std::span<const CompareTrace> traces, const ThemeColors& theme);

// True when the frame leaves out a shown curve whose values or range are still being made.
bool any_curve_waiting(const PlotWindow& w, const TimePlotFrame& f);

// Draws the margin separator and the value axes after the plot, with the plot's final
// transform; `window_left` is the window area's left edge.
void draw_margin_axes(ImDrawList* dl, const PlotWindow& w, const TimePlotFrame& f,
                      const PlotTransform& t, float window_left, const ThemeColors& theme);

// One value axis: ticks 3 points long ending at x, labels right-aligned at x − 5, text size 11.
void draw_curve_axis(ImDrawList* dl, const PlotTransform& t, float x, ValueRange v, ValueRange slot,
                     Rgba colour);

// The sample of an ascending time base (n usable samples) nearest to t: the earlier of two
// equally near ones, the first before the start, the last past the end; none when n is 0.
std::optional<std::size_t> nearest_sample_index(std::span<const double> times, std::size_t n, double t);

// A curve's colour as toolkit colour, and scaled by k on every channel.
Rgba curve_rgba(const CurveColor& c);
Rgba curve_rgba(const PlotCurve& c);

}  // namespace tv

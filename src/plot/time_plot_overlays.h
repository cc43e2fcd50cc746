// What a 2D time window paints over its plot: lap marks, the reference band, one readout line
// per curve, cursor marks, minimum and maximum marks, the cursor time box and the hint.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/colour.h"
#include "plot/time_plot_draw.h"

struct ImDrawList;

namespace tv {

// The value of a curve at a time: the sample nearest to t − shift_x (see nearest_sample_index);
// NaN when the curve has no sample.
double curve_value_at(const PlotCurve& curve, const Dataset& ds, double t);

// "label = 3.142", "  Δ+0.500" appended when the reference value is given and both are finite,
// "▶ " in front for the selected curve.
std::string readout_text(const std::string& label, double value, std::optional<double> ref_value,
                         bool selected);

// "12.345 s", with "  Δ+1.000 s" appended when there is a reference time.
std::string time_box_text(double cursor, std::optional<double> reference);

// One readout line as laid out over the plot.
struct ReadoutLine {
  std::size_t curve = 0;  // curve index (the window's own curves), or the curve of a compare line
  std::string text;
  ScreenRect rect;
  Rgba colour;
  bool hidden = false, selected = false, compare = false;
};

// Text width in points at a text size.
using TextWidth = std::function<float(const std::string& text, float size)>;

// The x of a readout of width `text_w` by placement: Right: right − 8 − width; Left: left + 8;
// Follow: cursor x + 14, or cursor x − 14 − width when it would pass the right edge.
float readout_x(ValuePlacement placement, const ScreenRect& plot, float cursor_x, float text_w);

// The readout lines of this frame: one per curve (hidden ones included) outside compare mode,
// one per shown curve and trace holding its channel in compare mode.
std::vector<ReadoutLine> layout_readouts(const PlotWindow& w, const Dataset& ds, double cursor,
                                         std::span<const CompareTrace> traces, const PlotTransform& t,
                                         const TextWidth& width);

// A click on a readout line: selects its curve, or clears the selection when it was the
// selected one. False when the point hits no line.
bool click_readout(PlotWindow& w, std::span<const ReadoutLine> lines, ScreenPt at);

// The minimum and maximum of a shown curve over lo … hi (shifted times), with the shifted times
// of their first occurrences; none without a finite value.
struct CurveExtremes {
  double min = 0.0, t_min = 0.0, max = 0.0, t_max = 0.0;
};
std::optional<CurveExtremes> curve_extremes(const PlotCurve& curve, const Dataset& ds, double lo, double hi);

// The x positions (screen) of the lap marks drawn and whether each gets its label: every lap
// but the first whose start lies strictly inside lo … hi; a label only when more than 34
// points right of the previous label.
struct LapMark {
  float x = 0.0f;
  std::uint64_t number = 0;
  bool labelled = false;
};
std::vector<LapMark> lap_marks(std::span<const Lap> laps, const PlotTransform& t);

// The hint at the bottom of the plot.
const char* time_plot_hint();

// Everything over the plot except the lap marks (painted earlier): reference band and line,
// readouts, cursor marks, minimum and maximum marks, the time box and the hint.
void draw_time_overlays(ImDrawList* dl, const PlotWindow& w, const Dataset& ds, const TimePlotFrame& f,
                        const PlotTransform& t, std::span<const ReadoutLine> readouts,
                        const ThemeColors& theme);
void draw_lap_marks(ImDrawList* dl, std::span<const Lap> laps, const PlotTransform& t,
                    const ThemeColors& theme);

// The box around the cursor time label: its left edge and width for a text of width text_w.
// At the top of the plot, centred on the cursor and kept inside the plot; moved down past
// every rectangle of `taken` it would cover (the readout lines).
ScreenRect time_box_rect(const ScreenRect& plot, float cursor_x, float text_w, float text_h,
                         std::span<const ScreenRect> taken = {});

// The labels painted over the plot besides the readouts, placed so that none covers a
// readout line or another label: the cursor time box, then each shown curve's maximum and
// minimum value (right of its mark, else left of it, else moved down past what it meets).
struct OverlayLabel {
  ScreenRect rect;
  std::string text;
  Rgba colour;
};
struct TimeLabels {
  OverlayLabel time_box;
  std::vector<OverlayLabel> extremes;
};
TimeLabels layout_time_labels(const PlotWindow& w, const Dataset& ds, const TimePlotFrame& f,
                              const PlotTransform& t, std::span<const ReadoutLine> readouts,
                              const TextWidth& width);

}  // namespace tv

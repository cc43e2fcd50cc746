// Pieces the bargraph, gauges and display-value bodies share: a curve's value at the cursor,
// its unit, the compare values of the display value, text at a size, and the free area that
// reacts to clicks and opens the settings menu.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "compute/cursor_readouts.h"
#include "data/dataset.h"
#include "platform/plot_items.h"
#include "plot_model/compare_trace.h"
#include "plot_model/plot_window.h"

struct ImDrawList;

namespace tv {

// The curve's value at the sample nearest to t − shift_x on its time base (display values, else
// raw values); NaN without a sample or when the sample lies beyond the values.
double readout_value(const PlotCurve& c, const Dataset& ds, double t);

// The unit of the curve's channel calibration as it stands; empty without one.
std::string readout_unit(const PlotCurve& c, const Dataset& ds);

// The compare values of a curve at the cursor: for every trace whose recording has a channel
// named exactly like the curve's, that channel's value at the trace time of the cursor as the
// time plot draws the trace (calibrated, then through the channel's filter; no shift_x). None
// when the curve's channel is missing from the dataset.
std::vector<CompareValue> readout_compare_values(const PlotCurve& c, const Dataset& ds,
                                                 std::span<const CompareTrace> traces,
                                                 double cursor);

// Text at (x, y) anchored by the fraction (ax, ay) of its size, at `size` points.
void readout_text(ImDrawList* dl, float size, bool mono, float x, float y, float ax, float ay,
                  std::uint32_t colour, const std::string& text);

// Takes the whole free area (it reacts to clicks); the area and whether it was right-clicked.
struct ReadoutArea {
  ScreenRect rect;
  bool secondary = false;
};
ReadoutArea readout_area(const char* id, std::uint64_t window_id);

// The settings menu of the area: right click, or the touch gear.
void readout_menu(const ReadoutArea& area, const PlotWindow& w, const std::function<void()>& menu);

}  // namespace tv

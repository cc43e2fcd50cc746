// The 2D time plot of a Time window: the X range it shows (domain, wheel zoom, pending views,
// clamping, the linked time axis), the shared cursor, box zoom, area dividers, the keyboard,
// reference placement, the context menu and the companion windows.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/plot_items.h"
#include "plot_model/plot_window.h"
#include "plot/time_plot_draw.h"
#include "plot/time_plot_overlays.h"

namespace tv {

class FrameInput;

// Points of vertical scroll per wheel notch.
inline constexpr float kWheelPointsPerNotch = 50.0f;
inline constexpr const char* kTimeAxisGroup = "brelix_time_axis";
inline constexpr const char* kTimeCursorGroup = "brelix_time_cursor";

// The limits of every zoom and of the cursor keys: the first and last master time when the
// first is below the last, else 0 … 1; in compare mode 0 … the longest trace (at least 1e−6).
XRange time_domain(const Dataset& ds, std::span<const CompareTrace> traces);

// Wheel and pinch zoom about the cursor (clamped into the range): f = exp(−0.0025 s) / z.
XRange wheel_zoom_range(XRange r, double cursor, double scroll_points, double zoom);

// The range moved inside the domain keeping its span, or the whole domain when it does not fit.
XRange clamp_to_domain(XRange r, XRange domain);

// Moves the boundary below area j by dy points in a plot `plot_height` points high, keeping
// both areas at 8 % of the total at least.
void resize_areas(std::vector<float>& heights, std::size_t j, float dy, float plot_height);

// The end of a right-button drag from `from` to `to` (screen points) over the transform: a box
// wider than 8 points pushes `shown` on the history and asks for its X range; with Ctrl and
// a shared layout, a box taller than 8 points also fixes the Y range. True when it zoomed.
bool finish_box_zoom(PlotWindow& w, ScreenPt from, ScreenPt to, const PlotTransform& t,
                     XRange shown, bool ctrl);

// What one draw reports.
struct TimePlotResult {
  bool repaint = false;  // another frame is wanted (linked windows settling, a zoom pending)
  bool hovered = false;
  ScreenRect plot;
  PlotTransform transform;
  std::vector<ReadoutLine> readouts;
  std::string time_box;
};

// Draws the window in the current content region and applies the user's actions to the window
// and to the shared cursor. `traces` is empty outside compare mode.
TimePlotResult time_plot_ui(PlotWindow& w, const Dataset& ds, double& cursor,
                            std::span<const CompareTrace> traces, FrameInput& input);
// The same with the frame's input: the Time window's body.
void time_plot_ui(PlotWindow& w, const Dataset& ds, double& cursor,
                  std::span<const CompareTrace> traces);

}  // namespace tv

// The keys of a time window and of an X/Y window while the pointer is over their plot. Every
// shortcut takes its key press (FrameInput::take_key), so no other widget sees it this frame;
// nothing is taken while a text field has the keyboard focus.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "plot_model/plot_window.h"

namespace tv {

class FrameInput;

// Arrows, D, Ctrl+D, Ctrl+M, Shift+M, Insert, Home, + / =, −, Ctrl+Z, Ctrl+Y, Tab, H, Esc.
// Returns the cursor time the arrows ask for (the caller clamps, snaps and writes it).
std::optional<double> time_plot_keys(FrameInput& input, double step, double cursor, PlotWindow& w,
                                     XRange current, XRange domain);

// Home, + / =, −, Ctrl+Z, Ctrl+Y, the arrows (curve shown alone), Tab, H, Esc. `current` is
// the view shown this frame; `x_extent` the full X extent Home returns to.
void xy_plot_keys(FrameInput& input, std::vector<PlotCurve>& curves,
                  std::optional<std::size_t>& selected_curve,
                  std::optional<std::size_t>& xy_single_curve, std::vector<XyView>& xy_zoom_undo,
                  std::vector<XyView>& xy_zoom_redo, std::optional<XyView>& xy_pending_view,
                  XyView current, std::pair<double, double> x_extent);

// The selection Tab moves to: the next curve, 0 when none (or the last) was selected; the
// selection unchanged without curves.
std::optional<std::size_t> next_selected_curve(std::optional<std::size_t> selected,
                                               std::size_t curve_count);

// The X/Y view scaled about its centre by k, X and Y apart.
XyView scale_xy_view(XyView v, double k);

}  // namespace tv

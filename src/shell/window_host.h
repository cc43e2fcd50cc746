// The analysis window host: each window of the active tab as a floating window with a title
// row of its own, or its contents inside a tile; a channel dropped on a window becomes a curve.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/window_creators.h"
#include "data/dataset.h"
#include "plot_model/plot_window.h"

namespace tv {

struct CompareTrace;

// A shown floating window: its outer rectangle and whether the user drags it this frame.
// While dragged, the rectangle is where the pointer holds it (kept inside the area), which is
// where snapping starts from, not where a snap of the previous frame put it.
struct ShownWindow {
  ImRect rect;
  bool dragged = false;
};

// The toolkit's inner margins of a window frame: left + right, top + bottom.
ImVec2 window_margins();

// The floating window of `w`, kept inside `central`, honouring its one-shot geometry; none when
// the window is closed or was not shown.
std::optional<ShownWindow> show_plot_window(PlotWindow& w, const Dataset& ds, double& cursor,
                                            const ImRect& central,
                                            std::span<const CompareTrace> traces);

// The content of a floating window: title row, separator, contents.
void plot_window_body(PlotWindow& w, const Dataset& ds, double& cursor,
                      std::span<const CompareTrace> traces);
// One row: the title-bar controls from the right edge, the title at the left.
void plot_window_title_row(const std::string& title, WindowKind kind, bool& open,
                           bool& maximize_request, bool& fit_request);
// The body with its drop zone, then the handling of a released channel.
void plot_window_contents(PlotWindow& w, const Dataset& ds, double& cursor,
                          std::span<const CompareTrace> traces);

// A channel released over a window: ignored when a curve already shows it, else a new curve in
// the next palette colour placed by the kind's drop rule: as the X curve of a window that takes
// its X axis first (X/Y, X/Y/Z) and has none, in place of the second curve of a window of two
// curves (X/Y/Z, G-G) that has two, or appended.
void add_dropped_channel(PlotWindow& w, const Dataset& ds, std::size_t channel);

// The label inside the drag ghost of a channel: "📈  " and the name.
std::string drag_ghost_label(const std::string& channel_name);

}  // namespace tv

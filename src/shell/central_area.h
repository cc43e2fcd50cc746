// The central area: the active tab's windows and GPS map as floating windows placed by
// fractions of the area, or as panes of the tab's tile tree.
#pragma once

#include <span>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/tabs.h"
#include "plot_model/compare_trace.h"
#include "ui/status_bar.h"

namespace tv {

// The behaviour the tile tree is drawn with for one frame, over borrowed state.
class TileBehavior final : public tiles::Behavior<Pane> {
 public:
  TileBehavior(std::vector<PlotWindow>& windows, std::optional<MapView>& map, const Dataset& source,
               double& cursor, std::span<const CompareTrace> traces)
      : windows_(windows), map_(map), source_(source), cursor_(cursor), traces_(traces) {}

  void pane_ui(Pane& pane) override;
  std::string tab_title_for_pane(const Pane& pane) override;

  std::vector<Pane> closed;

 private:
  std::vector<PlotWindow>& windows_;
  std::optional<MapView>& map_;
  const Dataset& source_;
  double& cursor_;
  std::span<const CompareTrace> traces_;
};

// One pane per window of the active tab, in order, then one for the GPS map when there is one.
std::vector<Pane> current_panes(const App& app);

// Draws the tree in the current window; returns the panes whose close button was used. Nothing
// is drawn without a recording or without a tree.
std::vector<Pane> show_tiles_workspace(App& app, std::optional<PaneTree>& tree);

// The tiled layout of the active tab: the tree rebuilt as a grid when the panes changed, drawn,
// closed panes and closed windows removed.
void tiles_central_area(App& app);

// The floating layout over the area `r` (the central panel's rectangle).
void floating_central_area(App& app, const ImRect& r, WindowLoop* loop);

// The central area in the current window by the layout mode; `r` is the area's rectangle.
void show_central_area(App& app, const ImRect& r, WindowLoop* loop);

}  // namespace tv

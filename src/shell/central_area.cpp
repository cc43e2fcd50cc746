/*
 * Draws the active tab's plot windows and map, either as panes of a tile tree or as floating
 * windows, and removes those that were closed. show_central_area first hands the map its per-frame
 * state, then runs one of the two layouts. The tiled path keeps a tree per tab and rebuilds it
 * when the set of panes changes; the floating path turns stored fractions into geometry, draws,
 * snaps, then stores the fractions again. Closing only marks a window while drawing is under way,
 * and the erasing comes afterwards, because the drawing code holds references and indexes into
 * app.windows.
 */
#include "shell/central_area.h"

#include <algorithm>
#include <tuple>

#include "app/compare_context.h"
#include "base/lang.h"
#include "geo/ui/map_window.h"
#include "platform/slippy_map.h"
#include "platform/window_loop.h"
#include "shell/window_host.h"
#include "shell/workspace.h"
#include "ui/about.h"

namespace tv {

namespace {

// The panes as a multiset: a rearranged tree holds the same panes in another order.
bool same_panes(std::vector<Pane> a, std::vector<Pane> b) {
  if (a.size() != b.size()) return false;
  // Kind 1 is the map, which has no window id, so its id is left out of the ordering.
  auto key = [](const Pane& p) { return std::tuple(p.kind, p.kind == 1 ? 0 : p.window_id); };
  auto less = [&](const Pane& x, const Pane& y) { return key(x) < key(y); };
  // The arguments are copies, so sorting does not disturb the caller's order.
  std::sort(a.begin(), a.end(), less);
  std::sort(b.begin(), b.end(), less);
  return a == b;
}

std::vector<CompareTrace> traces_of(App& app) { return prepare_plot_context(app); }

// A one-shot placement of the map window.
void request_map_geometry(MapView& m, const WindowGeometry& g) {
  m.window_pos = g.pos;
  // Without a size in the geometry, the map keeps the window_size it had.
  if (g.size) m.window_size = *g.size;
  m.geometry_request = true;
}

// What the map takes from the workspace every frame before it is drawn: the lap settings' gate,
// the followed period and the tile settings.
void hand_map_state(App& app) {
  if (!app.map) return;
  MapView& m = *app.map;
  // Reset when the lap settings have no gate, so a removed gate does not stay on the map.
  m.gate = app.lap_config.gate ? std::optional<Gate>(gate_of(*app.lap_config.gate)) : std::nullopt;
  m.follow_range = app.followed_period;
  if (m.web != app.web) m.web = app.web;
}

void drop_closed(App& app) {
  if (app.map && !app.map->open) app.map.reset();
  std::erase_if(app.windows, [](const PlotWindow& w) { return !w.open; });
}

}  // namespace

// ---- tiles ------------------------------------------------------------------------------------

void TileBehavior::pane_ui(Pane& pane) {
  if (pane.kind == 1) {
    if (map_) {
      map_view_ui(*map_, source_, cursor_);
      map_->maximize_requested = false;  // a pane is as large as its tile
    }
    return;
  }
  bool close = false;
  pane_title_strip(pane.window_id, windows_, close);
  ImGui::Separator();
  // Only recorded here: windows_ is borrowed and in use by the tree, so the caller removes the
  // window after the draw.
  if (close) closed.push_back(Pane{0, pane.window_id});
  for (PlotWindow& w : windows_)
    if (w.id == pane.window_id) {
      plot_window_contents(w, source_, cursor_, traces_);
      break;
    }
}

std::string TileBehavior::tab_title_for_pane(const Pane& pane) {
  if (pane.kind == 1) return tr("\xF0\x9F\x97\xBA  Carte GPS", "\xF0\x9F\x97\xBA  GPS map");
  for (const PlotWindow& w : windows_)
    if (w.id == pane.window_id) return w.title;
  return {};
}

std::vector<Pane> current_panes(const App& app) {
  std::vector<Pane> panes;
  for (const PlotWindow& w : app.windows) panes.push_back(Pane{0, w.id});
  if (app.map) panes.push_back(Pane{1, 0});
  return panes;
}

std::vector<Pane> show_tiles_workspace(App& app, std::optional<PaneTree>& tree) {
  const Dataset* source = app.source();
  if (!source || !tree) return {};
  // The behaviour keeps only a span over the traces, so this vector must outlive it.
  const std::vector<CompareTrace> traces = traces_of(app);
  TileBehavior behavior(app.windows, app.map, *source, app.cursor, traces);
  tiles::tree_ui(*tree, behavior);
  return std::move(behavior.closed);
}

void tiles_central_area(App& app) {
  if (app.active_tab >= app.tabs.size()) return;
  const std::vector<Pane> panes = current_panes(app);
  std::optional<PaneTree>& slot = tab_tiles(app, app.active_tab);
  Tab& tab = app.tabs[app.active_tab];
  // Two conditions: the pane list is the one the tree was built for, and the tree still holds
  // those panes. Panes dragged to another place keep the tree, since same_panes ignores order;
  // opening or closing a window replaces it with a fresh grid.
  const bool reuse = slot && tab.panes == panes && same_panes(slot->pane_values(), panes);
  if (!reuse) {
    const ImGuiID id = tiles::tree_id("tiles", app.active_tab);
    slot = tiles::new_grid<Pane>(id, panes);
    tab.panes = panes;
  }
  // The tree is taken out of the tab while it is drawn.
  std::optional<PaneTree> tree = std::move(slot);
  const std::vector<Pane> closed = show_tiles_workspace(app, tree);
  // Put back even when nothing was drawn, so the arrangement survives frames without a recording.
  // A pane closed in this frame is still in the tree; the shorter pane list makes the next frame
  // rebuild it.
  tab_tiles(app, app.active_tab) = std::move(tree);
  for (const Pane& p : closed) {
    if (p.kind == 1) {
      app.map.reset();
      continue;
    }
    for (PlotWindow& w : app.windows)
      if (w.id == p.window_id) w.open = false;
  }
  drop_closed(app);
}

// ---- floating ---------------------------------------------------------------------------------

void floating_central_area(App& app, const ImRect& r, WindowLoop* loop) {
  const float W = r.GetWidth(), H = r.GetHeight();
  // An area under one point gives no usable fractions, so placements and the recorded rectangle
  // are left alone until it has a size.
  if (W >= 1.0f && H >= 1.0f) {
    // Compared before central_rect is overwritten below, otherwise a resize would go unnoticed.
    const bool changed = central_area_changed(app.central_rect, r);
    for (PlotWindow& w : app.windows) {
      if (w.layout_rect) {
        w.placement = *w.layout_rect;
        // Used once, so the layout's rectangle does not undo later moves by the user.
        w.layout_rect.reset();
        w.pending_geometry = placement_geometry(*w.placement, r);
      } else if (changed && w.placement) {
        w.pending_geometry = placement_geometry(*w.placement, r);
      }
    }
    // The map window is placed like the plot windows: from a layout's rectangle once, and
    // again from its fractions when the area changed.
    if (app.map) {
      MapView& m = *app.map;
      if (m.pending_rect) {
        m.rect = *m.pending_rect;
        m.pending_rect.reset();
        request_map_geometry(m, placement_geometry(*m.rect, r));
      } else if (changed && m.rect) {
        request_map_geometry(m, placement_geometry(*m.rect, r));
      }
    }
    app.central_rect = central_rect_record(r);
    // Runs after the placements above, so the grid wins while the counter lasts. With three
    // windows and the map, n is 4 and the map gets cell 3.
    if (app.tile_frames != 0) {
      const std::size_t n = app.windows.size() + (app.map ? 1 : 0);
      const ImVec2 margins = window_margins();
      for (std::size_t i = 0; i < app.windows.size(); ++i)
        app.windows[i].pending_geometry = grid_cell_geometry(i, n, r, margins);
      // The map takes the last cell.
      if (app.map) request_map_geometry(*app.map, grid_cell_geometry(n - 1, n, r, margins));
      app.tile_frames -= 1;
      // Keeps frames coming until the countdown ends, even without input.
      if (loop) loop->request_repaint();
    }
  }

  const Dataset* source = app.source();
  if (!source) return;
  const std::vector<CompareTrace> traces = traces_of(app);
  std::vector<std::pair<std::size_t, ShownWindow>> shown;
  // Windows that were not shown are skipped, so the index into app.windows is kept with each
  // result.
  for (std::size_t i = 0; i < app.windows.size(); ++i)
    if (auto s = show_plot_window(app.windows[i], *source, app.cursor, r, traces))
      shown.emplace_back(i, *s);

  const ImVec2 margins = window_margins();
  for (std::size_t k = 0; k < shown.size(); ++k) {
    std::vector<ImRect> others;
    for (std::size_t j = 0; j < shown.size(); ++j)
      if (j != k) others.push_back(shown[j].second.rect);
    PlotWindow& w = app.windows[shown[k].first];
    // w.placement still dates from before this draw, as it is updated only after this loop. The
    // snapped geometry is set after the window was drawn, so it can take effect on the next draw
    // at the earliest.
    if (auto g = snap_window(shown[k].second.rect, shown[k].second.dragged, w.placement, others, r,
                             margins))
      w.pending_geometry = *g;
  }
  // Stored as fractions so that a resized area can place the window again: a left edge 250 points
  // into a 1000 point wide area is 0.25, which gives 300 when the width becomes 1200.
  for (const auto& [i, s] : shown) app.windows[i].placement = placement_from_rect(s.rect, r);
  // Must follow the loops above, whose stored indexes would shift.
  std::erase_if(app.windows, [](const PlotWindow& w) { return !w.open; });

  if (app.map) {
    if (const auto rect = show_map_windows(*app.map, *source, r, app.cursor))
      app.map->rect = placement_from_rect(*rect, r);
    if (!app.map->open) app.map.reset();
  }
}

void show_central_area(App& app, const ImRect& r, WindowLoop* loop) {
  // Comes before the layouts so the map is drawn with this frame's gate, period and tile settings.
  hand_map_state(app);
  // Without a recording the area holds only the hint (no window draws without data).
  if (!app.source()) no_data_hint();
  // Both layouts run even without a recording: they update panes or placements and return before
  // drawing windows.
  if (app.mode == LayoutMode::Tiles)
    tiles_central_area(app);
  else
    floating_central_area(app, r, loop);
  // Tiles still on their way: another frame soon to show them.
  if (slippy_map_take_repaint() && loop) loop->request_repaint_after(100);
}

}  // namespace tv

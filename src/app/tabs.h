// The workspace's tabs (panels): moving the active tab's windows and map between App and the
// tab records, adding, renaming, switching and closing panels.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/app.h"

namespace tv {

// "Panel N" / "Panneau N" in the current language.
std::string panel_name(std::size_t n);

// The tab's tile tree (absent until the tab is first shown in the tiled layout).
std::optional<PaneTree>& tab_tiles(App& app, std::size_t tab);

// Moves `windows` and `map` into the active tab (dropping what the tab held); afterwards App
// holds no window and no map.
void stash_active_tab(App& app);
// Makes tab i active, moving its windows and map into App. Requires i < the tab count.
void activate_tab(App& app, std::size_t i);
// Appends "Panel N" (N = tab count + 1) with nothing in it and makes it active.
void add_panel(App& app);

// What the tab bar asked for in one frame (at most one of each).
struct TabBarRequests {
  std::optional<std::size_t> start_rename;
  bool finish_rename = false;
  std::optional<std::size_t> select;
  bool add = false;
  std::optional<std::size_t> close;
};

// Carries the requests out in the order: start renaming, finish renaming, select, add, close.
// Indices outside the list are ignored; the last tab is never closed.
void apply_tab_bar_requests(App& app, const TabBarRequests& r);

}  // namespace tv

// Minimal tab moves until the workspace's tabs land.
#include "app/app.h"
#include "app/tabs.h"

namespace tv {

// With an active index outside the list, App keeps its windows and map.
void stash_active_tab(App& app) {
  if (app.active_tab >= app.tabs.size()) return;
  Tab& t = app.tabs[app.active_tab];
  t.windows = std::move(app.windows);
  t.map = std::move(app.map);
  app.windows.clear();
  app.map.reset();
}

// An index outside the list changes nothing, so App stays empty if it was stashed before.
void activate_tab(App& app, std::size_t index) {
  if (index >= app.tabs.size()) return;
  app.active_tab = index;
  Tab& t = app.tabs[index];
  app.windows = std::move(t.windows);
  app.map = std::move(t.map);
  t.windows.clear();
  t.map.reset();
}

void add_panel(App& app) {
  app.renaming_tab.reset();
  stash_active_tab(app);
  Tab t;
  // Counted before the append: with two tabs the new one is number 3.
  t.name = panel_name(app.tabs.size() + 1);
  app.tabs.push_back(std::move(t));
  activate_tab(app, app.tabs.size() - 1);
}

}  // namespace tv

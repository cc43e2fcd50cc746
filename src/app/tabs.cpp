/*
 * Keeps the active tab's windows and map in App itself, while the other tabs hold theirs in their
 * own records. Switching is therefore a stash followed by an activation, and activating without
 * stashing first would overwrite what App holds. Adding and closing go through the same pair, and
 * apply_tab_bar_requests drives them from the tab bar's requests.
 */
#include "app/tabs.h"

#include <cassert>
#include <vector>

#include "base/lang.h"
#include "base/utf.h"

namespace tv {

std::string panel_name(std::size_t n) { return trf("Panneau {}", "Panel {}", n); }

std::optional<PaneTree>& tab_tiles(App& app, std::size_t tab) { return app.tabs.at(tab).tiles; }

void stash_active_tab(App& app) {
  if (app.active_tab >= app.tabs.size()) return;
  Tab& t = app.tabs[app.active_tab];
  t.windows = std::move(app.windows);
  t.map = std::move(app.map);
  app.windows.clear();
  // A moved-from optional still counts as holding a value, so it has to be reset.
  app.map.reset();
}

void activate_tab(App& app, std::size_t i) {
  assert(i < app.tabs.size());
  app.active_tab = i;
  Tab& t = app.tabs[i];
  app.windows = std::move(t.windows);
  app.map = std::move(t.map);
  t.windows.clear();
  t.map.reset();
}

void add_panel(App& app) {
  app.renaming_tab.reset();
  stash_active_tab(app);
  Tab t;
  t.name = panel_name(app.tabs.size() + 1);
  app.tabs.push_back(std::move(t));
  activate_tab(app, app.tabs.size() - 1);
}

void apply_tab_bar_requests(App& app, const TabBarRequests& r) {
  if (r.start_rename && *r.start_rename < app.tabs.size()) {
    app.renaming_tab = *r.start_rename;
    app.rename_text = app.tabs[*r.start_rename].name;
    app.rename_focus = true;
  }
  if (r.finish_rename && app.renaming_tab) {
    const std::size_t i = *app.renaming_tab;
    const std::string name(trim_unicode(app.rename_text));
    // A name that is blank after trimming leaves the old one in place.
    if (i < app.tabs.size() && !name.empty()) app.tabs[i].name = name;
    app.renaming_tab.reset();
  }
  if (r.select && *r.select != app.active_tab && *r.select < app.tabs.size()) {
    app.renaming_tab.reset();
    stash_active_tab(app);
    activate_tab(app, *r.select);
  }
  if (r.add) add_panel(app);
  if (r.close && app.tabs.size() >= 2 && *r.close < app.tabs.size()) {
    const std::size_t i = *r.close;
    app.renaming_tab.reset();
    // Stashed before the erase, so that the active tab's content is in its record, and goes with
    // it when that is the tab being closed.
    stash_active_tab(app);
    const std::size_t active = app.active_tab;
    app.tabs.erase(app.tabs.begin() + static_cast<std::ptrdiff_t>(i));
    // The active index follows its tab: with tab 3 active, closing 1 gives 2. Closing active tab 2
    // of three gives min(2, 2 - 1 + 0) = 1, the new last tab.
    std::size_t next = active;
    if (i < active)
      next = active - 1;
    else if (i == active)
      next = std::min(i, app.tabs.size() - 1);
    activate_tab(app, next);
  }
}

}  // namespace tv

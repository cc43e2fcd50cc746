// Switching, adding and stashing the workspace's tabs.
#pragma once

#include <cstddef>

namespace tv {

struct App;

// Moves the active tab's windows and map from the App back into its tab record.
void stash_active_tab(App& app);
// Makes `index` the active tab and moves its windows and map into the App.
void activate_tab(App& app, std::size_t index);
// Appends a new panel and makes it active.
void add_panel(App& app);

}  // namespace tv

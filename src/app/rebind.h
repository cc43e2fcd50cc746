// Binding the windows' curves again by channel name after the channel list changed.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"

namespace tv {

// Per window: its curves' channel names and its X curves' channel names.
using WindowNames = std::pair<std::vector<std::string>, std::vector<std::string>>;
using NameSnapshot = std::vector<WindowNames>;
struct WorkspaceSnapshot {
  NameSnapshot active;
  std::vector<NameSnapshot> stored;  // one per tab
};

NameSnapshot snapshot_names(const Dataset& ds, std::span<const PlotWindow> windows);
WorkspaceSnapshot snapshot_workspace(const App& app);
// Binds curves again by name after the channel list changed; curves whose channel is gone are
// removed.
void refresh_windows_channels(const Dataset& ds, std::vector<PlotWindow>& windows,
                              const NameSnapshot& snapshot);
void rebind_workspace(App& app, const WorkspaceSnapshot& snap);
// Makes curves recorded under `from` bind to the channel now named `to`.
void rename_in_snapshot(WorkspaceSnapshot& snap, const std::string& from, const std::string& to);
void refit_fixed_ranges(PlotWindow& window, const Dataset& ds);

}  // namespace tv

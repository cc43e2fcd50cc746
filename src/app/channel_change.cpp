/*
 * Carries a channel-list change through to what refers to channels by index or holds values made
 * from them. The windows are captured before the change and bound again by channel name after it,
 * since indices may shift. Formulas are evaluated in between, so the rebinding and the refit see
 * the new values.
 */
#include "app/channel_change.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/compare.h"
#include "app/rebind.h"
#include "compute/vchan.h"

namespace tv {

namespace {

bool shows_formula_channel(const PlotWindow& w, const Dataset& ds) {
  auto has = [&](const std::vector<PlotCurve>& curves) {
    return std::any_of(curves.begin(), curves.end(), [&](const PlotCurve& c) {
      // An index past the end counts as no formula.
      return c.channel_index < ds.channels.size() &&
             ds.channels[c.channel_index].formula.has_value();
    });
  };
  return has(w.curves) || has(w.xy_x_curves);
}

}  // namespace

void apply_channel_change(App& app, ChannelChange change, RefitRanges refit) {
  if (!app.dataset) return;
  WorkspaceSnapshot snap = snapshot_workspace(app);
  // Must come before the next call: removed names are looked up among the channels still present,
  // and `change` is moved from there.
  const ChannelChange formulas = formula_part(change, *app.dataset);
  ChannelChangeOutcome outcome = change_channels(*app.dataset, std::move(change));
  for (const auto& [from, to] : outcome.renames) rename_in_snapshot(snap, from, to);
  if (!outcome.messages.empty()) {
    std::string text;
    // Messages "A" and "B" give "A B".
    for (const std::string& m : outcome.messages) text += (text.empty() ? "" : " ") + m;
    app.status = std::move(text);
  }
  compute_virtual_channels(*app.dataset);
  follow_formulas_on_compare_files(app, formulas);  // one name, one formula on every file
  // Also when no formula was evaluated: the values behind some names changed in place.
  app.dataset->generation = next_dataset_generation();
  rebind_workspace(app, snap);  // the view too, with every curve's shown values made again

  auto forget_tables = [](std::vector<PlotWindow>& windows) {
    for (PlotWindow& w : windows) w.minmax_cache = MinMaxCache{};
  };
  forget_tables(app.windows);
  for (Tab& t : app.tabs) forget_tables(t.windows);

  // Runs after the rebind, because the test reads the curves' channel indices.
  for (PlotWindow& w : app.windows)
    if (refit == RefitRanges::All ||
        (refit == RefitRanges::FormulaWindows && shows_formula_channel(w, *app.dataset)))
      refit_fixed_ranges(w, *app.source());
}

}  // namespace tv

/*
 * Builds the compare traces and prepares, on each trace's source, the channels plotted in
 * `app.windows`, matched by name because an index holds for one dataset only.
 */
#include "app/compare_context.h"
#include "app/laps.h"

namespace tv {

std::vector<CompareTrace> prepare_plot_context(App& app) {
  std::vector<CompareTrace> traces =
      build_plot_context(app.compare_mode, app.compare_selections, app.compare_reference, app.laps,
                         app.compare_files, app.source());
  CompareValueStore& store = app.compare_values;
  store.begin();
  if (const Dataset* shown = app.source(); shown && !traces.empty()) {
    for (const PlotWindow& w : app.windows)
      for (const PlotCurve& c : w.curves) {
        if (c.channel_index >= shown->channels.size()) continue;
        const std::string& name = shown->channels[c.channel_index].name;
        for (const CompareTrace& t : traces)
          if (const Channel* ch = t.source ? find_exact_channel(*t.source, name) : nullptr)
            store.prepare(*t.source, *ch);
      }
  }
  // Reached without traces too, so every begin has its finish.
  store.finish();
  // A borrowed pointer into `app`: the traces must not outlive it.
  for (CompareTrace& t : traces) t.values = &store;
  return traces;
}

}  // namespace tv

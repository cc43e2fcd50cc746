// The time plot as the window-body dispatch calls it, on the application's compare traces.
#include "app/app.h"
#include "instruments/instrument_bodies.h"
#include "plot/time_plot_trace.h"

namespace tv {

void time_plot_ui(PlotWindow& w, const Dataset& ds, double& cursor,
                  std::span<const CompareTrace> traces) {
  time_plot_body(w, ds, cursor, plot_traces(traces));
}

}  // namespace tv

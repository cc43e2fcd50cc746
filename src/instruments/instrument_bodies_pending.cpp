// Stand-ins for the instrument bodies until their modules land: each shows the hint its body
// shows while it lacks channels. Delete each one when its body lands.
#include "base/lang.h"
#include "instruments/body_dispatch.h"
#include "instruments/instrument_bodies.h"

namespace tv {

void xy_plot_ui(PlotWindow&, const Dataset&, double&) { xy_empty_hint(); }
void numeric_table_ui(PlotWindow&, const Dataset&, double&) { table_empty_hint(); }
void histogram_ui(PlotWindow&, const Dataset&, double) { drop_channels_hint(); }
void psd_ui(PlotWindow&, const Dataset&) { drop_channels_hint(); }
void rainfall_ui(PlotWindow&, const Dataset&, double&) { drop_channels_hint(); }
void xyz_plot_ui(PlotWindow&, const Dataset&, double&) { drop_channels_hint(); }
void gg_diagram_ui(PlotWindow&, const Dataset&, double) { centered_hint(gg_hint_text()); }
void bargraph_ui(PlotWindow&, const Dataset&, double) {
  centered_hint(bargraph_hint_text());
}
void gauges_ui(PlotWindow&, const Dataset&, double) { centered_hint(gauges_hint_text()); }
void display_value_ui(PlotWindow&, const Dataset&, std::span<const CompareTrace>,
                                 double) {
  centered_hint(display_value_hint_text());
}
void lap_report_ui(PlotWindow&, const Dataset&) {
  centered_hint(lap_report_no_data_text());
}
void lap_trend_ui(PlotWindow& w, const Dataset&) {
  centered_hint(w.curves.empty() ? trend_no_curve_text() : trend_few_laps_text());
}

}  // namespace tv

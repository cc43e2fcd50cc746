// The bodies of the analysis windows, one per window kind, each drawn in the current window's
// remaining space. The window-body dispatch calls them.
#pragma once

#include <span>

#include "data/dataset.h"
#include "plot/plot_window.h"
#include "plot/time_plot.h"

namespace tv {

struct CompareTrace;

void time_plot_3d_ui(PlotWindow& w, const Dataset& ds, double& cursor);
void xy_plot_ui(PlotWindow& w, const Dataset& ds, double& cursor);
void numeric_table_ui(PlotWindow& w, const Dataset& ds, double& cursor);
void histogram_ui(PlotWindow& w, const Dataset& ds, double cursor);
void psd_ui(PlotWindow& w, const Dataset& ds);
void rainfall_ui(PlotWindow& w, const Dataset& ds, double& cursor);
void xyz_plot_ui(PlotWindow& w, const Dataset& ds, double& cursor);
void gg_diagram_ui(PlotWindow& w, const Dataset& ds, double cursor);
void bargraph_ui(PlotWindow& w, const Dataset& ds, double cursor);
void gauges_ui(PlotWindow& w, const Dataset& ds, double cursor);
void display_value_ui(PlotWindow& w, const Dataset& ds, std::span<const CompareTrace> traces,
                      double cursor);
void lap_report_ui(PlotWindow& w, const Dataset& ds);
void lap_trend_ui(PlotWindow& w, const Dataset& ds);

// The texts the instrument bodies hand to centred_hint.
const char* gg_hint_text();
const char* bargraph_hint_text();
const char* gauges_hint_text();
const char* display_value_hint_text();
const char* trend_no_curve_text();
const char* trend_few_laps_text();
const char* lap_report_no_data_text();

}  // namespace tv

// What the instruments' workers are still making for a window, and what landed: for tests
// that follow a window from its opening frame to its results.
#pragma once

#include <cstddef>
#include <optional>
#include <array>
#include <utility>
#include <vector>

#include "compute/spectral_view.h"
#include "plot_model/plot_window.h"

namespace tv {

// How many of a histogram window's curves are being counted on workers, and the histogram a
// curve shows (none before the first landed).
std::size_t histograms_preparing(PlotWindow& w);
const Histogram* histogram_shown(PlotWindow& w, std::size_t curve);

// How many of a bargraph's curves have their extremes being found on workers, and the extremes
// a curve's marks show (null before the first landed; none: no finite value in the period).
std::size_t bargraph_extremes_preparing(PlotWindow& w);
const std::optional<std::pair<double, double>>* bargraph_extremes_shown(PlotWindow& w,
                                                                       std::size_t curve);

// The G-G diagram's cloud as its last frame made it: its number of dots, and dot i's (x, y).
std::size_t gg_cloud_size(PlotWindow& w);
std::array<float, 2> gg_cloud_point(PlotWindow& w, std::size_t i);

// Whether the X/Y/Z window's cloud is being made on a worker, and the cloud it shows: its
// points' times (null before the first landed) and point i in the unit cube (x, y, z).
bool xyz_cloud_preparing(PlotWindow& w);
const std::vector<double>* xyz_cloud_times(PlotWindow& w);
std::array<float, 3> xyz_cloud_point(PlotWindow& w, std::size_t i);

}  // namespace tv

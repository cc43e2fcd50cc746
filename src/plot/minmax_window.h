// The "Max & Min" companion window of a 2D time window: one row of statistics per shown curve
// over the visible range or the whole recording, time cells that move the cursor, and a copy of
// the table as tab-separated text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plot_model/plot_window.h"

namespace tv {

// (T1, T2): the domain with "All", else the window's X range.
XRange minmax_span(const PlotWindow& w, XRange domain);

// True while a shown curve's values are being made on a worker (its row is missing meanwhile,
// and the rows are not kept), or the rows of a long range are (from `kWorkerSamples` samples
// in all; the rows of the last range stay shown meanwhile).
bool minmax_waiting(const PlotWindow& w);

// The rows for (T1, T2, All), computed again only when that key differs bit for bit from the
// one the cache was filled for.
const std::vector<MinMaxRow>& minmax_rows(PlotWindow& w, const Dataset& ds, XRange domain);

// The nine column titles, in the current language.
std::vector<std::string> minmax_headers();
// The header line and one line per row, tab-separated, each ended by a line feed.
std::string minmax_tsv(const std::vector<MinMaxRow>& rows);

// What the body hands back to the caller.
struct MinMaxRequests {
  std::optional<bool> all;
  std::optional<double> cursor;
  std::optional<std::string> clipboard;
};

// The top row: the range label, "Visible range" / "All" and "Copy".
void min_max_table(XRange span, bool all, const std::vector<MinMaxRow>& rows, MinMaxRequests& out);
// The striped grid with the header row and the rows.
void min_max_grid(std::uint64_t window_id, const std::vector<MinMaxRow>& rows, MinMaxRequests& out);
void min_max_grid_rows(const std::vector<MinMaxRow>& rows, MinMaxRequests& out);

// Drawn every frame while `minmax_window_open` is set: the window, then its requests applied
// (All choice, cursor moved by a time cell, clipboard text).
void min_max_window(PlotWindow& w, const Dataset& ds, XRange domain, double& cursor);

}  // namespace tv

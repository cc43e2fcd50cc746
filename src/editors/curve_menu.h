// The curve-menu entries that act on a window's curve (its own filter, its channel) and the
// complete curve menus of X/Y and PSD windows, plus the "Channels" section of the instrument
// settings menus. The entries on the curve's channel are in curve_menu_entries.h.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "data/dataset.h"
#include "editors/curve_menu_entries.h"
#include "plot_model/plot_window.h"

namespace tv {

// "⚙" submenu with the curve's filter menu; a pick sets the curve's filter and refreshes its
// values in the same frame.
void signal_filter_entry(const Dataset& ds, PlotCurve& curve);

// Submenu `label` with the channel picker on curve `index`'s channel; a pick moves that curve
// to the picked channel (every other field kept) and refreshes it. An index past the end shows
// the picker with nothing selected and changes nothing.
void channel_entry(const Dataset& ds, const char* label, std::vector<PlotCurve>& curves,
                   std::size_t index);

// The menu of one Y curve of an X/Y window. A calibration request replaces the slot's content;
// "Remove" (only with two Y curves or more) sets `removal`. Returns true when the curve's best
// fit or X axis changed, so that the window drops its cached coefficients.
bool curve_menu_ui(std::vector<PlotCurve>& curves, std::size_t position, const Dataset& ds,
                   std::optional<CalEditRequest>& cal_slot, std::size_t x_curve_count,
                   bool manual_layout, std::optional<std::size_t>& removal);

// The menu of one curve of a PSD, histogram, spectrogram or numeric-table window (the
// spectrogram without the colour row); "Remove" is offered always, or with `keep_last` only
// while there are two curves or more.
void remove_window_curve(std::vector<PlotCurve>& curves, std::size_t position, const Dataset& ds,
                         std::optional<CalEditRequest>& cal_slot,
                         std::optional<std::size_t>& removal, bool colour_row = true,
                         bool keep_last = false);

// "Channels": one row per curve with a "×" button and the curve's label in its colour, or the
// hint "(drag from the panel)". A click removes that curve at once. Returns true when a curve
// was removed: the instrument then empties the caches built from its curves (G-G points, lap
// statistics).
bool channels_list_section(PlotWindow& window, const Dataset& ds);

}  // namespace tv

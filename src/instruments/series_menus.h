// Pieces shared by the spectrum, histogram and spectrogram windows: a curve's time base, the
// pair of selectable buttons of their menus, the follow checkbox with its hover text, and the
// "Channels" list of curve submenus.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "data/dataset.h"
#include "plot_model/plot_window.h"

struct ImDrawList;

namespace tv {

// The channel's own timestamps, else the master time (also for a missing channel).
std::span<const double> series_times(const PlotCurve& c, const Dataset& ds);

// Two selectable buttons on one row: the first is selected when `value` equals `first_value`
// and a click sets it; the second is read after that click.
void two_button_row(const char* first, const char* second, bool& value, bool first_value);

// "Follow zoom" checkbox with an optional hover text.
void follow_checkbox(const char* label, bool& follow, const char* hover);

// "Channels" and one submenu per curve ("● label" in the curve's colour) opening its curve menu
// (with or without its colour row; with `keep_last`, "Remove" only while there are two curves
// or more). A removal asked there removes that curve; true then, and the caller empties its
// cache.
bool curve_submenus(PlotWindow& w, const Dataset& ds, std::optional<CalEditRequest>& cal_slot,
                    bool colour_row, bool keep_last = false);

// Text at (x, y), anchored by the fraction (ax, ay) of its size, in the monospace font of `size`.
void mono_text(ImDrawList* dl, float size, float x, float y, float ax, float ay,
               std::uint32_t colour, const std::string& text);

}  // namespace tv

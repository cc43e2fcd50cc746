// Zoom commands of a time window (the zoom menu and the zoom keys share them) and the "Zoom"
// submenu. They only write the requested range into the window; the time plot applies it at
// its next draw.
#pragma once

#include "plot_model/plot_window.h"

namespace tv {

inline constexpr double kZoomInFactor = 0.6;
inline constexpr double kZoomOutFactor = 1.6666666666666667;  // 1 / 0.6

// The range around the cursor for factor k: c = the cursor clamped into the shown range,
// (c − k (c − a), c + k (b − c)), each end limited by the domain on its own. A shown range
// that is not a finite interval counts as the domain; its ends are taken in order.
XRange zoom_around_cursor(XRange shown, double cursor, double k, XRange domain);

// Zoom steps: the shown range goes on the history (the oldest dropped beyond 50), the redo
// list is emptied, and `pending_x_view` is set.
void zoom_max(PlotWindow& w, XRange shown, XRange domain);
void zoom_by(PlotWindow& w, XRange shown, double cursor, double k, XRange domain);

// Undo: the newest history entry becomes `pending_x_view` and the shown range goes on the redo
// list. Redo: the reverse (the history not trimmed here). False when the list was empty.
bool zoom_undo(PlotWindow& w, XRange shown);
bool zoom_redo(PlotWindow& w, XRange shown);

// The body of the "Zoom" submenu of a time window's context menu.
void time_zoom_menu(PlotWindow& w, XRange shown, double domain_start, double domain_end,
                    double cursor);

}  // namespace tv

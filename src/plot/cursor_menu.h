// The "Cursor" submenu of a time window: cursor style, readout placement, arrow-key step,
// snapping, the go-to input and the reference time (datum).
#pragma once

#include <string>

#include "plot_model/plot_window.h"

namespace tv {

// The go-to field's text for a cursor time: exactly three decimals (12.5 → "12.500").
std::string goto_text_for(double cursor);

// Opens the go-to input on the cursor time, replacing any earlier text.
void open_goto(PlotWindow& w, double cursor);
// Sets the datum at the cursor and leaves the place-by-click mode.
void set_datum(PlotWindow& w, double cursor);
// Removes the datum and leaves the place-by-click mode.
void remove_datum(PlotWindow& w);

// The submenu's body; the styles, placements, step and snapping keep it open, the commands
// close the whole menu.
void cursor_style_menu(PlotWindow& w, double cursor);

}  // namespace tv

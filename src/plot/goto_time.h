// The go-to-time window of a time plot: the user types a time in seconds and the shared
// cursor moves there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plot_model/plot_window.h"

namespace tv {

// The cursor time a submitted text asks for: the typed number (see parse_typed_number; the
// words for infinity are read) limited to the domain; none when the text is not a number.
std::optional<double> goto_time_target(std::string_view text, XRange domain);

// The row's content: the label, a 90 px field on `text` that asks for the keyboard focus when
// the window appears, and "OK". `submit` is set when the field loses the focus with Enter
// pressed, or when "OK" is clicked.
void goto_time_input(std::string& text, bool& submit);
void goto_time_row(std::string& text, bool& submit);

// Draws the window while `goto_open` is set and applies a submission: moves the cursor into
// the domain when the text is a number, and closes the window in every case. True when the
// cursor was moved (the caller asks for a repaint).
bool goto_time_window(PlotWindow& w, double& cursor, XRange domain);

}  // namespace tv

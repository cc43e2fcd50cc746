// Small widgets shared by the plot windows, their menus and the channel panel: a number field
// that takes the typed value when the user leaves it, the compact display form of a number,
// and the settings-menu opener (context menu, or a gear button in touch mode).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/plot_items.h"

namespace tv {

// A number typed by the user: white space trimmed at both ends, a comma read as a point, the
// whole text a decimal number (optional sign, digits with an optional fraction, an optional
// exponent). The words for infinity are read when `allow_infinity` is set; NaN never is.
std::optional<double> parse_typed_number(std::string_view text, bool allow_infinity);

// Fixed notation with six decimals, trailing zeros and a trailing point removed; a
// non-finite value, an empty result or a lone "-" give "0" (1.5 → "1.5", 1e-7 → "0",
// -1e-7 → "-0").
std::string format_number(double x);

// The key of a number field, unique within the enclosing area: a short text and one or two
// numbers (a window id, a curve index).
struct NumInputKey {
  std::string_view text;
  std::uint64_t a = 0;
  std::optional<std::uint64_t> b;
};

// One row: the label and a 76 px field. While the field has the keyboard focus the text typed
// so far is kept as typed; when the field loses the focus the text is read with
// parse_typed_number (no infinity: a non-finite setting could not be saved) and stored in
// `value` when it differs. True in the frame in which the value was replaced.
bool num_input(const NumInputKey& key, std::string_view label, double& value);

// The row's content, for callers that build the identity themselves.
bool num_input_row(std::string_view label, unsigned identity, double& value);

// The settings menu of an area. Touch mode off: the menu opens on a secondary click of the
// area (`secondary_clicked`), as its context menu. Touch mode on: a "⚙" menu button over the area
// (drawn with the area's window, so windows in front cover it) with its top-left corner at
// (area right − 30, area top + 4), and opens the same menu below itself. `id` names the area.
void touch_gear_button(const char* id, const ScreenRect& area, bool secondary_clicked,
                       bool touch_mode, const std::function<void()>& menu);

}  // namespace tv

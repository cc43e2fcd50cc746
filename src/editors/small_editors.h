// One-line editors that the settings menus place in their rows (a short label, then one widget
// bound to one field, changed in place), and the few widget helpers the menus share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/enums.h"

namespace tv {

// ---- shared widget helpers ------------------------------------------------------------------

// Text in the current style, dimmed (the theme's weak text colour).
void dim_text(const std::string& text);
// Small, dimmed text: the captions inside menus.
void small_dim_text(const std::string& text);

// Keeps the next widget, `width` points wide, on the current line when the line has room for
// it; else the widget starts the next line (rows of buttons in narrow windows).
void same_line_if_fits(float width);
// The width of a small button (the toolkit's SmallButton) with this label.
float small_button_width(const char* label);

// The number of decimals the drag values show for a drag speed (0.1 → 1, 0.001 → 3, 1 → 0).
int drag_decimals(double speed);

// A drag value on a double, `speed` per point, optionally bounded (typed and dragged values
// are brought into the range). A value that is not finite (typed "nan", "inf") is refused and
// the field keeps its value. True when the value changed in this frame.
bool drag_double(const char* id, double& value, double speed,
                 std::optional<double> lo = std::nullopt, std::optional<double> hi = std::nullopt,
                 const char* prefix = "", const char* suffix = "");

// A one-line text field on a std::string, with a hint shown while it is empty; `width` 0
// takes the width the layout gives, a negative width fills the line. Extra flags are the
// toolkit's (a password field, for instance). True when the text changed in this frame.
bool input_text_string(const char* id, const char* hint, std::string& text, float width = 0.0f,
                       int flags = 0);

// Text and flag kept for the current toolkit context under a widget identity, for the whole
// run of that context (forgotten when the context is destroyed).
std::string& context_text(unsigned id);
bool& context_flag(unsigned id);

// ---- curve and window editors -----------------------------------------------------------------

using EditorColor = std::array<std::uint8_t, 4>;

// "Color": the toolkit's colour button with an editable alpha; the colour is stored at once.
void color_row(EditorColor& color);

// "X axis:": one label per X curve (X1, X2, …), the one equal to `x_axis` selected. True when
// the user chose another X curve (the host drops its cached best-fit coefficients).
bool x_axis_row(std::uint64_t& x_axis, std::size_t x_curve_count);

// "top/bottom %": two drag values on top × 100 (0 … 98) and bottom × 100 (2 … 100); after a
// change the top is kept within 0 … 0.98 and the bottom at least 0.02 below it … 1.
void top_bottom_row(float& man_top, float& man_bottom);
// The rule of the row above, for a top and a bottom in percent.
void apply_top_bottom(float top_percent, float bottom_percent, float& man_top, float& man_bottom);

// "Best Fit": a check box and the degree (1 … 6, 2 while unset). True when `best_fit` changed
// (the host drops its cached coefficients). A degree edited while unset is forgotten.
bool best_fit_row(std::optional<std::uint64_t>& best_fit);

// "Diameter": a drag value on 2 × radius, 1 … 40 px; radius = max(diameter / 2, 0.5).
void point_diameter_row(float& point_radius);

// The rows of the calibration editor; each sets `changed` when its widget changed.
void slope_row(double& slope, bool& changed);
void offset_row(double& offset, bool& changed);
void unit_row(std::string& unit, bool& changed);

// "value": ticked while the curve has a Custom reference line; ticking appends one with the
// working value, unticking removes it, a changed value goes into the first Custom line.
void custom_ref_line_row(std::vector<RefLine>& ref_lines, double& working_value);

// "step ←/→": drag value on the cursor step, 0.1 … 60000 ms.
void step_row(double& step_ms);

// "X shift": drag value on the curve's time shift, in seconds, no bounds.
void x_shift_row(double& shift_x);

// The small cross of a title bar with the hover text "Close"; true when clicked.
bool close_button(const char* id = "##close");

}  // namespace tv

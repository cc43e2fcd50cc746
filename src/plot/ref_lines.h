// The reference lines of a time-window curve and the submenu that edits them.
#pragma once

#include <vector>

#include "settings/enums.h"

namespace tv {

bool has_ref_line(const std::vector<RefLine>& lines, RefLine::Kind kind);
// Removes every line of the kind when there is one, else appends one (Min, Max or Avg).
void toggle_ref_line(std::vector<RefLine>& lines, RefLine::Kind kind);
// The value of the first Custom line, 0 when there is none.
double custom_ref_value(const std::vector<RefLine>& lines);
// Ticking appends a Custom line at `value`; unticking removes the first Custom line only.
void set_custom_ref_line(std::vector<RefLine>& lines, bool on, double value);

// "Minimum", "Maximum", "Average", the custom value row and "Clear all" (greyed out when the
// list is empty); edits the list in the frame of the click, never closes the menu and keeps
// its size whatever the list holds.
void measurements_menu(std::vector<RefLine>& ref_lines);

}  // namespace tv

// The compare panel on the right of the main window in compare mode.
#pragma once

#include <cstddef>

namespace tv {

struct App;
struct CompareRequests;

// The panel body: the sources with their whole-file and lap check boxes, the Add and Untick
// buttons; the edits are applied after the list is drawn.
void compare_panel(App& app);

// The offset controls of ticked selection i on the current row: colour dot, offset value,
// mouse-offset button, then "ref" for the reference or the align button.
void compare_offset_row(const App& app, std::size_t i, CompareRequests& requests);

}  // namespace tv

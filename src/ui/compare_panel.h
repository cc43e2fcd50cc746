// The compare panel on the right of the main window in compare mode.
#pragma once

namespace tv {

struct App;

void compare_panel(App& app);

}  // namespace tv

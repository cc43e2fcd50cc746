// The channel panel on the left of the main window.
#pragma once

namespace tv {

struct App;

void channel_panel(App& app);

}  // namespace tv

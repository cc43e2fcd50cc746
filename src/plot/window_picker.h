// The window carousel: its shortcut, keys, wheel, easing, overlay and activation.
#pragma once

namespace tv {

struct App;

void window_carousel(App& app);

}  // namespace tv

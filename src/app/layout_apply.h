// The workspace as a layout record and back.
#pragma once

#include "app/app.h"
#include "settings/layout_settings.h"
#include "settings/window_settings.h"

namespace tv {

LayoutConfig build_layout_config(const App& app);
// Brings every number of a window record read from a layout into what the windows can use.
void sanitize_window_config(WindowConfig& w);
void apply_layout_config(App& app, const LayoutConfig& layout);

}  // namespace tv

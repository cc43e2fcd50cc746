// The workspace as a layout record and back.
#pragma once

#include "app/app.h"
#include "settings/layout_settings.h"
#include "settings/window_settings.h"

namespace tv {

LayoutConfig build_layout_config(const App& app);
// Brings every number of a window record read from a layout into what the windows can use.
void sanitize_window_config(WindowConfig& w);
// The layout's aliases, channel settings, formulas (in the place of the current ones) and tabs,
// the channel list changed once. With `keep_recording_settings` (a BRX file opened), the
// recording's own formulas, calibrations and filters stay where the layout sets none.
void apply_layout_config(App& app, const LayoutConfig& layout,
                         bool keep_recording_settings = false);

}  // namespace tv

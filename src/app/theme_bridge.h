// The toolkit theme for the shell's sources, which see the layout records: platform/colour.h
// and settings/window_settings.h both define tv::Rgba, so no source may include both.
#pragma once

#include "settings/enums.h"

struct ImGuiContext;

namespace tv {

// apply_theme on `ctx` (the current context when null).
void apply_app_theme(ImGuiContext* ctx, Theme theme);

}  // namespace tv

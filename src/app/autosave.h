// The layout autosave.
#pragma once

#include "app/app.h"

namespace tv {

// Writes the compact layout text when it differs from the last text tried. Returns true when
// a write was attempted.
bool autosave_layout(App& app);

}  // namespace tv

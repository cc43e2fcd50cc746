// The marker block of the X/Y window's points submenu: shape, diameter and fill.
#pragma once

#include "settings/enums.h"

namespace tv {

// Drawn inside the caller's menu; greyed out and ignoring input while `enabled` is off.
void point_marker_options(bool enabled, MarkerShape& marker, float& point_radius, bool& filled);

}  // namespace tv

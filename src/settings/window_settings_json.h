// JSON of the window and curve records.
#pragma once

#include "settings/channel_settings_json.h"
#include "settings/enums.h"
#include "settings/json.h"
#include "settings/window_settings.h"

namespace tv {

template <> const RecordDesc& json_record<CurveConfig>();
template <> const RecordDesc& json_record<WindowConfig>();

}  // namespace tv

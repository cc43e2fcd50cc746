// JSON of the layout, tab and settings records.
#pragma once

#include "settings/channel_settings_json.h"
#include "settings/enums.h"
#include "settings/fusion_settings_json.h"
#include "settings/json.h"
#include "settings/lap_settings_json.h"
#include "settings/layout_settings.h"
#include "settings/window_settings_json.h"

namespace tv {

// These specializations must be declared before json_record is first used with the same types, or
// the compiler would instantiate the primary template instead of using the tables.
template <> const RecordDesc& json_record<WebSettings>();
template <> const RecordDesc& json_record<Prefs>();
template <> const RecordDesc& json_record<TabConfig>();
template <> const RecordDesc& json_record<LayoutConfig>();

}  // namespace tv

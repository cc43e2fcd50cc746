// JSON of the fusion settings records.
#pragma once

#include "settings/channel_settings_json.h"
#include "settings/enums.h"
#include "settings/fusion_settings.h"
#include "settings/json.h"

namespace tv {

template <> const RecordDesc& json_record<InputRef>();
template <> const RecordDesc& json_record<MonoConfig>();
template <> const RecordDesc& json_record<FusionConfig>();

}  // namespace tv

// JSON of the channel settings records: Filter, ChannelCal and the layout entries.
#pragma once

#include "settings/channel_settings.h"
#include "settings/json.h"

namespace tv {

// "None", {"LowPass":{"cutoff_hz":…}}, {"MovingAverage":{"window_ms":…}}.
template <>
struct JsonCodec<Filter> {
  static bool read(JsonReader& r, Filter& v);
  static void write(JsonWriter& w, const Filter& v);
};

template <> const RecordDesc& json_record<ChannelCal>();
template <> const RecordDesc& json_record<ChannelCalConfig>();
template <> const RecordDesc& json_record<ChannelFilterConfig>();
template <> const RecordDesc& json_record<VirtualChannelConfig>();

}  // namespace tv

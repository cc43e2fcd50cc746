/*
 * Binds the JSON keys of the channel settings records to their struct members in constant tables,
 * which the shared record reader and writer follow. Filter needs its own codec because both of its
 * number-carrying kinds keep the number in the same member, param, under different keys. The codec
 * turns a variant's index into the kind and back, and picks the field table by that same index.
 */
#include "settings/channel_settings_json.h"

namespace tv {

namespace {
using VK = VariantKind;
// kFilterNames, kFilterKinds and kFilterContent are indexed by the numeric value of Filter::Kind,
// so a new kind needs an entry at the same place in all three.
constexpr std::string_view kFilterNames[] = {"None", "LowPass", "MovingAverage"};
constexpr VariantKind kFilterKinds[] = {VK::Unit, VK::Struct, VK::Struct};
constexpr EnumDesc kFilter{kFilterNames, kFilterKinds, 0};
constexpr FieldDesc kLowPassFields[] = {field<&Filter::param>("cutoff_hz")};
constexpr FieldDesc kMovingAverageFields[] = {field<&Filter::param>("window_ms")};
constexpr RecordDesc kFilterContent[] = {
    {"", {}},
    {"struct variant Filter::LowPass", kLowPassFields},
    {"struct variant Filter::MovingAverage", kMovingAverageFields},
};
}  // namespace

bool JsonCodec<Filter>::read(JsonReader& r, Filter& v) {
  // Resetting first keeps an old param from surviving when the text says None.
  v = Filter{};
  std::size_t i = 0;
  if (!read_enum_with(r, kFilter, i, [&](std::size_t k) { return read_record(r, &v, kFilterContent[k]); }))
    return false;
  v.kind = static_cast<Filter::Kind>(i);
  return true;
}

void JsonCodec<Filter>::write(JsonWriter& w, const Filter& v) {
  std::size_t i = static_cast<std::size_t>(v.kind);
  // An unknown kind becomes None before the tables are indexed; low_pass(50) has i = 1 and writes
  // cutoff_hz 50 inside LowPass.
  if (i == 0 || i >= std::size(kFilterNames)) return w.string("None");
  begin_variant(w, kFilterNames[i]);
  write_record(w, &v, kFilterContent[i]);
  w.end_object();
}

template <> const RecordDesc& json_record<ChannelCal>() {
  static constexpr FieldDesc f[] = {
      field<&ChannelCal::scale>("scale"),
      field<&ChannelCal::offset>("offset"),
      field<&ChannelCal::unit>("unit", Missing::Default),
  };
  static constexpr RecordDesc d{"struct ChannelCal", f};
  return d;
}

template <> const RecordDesc& json_record<ChannelCalConfig>() {
  static constexpr FieldDesc f[] = {
      field<&ChannelCalConfig::channel>("channel"),
      field<&ChannelCalConfig::scale>("scale"),
      field<&ChannelCalConfig::offset>("offset"),
      field<&ChannelCalConfig::unit>("unit", Missing::Default),
  };
  static constexpr RecordDesc d{"struct ChannelCalConfig", f};
  return d;
}

template <> const RecordDesc& json_record<ChannelFilterConfig>() {
  static constexpr FieldDesc f[] = {
      field<&ChannelFilterConfig::channel>("channel"),
      field<&ChannelFilterConfig::filter>("filter"),
  };
  static constexpr RecordDesc d{"struct ChannelFilterConfig", f};
  return d;
}

template <> const RecordDesc& json_record<VirtualChannelConfig>() {
  static constexpr FieldDesc f[] = {
      field<&VirtualChannelConfig::channel>("channel"),
      field<&VirtualChannelConfig::formula>("formula"),
  };
  static constexpr RecordDesc d{"struct VirtualChannelConfig", f};
  return d;
}

}  // namespace tv

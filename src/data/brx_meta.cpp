// JSON tables of the BRX metadata records.
#include "data/brx.h"

namespace tv {

// Ties the JSON keys of the metadata records to their C++ members, so writing and reading a file
// work from the same tables. The key strings are part of the file format: changing one breaks the
// match with files already saved. Each table is static, so the returned reference stays valid for
// the whole run.
template <>
const RecordDesc& json_record<RecordedMeta>() {
  static constexpr FieldDesc f[] = {
      field<&RecordedMeta::n>("n"),
      field<&RecordedMeta::enc>("enc"),
      field<&RecordedMeta::time>("time"),
  };
  static constexpr RecordDesc d{"struct RecordedMeta", f};
  return d;
}

// A key marked Missing::Default may be absent and leaves its member at the default. before_formula
// needs the mark because files written before that key existed do not hold it.
template <>
const RecordDesc& json_record<ChanMeta>() {
  static constexpr FieldDesc f[] = {
      field<&ChanMeta::name>("name"),
      field<&ChanMeta::is_virtual>("is_virtual", Missing::Default),
      field<&ChanMeta::cal>("cal", Missing::Default),
      field<&ChanMeta::filter>("filter"),
      field<&ChanMeta::formula>("formula", Missing::Default),
      field<&ChanMeta::n>("n"),
      field<&ChanMeta::enc>("enc"),
      field<&ChanMeta::time>("time"),
      field<&ChanMeta::before_formula>("before_formula", Missing::Default),
  };
  static constexpr RecordDesc d{"struct ChanMeta", f};
  return d;
}

template <> const RecordDesc& json_record<Meta>() {
  static constexpr FieldDesc f[] = {
      field<&Meta::format>("format"),
      field<&Meta::app_version>("app_version"),
      field<&Meta::source>("source", Missing::Default),
      field<&Meta::time>("time"),
      field<&Meta::channels>("channels"),
      field<&Meta::laps>("laps", Missing::Default),
      field<&Meta::aliases>("aliases", Missing::Default),
      field<&Meta::epoch_utc>("epoch_utc", Missing::Default),
      field<&Meta::epoch_hint_utc>("epoch_hint_utc", Missing::Default),
  };
  static constexpr RecordDesc d{"struct Meta", f};
  return d;
}

}  // namespace tv

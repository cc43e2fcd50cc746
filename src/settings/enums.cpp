/*
 * Converts the persisted enumerations to and from JSON by position: an enumerator's number is the
 * index of its name in a constant table. Plain enums only supply a descriptor, while the types
 * with content have a codec that also moves that content. Such a read resets the value, lets
 * read_enum_with find the index and call back for the content, then casts the index to the kind.
 * The matching write brings an index beyond the table back to a default, then writes either the
 * bare name or a one-member object.
 */
#include "settings/enums.h"

namespace tv {

namespace {
// The order must stay that of the enum declarations in enums.h: swapping two names here would make
// saved files read as the other value.
constexpr std::string_view kThemeNames[] = {"Dark", "Light", "Oscilloscope", "Lab", "Draft"};
constexpr std::string_view kLangNames[] = {"Fr", "En"};
constexpr std::string_view kLayoutModeNames[] = {"Floating", "Tiles"};
constexpr std::string_view kFusionModeNames[] = {"Orientation", "OrientationMag", "Navigation",
                                                 "MonoAntenna"};
constexpr std::string_view kWindowKindNames[] = {"Time", "Xy",    "Table", "Histogram", "Psd",
                                                 "Rainfall", "Xyz", "Gg", "Bars", "Gauge",
                                                 "Value", "LapReport", "Trend"};
constexpr std::string_view kCursorStyleNames[] = {"Vertical", "Horizontal", "Intersection",
                                                  "MultipleCross", "SingleCross"};
constexpr std::string_view kValuePlacementNames[] = {"Right", "Left", "Follow"};
constexpr std::string_view kXyModeNames[] = {"Graph", "Smooth", "Percent"};
constexpr std::string_view kMarkerShapeNames[] = {"Circle", "Diamond", "Square",
                                                  "Cross",  "Plus",    "Asterisk"};
constexpr std::string_view kTrendStatNames[] = {"Max", "Min", "Avg", "Range"};
constexpr std::string_view kPsdWindowNames[] = {"Hann", "Hamming", "Rect"};

using VK = VariantKind;
}  // namespace

// The empty list means no variant has content. The last number is the index written for a value
// outside the table, so here it gives Dark.
template <> const EnumDesc& json_enum<Theme>() {
  static constexpr EnumDesc d{kThemeNames, {}, 0};
  return d;
}
template <> const EnumDesc& json_enum<Lang>() {
  static constexpr EnumDesc d{kLangNames, {}, 1};
  return d;
}
template <> const EnumDesc& json_enum<LayoutMode>() {
  static constexpr EnumDesc d{kLayoutModeNames, {}, 0};
  return d;
}
// The fallback is 2, Navigation, neither the first nor the last entry, so inserting a mode before
// it means changing this number.
template <> const EnumDesc& json_enum<FusionMode>() {
  static constexpr EnumDesc d{kFusionModeNames, {}, 2};
  return d;
}
template <> const EnumDesc& json_enum<WindowKind>() {
  static constexpr EnumDesc d{kWindowKindNames, {}, 0};
  return d;
}
template <> const EnumDesc& json_enum<CursorStyle>() {
  static constexpr EnumDesc d{kCursorStyleNames, {}, 4};
  return d;
}
template <> const EnumDesc& json_enum<ValuePlacement>() {
  static constexpr EnumDesc d{kValuePlacementNames, {}, 0};
  return d;
}
template <> const EnumDesc& json_enum<XyMode>() {
  static constexpr EnumDesc d{kXyModeNames, {}, 0};
  return d;
}
template <> const EnumDesc& json_enum<MarkerShape>() {
  static constexpr EnumDesc d{kMarkerShapeNames, {}, 5};
  return d;
}
template <> const EnumDesc& json_enum<TrendStat>() {
  static constexpr EnumDesc d{kTrendStatNames, {}, 0};
  return d;
}
template <> const EnumDesc& json_enum<PsdWindow>() {
  static constexpr EnumDesc d{kPsdWindowNames, {}, 0};
  return d;
}

// ---- YLayout ----------------------------------------------------------------------------

namespace {
constexpr std::string_view kYLayoutNames[] = {"SharedAuto", "SharedAutoVisible", "SharedFixed",
                                              "Overlay",    "Lanes",             "Manual"};
// Struct stands only at index 2, the place of SharedFixed; the other kinds are bare names.
constexpr VariantKind kYLayoutKinds[] = {VK::Unit, VK::Unit, VK::Struct, VK::Unit, VK::Unit, VK::Unit};
constexpr EnumDesc kYLayout{kYLayoutNames, kYLayoutKinds, 0};
// The range sits directly in YLayout, so the content record is bound to the whole value and
// read_record fills &v.
constexpr FieldDesc kYLayoutFixedFields[] = {field<&YLayout::min>("min"), field<&YLayout::max>("max")};
constexpr RecordDesc kYLayoutFixed{"struct variant YLayout::SharedFixed", kYLayoutFixedFields};
}  // namespace

bool JsonCodec<YLayout>::read(JsonReader& r, YLayout& v) {
  v = YLayout{};
  std::size_t i = 0;
  if (!read_enum_with(r, kYLayout, i, [&](std::size_t) { return read_record(r, &v, kYLayoutFixed); }))
    return false;
  // Set only after success: a failed read leaves the default kind, possibly with a min already
  // filled in.
  v.kind = static_cast<YLayout::Kind>(i);
  return true;
}

void JsonCodec<YLayout>::write(JsonWriter& w, const YLayout& v) {
  std::size_t i = static_cast<std::size_t>(v.kind);
  // Bounds the index before it is used on the names. A kind of 9 becomes 0 and is written as
  // SharedAuto; shared_fixed(-5, 5) goes on to an object SharedFixed holding min -5 and max 5.
  if (i >= std::size(kYLayoutNames)) i = 0;
  if (v.kind != YLayout::Kind::SharedFixed) return w.string(kYLayoutNames[i]);
  begin_variant(w, kYLayoutNames[i]);
  write_record(w, &v, kYLayoutFixed);
  w.end_object();
}

// ---- CurveYMode ---------------------------------------------------------------------------

namespace {
constexpr std::string_view kCurveYModeNames[] = {"AutoFull", "AutoVisible", "Fixed"};
constexpr VariantKind kCurveYModeKinds[] = {VK::Unit, VK::Unit, VK::Struct};
constexpr EnumDesc kCurveYMode{kCurveYModeNames, kCurveYModeKinds, 0};
// Same keys as for YLayout, but a field is tied to a member of one struct, so the table cannot be
// shared.
constexpr FieldDesc kCurveFixedFields[] = {field<&CurveYMode::min>("min"), field<&CurveYMode::max>("max")};
constexpr RecordDesc kCurveFixed{"struct variant CurveYMode::Fixed", kCurveFixedFields};
}  // namespace

bool JsonCodec<CurveYMode>::read(JsonReader& r, CurveYMode& v) {
  v = CurveYMode{};
  std::size_t i = 0;
  if (!read_enum_with(r, kCurveYMode, i, [&](std::size_t) { return read_record(r, &v, kCurveFixed); }))
    return false;
  v.kind = static_cast<CurveYMode::Kind>(i);
  return true;
}

void JsonCodec<CurveYMode>::write(JsonWriter& w, const CurveYMode& v) {
  std::size_t i = static_cast<std::size_t>(v.kind);
  if (i >= std::size(kCurveYModeNames)) i = 0;
  if (v.kind != CurveYMode::Kind::Fixed) return w.string(kCurveYModeNames[i]);
  begin_variant(w, kCurveYModeNames[i]);
  write_record(w, &v, kCurveFixed);
  w.end_object();
}

// ---- RefLine ------------------------------------------------------------------------------

namespace {
constexpr std::string_view kRefLineNames[] = {"Min", "Max", "Avg", "Custom"};
// Newtype marks content that is a bare value rather than a record: custom(3.5) is written as the
// member Custom with 3.5 directly under it.
constexpr VariantKind kRefLineKinds[] = {VK::Unit, VK::Unit, VK::Unit, VK::Newtype};
constexpr EnumDesc kRefLine{kRefLineNames, kRefLineKinds, 0};
}  // namespace

bool JsonCodec<RefLine>::read(JsonReader& r, RefLine& v) {
  v = RefLine{};
  std::size_t i = 0;
  if (!read_enum_with(r, kRefLine, i, [&](std::size_t) { return r.read_f64(v.value); })) return false;
  v.kind = static_cast<RefLine::Kind>(i);
  return true;
}

void JsonCodec<RefLine>::write(JsonWriter& w, const RefLine& v) {
  std::size_t i = static_cast<std::size_t>(v.kind);
  if (i >= std::size(kRefLineNames)) i = 0;
  if (v.kind != RefLine::Kind::Custom) return w.string(kRefLineNames[i]);
  begin_variant(w, kRefLineNames[i]);
  w.f64(v.value);
  w.end_object();
}

// ---- ValEnc -------------------------------------------------------------------------------

namespace {
constexpr std::string_view kValEncNames[] = {"U8", "U16", "U32", "F32", "F64"};
constexpr VariantKind kValEncKinds[] = {VK::Struct, VK::Struct, VK::Struct, VK::Unit, VK::Unit};
constexpr EnumDesc kValEnc{kValEncNames, kValEncKinds, 4};
constexpr FieldDesc kValEncFields[] = {field<&ValEnc::scale>("scale"), field<&ValEnc::offset>("offset")};
// Holds entries for U8, U16 and U32 only, so an index of 3 or more must not reach it; the callback
// relies on being called for Struct variants alone.
constexpr RecordDesc kValEncContent[] = {
    {"struct variant ValEnc::U8", kValEncFields},
    {"struct variant ValEnc::U16", kValEncFields},
    {"struct variant ValEnc::U32", kValEncFields},
};
}  // namespace

bool JsonCodec<ValEnc>::read(JsonReader& r, ValEnc& v) {
  v = ValEnc{};
  std::size_t i = 0;
  if (!read_enum_with(r, kValEnc, i, [&](std::size_t k) { return read_record(r, &v, kValEncContent[k]); }))
    return false;
  v.kind = static_cast<ValEnc::Kind>(i);
  return true;
}

void JsonCodec<ValEnc>::write(JsonWriter& w, const ValEnc& v) {
  std::size_t i = static_cast<std::size_t>(v.kind);
  // The order matters: 9 first becomes 4, then the test for 3 and above returns the bare name F64
  // before the three-entry content table is indexed.
  if (i >= std::size(kValEncNames)) i = 4;
  if (i >= 3) return w.string(kValEncNames[i]);
  begin_variant(w, kValEncNames[i]);
  write_record(w, &v, kValEncContent[i]);
  w.end_object();
}

// ---- TimeAxis -----------------------------------------------------------------------------

bool JsonCodec<TimeSegment>::read(JsonReader& r, TimeSegment& v) {
  static constexpr std::string_view kExp = "a tuple of size 3";
  if (!r.begin_seq(kExp)) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    bool more = false;
    if (!r.seq_next(more)) return false;
    // i is the number of elements read so far: [0, 0.5] ends here with i = 2.
    if (!more) return read_fixed_group_end(r, i, 3, kExp);
    // The position picks the member: start, step, then count, which goes through the 32-bit
    // integer codec because it is not a real.
    bool ok = i == 0   ? r.read_f64(v.start)
              : i == 1 ? r.read_f64(v.step)
                       : JsonCodec<std::uint32_t>::read(r, v.count);
    if (!ok) return false;
  }
  return r.end_seq();
}

void JsonCodec<TimeSegment>::write(JsonWriter& w, const TimeSegment& v) {
  w.begin_array();
  w.f64(v.start);
  w.f64(v.step);
  w.u64(v.count);
  w.end_array();
}

namespace {
constexpr std::string_view kTimeAxisNames[] = {"Shared", "Segments", "Array"};
// Segments carries a list; Array is a bare name, so its times are not part of this JSON.
constexpr VariantKind kTimeAxisKinds[] = {VK::Unit, VK::Newtype, VK::Unit};
constexpr EnumDesc kTimeAxis{kTimeAxisNames, kTimeAxisKinds, 0};
}  // namespace

bool JsonCodec<TimeAxis>::read(JsonReader& r, TimeAxis& v) {
  // Also empties segments, so a Shared or Array axis does not keep old runs.
  v = TimeAxis{};
  std::size_t i = 0;
  if (!read_enum_with(r, kTimeAxis, i,
                      [&](std::size_t) { return JsonCodec<std::vector<TimeSegment>>::read(r, v.segments); }))
    return false;
  v.kind = static_cast<TimeAxis::Kind>(i);
  return true;
}

void JsonCodec<TimeAxis>::write(JsonWriter& w, const TimeAxis& v) {
  std::size_t i = static_cast<std::size_t>(v.kind);
  if (i >= std::size(kTimeAxisNames)) i = 0;
  // A segments list held by another kind is not written. Two runs give an object such as Segments:
  // [[0, 0.1, 100], [20, 0.5, 40]].
  if (v.kind != TimeAxis::Kind::Segments) return w.string(kTimeAxisNames[i]);
  begin_variant(w, kTimeAxisNames[i]);
  JsonCodec<std::vector<TimeSegment>>::write(w, v.segments);
  w.end_object();
}

}  // namespace tv

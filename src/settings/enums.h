// The enumerations of the persisted records, in declared order (the order is also their
// in-memory numbering), and their JSON forms: a unit variant as its name, a variant with
// content as a one-member object keyed by its name.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/json.h"

namespace tv {

enum class Theme : std::uint8_t { Dark, Light, Oscilloscope, Lab, Draft };
// Written: 0 gives "Fr", any other value "En".
enum class Lang : std::uint8_t { Fr, En };
// Written: 1 gives "Tiles", any other value "Floating".
enum class LayoutMode : std::uint8_t { Floating, Tiles };
enum class FusionMode : std::uint8_t { Orientation, OrientationMag, Navigation, MonoAntenna };
enum class WindowKind : std::uint8_t {
  Time, Xy, Table, Histogram, Psd, Rainfall, Xyz, Gg, Bars, Gauge, Value, LapReport, Trend
};
// Written: an index beyond the last gives "SingleCross".
enum class CursorStyle : std::uint8_t { Vertical, Horizontal, Intersection, MultipleCross, SingleCross };
enum class ValuePlacement : std::uint8_t { Right, Left, Follow };
enum class XyMode : std::uint8_t { Graph, Smooth, Percent };
// Written: an index beyond the last gives "Asterisk".
enum class MarkerShape : std::uint8_t { Circle, Diamond, Square, Cross, Plus, Asterisk };
enum class TrendStat : std::uint8_t { Max, Min, Avg, Range };
enum class PsdWindow : std::uint8_t { Hann, Hamming, Rect };

// How the curves of a time window share the vertical axis; min and max hold the range of
// SharedFixed and are ignored otherwise.
struct YLayout {
  enum class Kind : std::uint8_t { SharedAuto, SharedAutoVisible, SharedFixed, Overlay, Lanes, Manual };
  Kind kind = Kind::SharedAuto;
  double min = 0.0;
  double max = 0.0;
  static YLayout shared_fixed(double lo, double hi) { return {Kind::SharedFixed, lo, hi}; }
  bool operator==(const YLayout&) const = default;
};

// A curve's own vertical scale; min and max hold the range of Fixed.
struct CurveYMode {
  enum class Kind : std::uint8_t { AutoFull, AutoVisible, Fixed };
  Kind kind = Kind::AutoFull;
  double min = 0.0;
  double max = 0.0;
  static CurveYMode fixed(double lo, double hi) { return {Kind::Fixed, lo, hi}; }
  bool operator==(const CurveYMode&) const = default;
};

// A reference line of a curve; value is used by Custom only.
struct RefLine {
  enum class Kind : std::uint8_t { Min, Max, Avg, Custom };
  Kind kind = Kind::Min;
  double value = 0.0;
  static RefLine custom(double v) { return {Kind::Custom, v}; }
  bool operator==(const RefLine&) const = default;
};

// How the values of a BRX channel are stored: value = offset + scale × stored integer for
// the integer encodings; scale and offset are ignored for F32 and F64.
struct ValEnc {
  enum class Kind : std::uint8_t { U8, U16, U32, F32, F64 };
  Kind kind = Kind::F64;
  double scale = 1.0;
  double offset = 0.0;
  bool operator==(const ValEnc&) const = default;
};

// A run of evenly spaced times: start, step (seconds) and count. JSON: [start, step, count].
struct TimeSegment {
  double start = 0.0;
  double step = 0.0;
  std::uint32_t count = 0;
  bool operator==(const TimeSegment&) const = default;
};

// How a time axis is stored: the master axis, runs of even steps, or an array of times.
struct TimeAxis {
  enum class Kind : std::uint8_t { Shared, Segments, Array };
  Kind kind = Kind::Shared;
  std::vector<TimeSegment> segments;  // Segments only
  bool operator==(const TimeAxis&) const = default;
};

template <> const EnumDesc& json_enum<Theme>();
template <> const EnumDesc& json_enum<Lang>();
template <> const EnumDesc& json_enum<LayoutMode>();
template <> const EnumDesc& json_enum<FusionMode>();
template <> const EnumDesc& json_enum<WindowKind>();
template <> const EnumDesc& json_enum<CursorStyle>();
template <> const EnumDesc& json_enum<ValuePlacement>();
template <> const EnumDesc& json_enum<XyMode>();
template <> const EnumDesc& json_enum<MarkerShape>();
template <> const EnumDesc& json_enum<TrendStat>();
template <> const EnumDesc& json_enum<PsdWindow>();

template <>
struct JsonCodec<YLayout> {
  static bool read(JsonReader& r, YLayout& v);
  static void write(JsonWriter& w, const YLayout& v);
};
template <>
struct JsonCodec<CurveYMode> {
  static bool read(JsonReader& r, CurveYMode& v);
  static void write(JsonWriter& w, const CurveYMode& v);
};
template <>
struct JsonCodec<RefLine> {
  static bool read(JsonReader& r, RefLine& v);
  static void write(JsonWriter& w, const RefLine& v);
};
template <>
struct JsonCodec<ValEnc> {
  static bool read(JsonReader& r, ValEnc& v);
  static void write(JsonWriter& w, const ValEnc& v);
};
template <>
struct JsonCodec<TimeSegment> {
  static bool read(JsonReader& r, TimeSegment& v);
  static void write(JsonWriter& w, const TimeSegment& v);
};
template <>
struct JsonCodec<TimeAxis> {
  static bool read(JsonReader& r, TimeAxis& v);
  static void write(JsonWriter& w, const TimeAxis& v);
};

}  // namespace tv

// JSON of the persisted records: a writer (compact or indented) appending to a text buffer,
// a streaming reader that builds records straight from the text, and the tables that bind a
// record's fields to their keys.
//
// Declaring a record (once, in a .cpp; the header only declares the specialisation):
//
//   // header
//   template <> const RecordDesc& json_record<ChannelCal>();
//   // source
//   template <> const RecordDesc& json_record<ChannelCal>() {
//     static constexpr FieldDesc f[] = {
//         field<&ChannelCal::scale>("scale"),
//         field<&ChannelCal::offset>("offset"),
//         field<&ChannelCal::unit>("unit", Missing::Default),
//     };
//     static constexpr RecordDesc d{"struct ChannelCal", f};
//     return d;
//   }
//
// Keys are written in table order and read in object form or array form. A key whose
// `Missing` is Default keeps the value the record's default constructor gives it.
// Then to_json(x), to_json_pretty(x) and from_json<T>(text) work for the record, and every
// record, list or optional holding it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.h"

namespace tv {

// ---- numbers ----------------------------------------------------------------------------

// Shortest text that reads back as the same value: 5.0, 0.25, 0.00001, 1e-6, 1e+16, -0.0.
// Plain notation for decimal exponents -5..15 (doubles) or -6..12 (singles).
// Non-finite values are written "null".
void append_json_f64(std::string& out, double v);
void append_json_f32(std::string& out, float v);
void append_json_u64(std::string& out, std::uint64_t v);
// A JSON string with the record files' escapes. Invalid UTF-8 is written with U+FFFD.
void append_json_string(std::string& out, std::string_view s);

// ---- writer -----------------------------------------------------------------------------

// What a non-finite real becomes. Null is the plain rule; Clamp writes 0.0 for NaN and the
// largest finite value of the field's precision for an infinity, so that the document always
// reads back (used for files the program must be able to read again).
enum class NonFinite : std::uint8_t { Null, Clamp };

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out, bool indented = false, NonFinite nf = NonFinite::Null);

  void null();
  void boolean(bool v);
  void f64(double v);
  void f32(float v);
  void u64(std::uint64_t v);
  void string(std::string_view s);

  void begin_object();
  void key(std::string_view k);  // followed by exactly one value
  void end_object();
  void begin_array();
  void end_array();

  // A non-finite real was met (written as null or clamped, by the writer's mode).
  bool met_non_finite() const { return non_finite_; }
  std::string& buffer() { return out_; }

 private:
  void before_value();
  void newline_indent(std::size_t level);

  std::string& out_;
  bool indented_;
  NonFinite nf_;
  bool non_finite_ = false;
  bool after_key_ = false;
  // One entry per open container: 1 while it has no member or element yet.
  std::vector<std::uint8_t> first_;
};

// ---- reader -----------------------------------------------------------------------------

struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  // "message at line L column C"
  std::string text() const;
};

class JsonReader {
 public:
  // Arrays and objects nest at most this deep, the outermost one included.
  static constexpr int kMaxDepth = 127;

  explicit JsonReader(std::string_view text);

  bool failed() const { return failed_; }
  const JsonError& error() const { return err_; }

  // Next byte after white space, -1 at the end. Does not consume it.
  int peek();
  void eat() { ++pos_; }

  // Error at the current position (after what was consumed) or at the next byte; both
  // return false so that `return r.fail(...)` reads naturally.
  bool fail(std::string message);
  bool fail_peek(std::string message);
  // "invalid type: <what the next value is>, expected <expecting>" (consumes that value).
  bool invalid_type(std::string_view expecting);
  bool invalid_value(std::string_view found, std::string_view expecting);

  // Scalars.
  bool read_bool(bool& v);
  bool read_f64(double& v, std::string_view expecting = "f64");
  bool read_f32(float& v);
  bool read_unsigned(std::uint64_t& v, std::uint64_t max, std::string_view expecting);
  bool read_string(std::string& v);
  bool read_unit();  // null, for the content of a unit variant given as an object
  // When the next value is the literal null, consumes it and sets `is_null`.
  bool read_null(bool& is_null);
  // Skips one well-formed value of any kind.
  bool skip_value();

  // Arrays: begin_seq (at '['), then seq_next before each element, then end_seq.
  bool begin_seq(std::string_view expecting);
  bool enter_seq();  // at '[' known to be there
  bool seq_next(bool& more);
  bool end_seq();
  // Objects: enter_map (at '{'), then map_next_key, map_colon and the value, then end_map.
  bool enter_map();
  bool map_next_key(bool& more, std::string_view& key);
  bool map_colon();
  bool end_map();
  // Enters the one-member object of a variant (at '{'); its key is read with
  // parse_key_string, then map_colon and the content.
  bool enter_variant_map();
  // Leaves an object that held one variant: '}' must follow.
  bool end_variant_map();

  // The text of a string whose opening quote was just eaten (a view valid until the next
  // string is read).
  bool parse_key_string(std::string_view& out) { return parse_str(out); }

  // Only white space may follow the value.
  bool finish();

  // Position info for errors built by the caller.
  std::size_t offset() const { return pos_; }

 private:
  bool enter();
  void leave() { ++remaining_depth_; }
  bool parse_ident(std::string_view rest);
  bool parse_str(std::string_view& out);  // after the opening quote
  bool ignore_str();
  struct Number {
    enum Kind { U64, I64, F64 } kind = U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };
  bool parse_number(Number& n);  // at '-' or a digit
  bool parse_hex4(std::uint16_t& v);
  bool set_error(std::string message, std::size_t index);

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_ = kMaxDepth + 1;
  bool failed_ = false;
  bool seq_first_ = false;
  bool map_first_ = false;
  JsonError err_;
  std::string scratch_;
};

// Walks the members of an object (the reader at '{'), calling `member(key)` with the reader at
// the member's value; `member` reads or skips that value and returns false on a failure.
template <class F>
bool json_each_member(JsonReader& r, F member) {
  if (!r.enter_map()) return false;
  for (;;) {
    bool more = false;
    std::string_view k;
    if (!r.map_next_key(more, k)) return false;
    if (!more) break;
    const std::string key(k);
    if (!r.map_colon()) return false;
    if (!member(key)) return false;
  }
  return r.end_map();
}

// The same for the elements of an array (the reader at '['): `element()` reads or skips one.
template <class F>
bool json_each_element(JsonReader& r, F element) {
  if (!r.enter_seq()) return false;
  for (;;) {
    bool more = false;
    if (!r.seq_next(more)) return false;
    if (!more) break;
    if (!element()) return false;
  }
  return r.end_seq();
}

// Text for a number as it appears in the reader's messages ("floating point `2.0`").
std::string json_number_text(double v);

// ---- codecs -----------------------------------------------------------------------------

// JsonCodec<T>::read(JsonReader&, T&) -> bool and ::write(JsonWriter&, const T&).
// The primary template serves records declared with json_record<T>().
struct RecordDesc;
template <class T>
const RecordDesc& json_record();

bool read_record(JsonReader& r, void* obj, const RecordDesc& d);
void write_record(JsonWriter& w, const void* obj, const RecordDesc& d);

template <class T>
struct JsonCodec {
  static bool read(JsonReader& r, T& v) {
    v = T{};
    return read_record(r, &v, json_record<T>());
  }
  static void write(JsonWriter& w, const T& v) { write_record(w, &v, json_record<T>()); }
};

// What a key that is absent on reading does.
enum class Missing : std::uint8_t {
  Fails,             // "missing field `x`"; required in array form too
  Default,           // the default value, in either form
  DefaultInObject,   // absent (the default) in object form; required in array form
};

struct FieldDesc {
  std::string_view key;
  Missing missing;
  bool (*read)(JsonReader&, void* obj);
  void (*write)(JsonWriter&, const void* obj);
};

struct RecordDesc {
  std::string_view expecting;  // "struct ChannelCal", "struct variant Filter::LowPass"
  std::span<const FieldDesc> fields;
};

namespace json_detail {
template <class M>
struct member_traits;
template <class C, class T>
struct member_traits<T C::*> {
  using cls = C;
  using type = T;
};
}  // namespace json_detail

// One field of a record table: the member, its key, what its absence does, and optionally a
// codec other than the member type's own (for instance TupleCodec).
template <auto Member, class Codec = void>
constexpr FieldDesc field(std::string_view key, Missing missing = Missing::Fails) {
  using Tr = json_detail::member_traits<decltype(Member)>;
  using C = std::conditional_t<std::is_void_v<Codec>, JsonCodec<typename Tr::type>, Codec>;
  return FieldDesc{
      key, missing,
      [](JsonReader& r, void* o) { return C::read(r, static_cast<typename Tr::cls*>(o)->*Member); },
      [](JsonWriter& w, const void* o) {
        C::write(w, static_cast<const typename Tr::cls*>(o)->*Member);
      }};
}

// A field that the record `Record` holds through one of its bases (a settings struct it
// derives from), so that the table keeps its key order across the base's fields and its own:
//   field_of<WindowConfig, &WindowConfig::hist_bins>("hist_bins", Missing::Default)
template <class Record, auto Member, class Codec = void>
constexpr FieldDesc field_of(std::string_view key, Missing missing = Missing::Fails) {
  using Tr = json_detail::member_traits<decltype(Member)>;
  static_assert(std::is_base_of_v<typename Tr::cls, Record>);
  using C = std::conditional_t<std::is_void_v<Codec>, JsonCodec<typename Tr::type>, Codec>;
  return FieldDesc{
      key, missing,
      [](JsonReader& r, void* o) { return C::read(r, static_cast<Record*>(o)->*Member); },
      [](JsonWriter& w, const void* o) { C::write(w, static_cast<const Record*>(o)->*Member); }};
}

template <>
struct JsonCodec<bool> {
  static bool read(JsonReader& r, bool& v) { return r.read_bool(v); }
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
};
template <>
struct JsonCodec<double> {
  static bool read(JsonReader& r, double& v) { return r.read_f64(v); }
  static void write(JsonWriter& w, double v) { w.f64(v); }
};
template <>
struct JsonCodec<float> {
  static bool read(JsonReader& r, float& v) { return r.read_f32(v); }
  static void write(JsonWriter& w, float v) { w.f32(v); }
};
template <>
struct JsonCodec<std::uint8_t> {
  static bool read(JsonReader& r, std::uint8_t& v) {
    std::uint64_t u = 0;
    if (!r.read_unsigned(u, 0xFF, "u8")) return false;
    v = static_cast<std::uint8_t>(u);
    return true;
  }
  static void write(JsonWriter& w, std::uint8_t v) { w.u64(v); }
};
template <>
struct JsonCodec<std::uint32_t> {
  static bool read(JsonReader& r, std::uint32_t& v) {
    std::uint64_t u = 0;
    if (!r.read_unsigned(u, 0xFFFFFFFFu, "u32")) return false;
    v = static_cast<std::uint32_t>(u);
    return true;
  }
  static void write(JsonWriter& w, std::uint32_t v) { w.u64(v); }
};
// Counts and indexes.
template <>
struct JsonCodec<std::uint64_t> {
  static bool read(JsonReader& r, std::uint64_t& v) { return r.read_unsigned(v, UINT64_MAX, "usize"); }
  static void write(JsonWriter& w, std::uint64_t v) { w.u64(v); }
};
template <>
struct JsonCodec<std::string> {
  static bool read(JsonReader& r, std::string& v) { return r.read_string(v); }
  static void write(JsonWriter& w, const std::string& v) { w.string(v); }
};

template <class T>
struct JsonCodec<std::optional<T>> {
  static bool read(JsonReader& r, std::optional<T>& v) {
    bool is_null = false;
    if (!r.read_null(is_null)) return false;
    if (is_null) {
      v.reset();
      return true;
    }
    v.emplace();
    return JsonCodec<T>::read(r, *v);
  }
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (!v) return w.null();
    if constexpr (std::is_floating_point_v<T>) {
      // A value that is not finite reads back as absent rather than failing.
      if (!(*v - *v == 0)) return w.null();
    }
    JsonCodec<T>::write(w, *v);
  }
};

template <class T>
struct JsonCodec<std::vector<T>> {
  static bool read(JsonReader& r, std::vector<T>& v) {
    v.clear();
    if (!r.begin_seq("a sequence")) return false;
    for (;;) {
      bool more = false;
      if (!r.seq_next(more)) return false;
      if (!more) break;
      v.emplace_back();
      if (!JsonCodec<T>::read(r, v.back())) return false;
    }
    return r.end_seq();
  }
  static void write(JsonWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) JsonCodec<T>::write(w, e);
    w.end_array();
  }
};

// Fixed groups: exactly N elements. The expectation names the group in the reader's
// messages: "an array of length 4" by default, "a tuple of size 2" through TupleCodec.
bool read_fixed_group_end(JsonReader& r, std::size_t got, std::size_t n, std::string_view expecting);
std::string fixed_group_text(bool tuple, std::size_t n);

template <class A, bool Tuple>
struct FixedGroupCodec;
template <class T, std::size_t N, bool Tuple>
struct FixedGroupCodec<std::array<T, N>, Tuple> {
  static bool read(JsonReader& r, std::array<T, N>& v) {
    const std::string exp = fixed_group_text(Tuple, N);
    if (!r.begin_seq(exp)) return false;
    for (std::size_t i = 0; i < N; ++i) {
      bool more = false;
      if (!r.seq_next(more)) return false;
      if (!more) return read_fixed_group_end(r, i, N, exp);
      if (!JsonCodec<T>::read(r, v[i])) return false;
    }
    return r.end_seq();
  }
  static void write(JsonWriter& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const auto& e : v) JsonCodec<T>::write(w, e);
    w.end_array();
  }
};
template <class T, std::size_t N>
struct JsonCodec<std::array<T, N>> : FixedGroupCodec<std::array<T, N>, false> {};
template <class A>
using TupleCodec = FixedGroupCodec<A, true>;

// ---- enumerations -------------------------------------------------------------------------

enum class VariantKind : std::uint8_t { Unit, Struct, Newtype };

struct EnumDesc {
  std::span<const std::string_view> names;  // declared order
  std::span<const VariantKind> kinds;       // empty: every variant is a unit variant
  std::size_t write_fallback;                // index written for a value outside the names
};

// "unknown variant `x`, expected one of `a`, `b`, `c`"
std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names);

// Reads the variant name, as a string or as the key of a one-member object. With `in_object`
// set the reader stands at the variant's content; the caller reads it (read_unit for a unit
// variant) and then calls r.end_variant_map(). A bare string naming a variant with content
// fails here.
bool read_variant(JsonReader& r, const EnumDesc& d, std::size_t& index, bool& in_object);
// A unit-only enumeration value.
bool read_unit_enum(JsonReader& r, const EnumDesc& d, std::size_t& index);
void write_unit_enum(JsonWriter& w, const EnumDesc& d, std::size_t index);
// Writes {"Name": then the caller writes the content and calls w.end_object().
void begin_variant(JsonWriter& w, std::string_view name);

// An enumeration value whose non-unit variants have content: `content(index)` reads the
// content of variant `index` (a record through read_record, or a single value).
template <class F>
bool read_enum_with(JsonReader& r, const EnumDesc& d, std::size_t& index, F&& content) {
  bool in_object = false;
  if (!read_variant(r, d, index, in_object)) return false;
  if (!in_object) return true;
  if (d.kinds.empty() || d.kinds[index] == VariantKind::Unit) {
    if (!r.read_unit()) return false;
  } else if (!content(index)) {
    return false;
  }
  return r.end_variant_map();
}

// Unit-only enumerations: declare json_enum<E>() as for records, then JsonCodec<E> works.
template <class E>
const EnumDesc& json_enum();

template <class E>
  requires std::is_enum_v<E>
struct JsonCodec<E> {
  static bool read(JsonReader& r, E& v) {
    std::size_t i = 0;
    if (!read_unit_enum(r, json_enum<E>(), i)) return false;
    v = static_cast<E>(i);
    return true;
  }
  static void write(JsonWriter& w, E v) {
    write_unit_enum(w, json_enum<E>(), static_cast<std::size_t>(v));
  }
};

// ---- whole texts ----------------------------------------------------------------------------

template <class T>
void write_json(JsonWriter& w, const T& v) {
  JsonCodec<T>::write(w, v);
}

template <class T>
std::string to_json(const T& v, NonFinite nf = NonFinite::Null) {
  std::string out;
  out.reserve(128);
  JsonWriter w(out, false, nf);
  JsonCodec<T>::write(w, v);
  return out;
}

template <class T>
std::string to_json_pretty(const T& v, NonFinite nf = NonFinite::Null) {
  std::string out;
  out.reserve(128);
  JsonWriter w(out, true, nf);
  JsonCodec<T>::write(w, v);
  return out;
}

// One value of T, then only white space. The error is the reader's text with its position.
template <class T>
Result<T> from_json(std::string_view text) {
  JsonReader r(text);
  T v{};
  if (!JsonCodec<T>::read(r, v) || !r.finish()) return fail(r.error().text());
  return v;
}

}  // namespace tv

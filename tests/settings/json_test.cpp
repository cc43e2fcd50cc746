/*
 * Checks that settings records survive a trip through the JSON writer and reader, and that bad
 * input gives the expected error text. Most tests pass tables of input and outcome to check_reads,
 * which reads each text as the named type and compares either its compact rewrite or the error. A
 * local record with one field of each kind exercises the general rules on syntax, types, keys and
 * nesting, and later tests apply them to real settings enums and records. The elevation test sets
 * the global UI_LANG before its calls because message texts depend on it, and the glossary test
 * works in a temporary directory made and removed around it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "base/lang.h"
#include "json_cases.h"
#include "settings/channel_settings_json.h"
#include "settings/elevation_json.h"
#include "settings/enums.h"
#include "settings/georef.h"
#include "settings/json.h"
#include "settings/lap_settings_json.h"
#include "settings/layout_settings_json.h"

namespace tv {
namespace {

using test::check_reads;

// A record with one field of each kind, for the reader's own rules.
struct Probe {
  // Each field starts at zero or empty, and `{}` must read back as just these values, so the
  // expected texts below spell them out.
  double d = 0.0;
  float f = 0.0f;
  std::uint64_t n = 0;
  // Narrower than n, so the range checks differ: 4294967296, which is 2^32, is refused here but
  // would fit n.
  std::uint32_t n32 = 0;
  std::uint8_t b = 0;
  bool flag = false;
  std::string s;
  // Null reads as absent here, while the plain real fields reject it.
  std::optional<double> opt;
  std::vector<double> list;
  // The size is fixed, so four elements must be given. Three report the short length; with five,
  // the reader wants `]` after the fourth and reports trailing characters.
  std::array<float, 4> rect{};
};

}  // namespace

// An explicit specialization must sit in a namespace that encloses the primary template, so the
// unnamed namespace is closed before it and reopened after. It must also come before the first
// read or write of Probe.
template <> const RecordDesc& json_record<Probe>() {
  // The order is part of the contract: it is the order of keys in the output and the order in
  // which a JSON array fills the record. Moving an entry would change the meaning of `[1.5,2]`,
  // which now sets d and f.
  static constexpr FieldDesc f[] = {
      field<&Probe::d>("d", Missing::Default),        field<&Probe::f>("f", Missing::Default),
      field<&Probe::n>("n", Missing::Default),        field<&Probe::n32>("n32", Missing::Default),
      field<&Probe::b>("b", Missing::Default),        field<&Probe::flag>("flag", Missing::Default),
      field<&Probe::s>("s", Missing::Default),        field<&Probe::opt>("opt", Missing::Default),
      field<&Probe::list>("list", Missing::Default),  field<&Probe::rect>("rect", Missing::Default),
  };
  // The name appears word for word in type errors, as in `expected struct Probe`. Static storage
  // is needed because the function hands out a reference.
  static constexpr RecordDesc d{"struct Probe", f};
  return d;
}

namespace {

std::string f64_text(double v) {
  std::string s;
  append_json_f64(s, v);
  return s;
}
// Kept apart from the double helper because the shortest text depends on the type: 0.1f is `0.1`
// as a float, but widened to double it would need many more digits to be exact.
std::string f32_text(float v) {
  std::string s;
  append_json_f32(s, v);
  return s;
}

// Whole numbers keep a `.0`, so the text still marks them as reals, and the sign of negative zero
// is kept. NaN and the infinities have no JSON form and become null.
TEST(JsonNumbers, ShortestForms) {
  // The rows sit on both sides of the switch to exponent form: for doubles 1e-5 and 1e15 are still
  // written out, while 1e-6 and 1e16 are not.
  struct {
    double v;
    const char* text;
  } doubles[] = {
      {0.0, "0.0"}, {-0.0, "-0.0"}, {5.0, "5.0"}, {-5.0, "-5.0"}, {12.34, "12.34"}, {0.25, "0.25"},
      {1e-5, "0.00001"}, {1e-6, "1e-6"}, {1.5e-7, "1.5e-7"}, {1e15, "1000000000000000.0"},
      {1e16, "1e+16"}, {1.25e16, "1.25e+16"}, {9.80665, "9.80665"}, {0.1, "0.1"},
      {123456.789, "123456.789"}, {-2.5e-300, "-2.5e-300"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::nan(""), "null"}, {INFINITY, "null"}, {-INFINITY, "null"},
  };
  for (auto& c : doubles) EXPECT_EQ(f64_text(c.v), c.text) << c.text;
  // Floats switch at other points than doubles: 1e-6 and 1e12 are still written out, while 1e-7
  // and 1e13 use an exponent.
  struct {
    float v;
    const char* text;
  } singles[] = {
      {1.4f, "1.4"}, {0.55f, "0.55"}, {0.42f, "0.42"}, {80.0f, "80.0"}, {1e-6f, "0.000001"},
      {1e-7f, "1e-7"}, {1e12f, "1000000000000.0"}, {1e13f, "1e+13"}, {0.1f, "0.1"}, {-0.0f, "-0.0"},
  };
  for (auto& c : singles) EXPECT_EQ(f32_text(c.v), c.text) << c.text;
}

TEST(JsonNumbers, EveryWrittenRealReadsBackExactly) {
  // Includes the smallest subnormal double, 5e-324, and a value just under the 1e16 switch to
  // exponent form, where a digit lost in writing or a rounding slip in reading would show.
  const double vals[] = {0.1, 1.0 / 3, 2.0 / 3e10, 6.02214076e23, 5e-324, 1e-5, 9.999999999999999e15,
                         4.35, 1e21, 123456789012345680.0};
  for (double v : vals) {
    auto r = from_json<double>(f64_text(v));
    ASSERT_TRUE(r) << r.error();
    // Exact equality is intended: a result one step away from the original must fail, so a
    // tolerance would defeat the test.
    EXPECT_EQ(*r, v);
  }
  // Holds the largest finite float and the smallest normal one. 16777217 is 2^24 + 1, which a
  // float cannot hold, so the literal is already 16777216 before it is written.
  const float fs[] = {0.55f, 1.4f, 3.4028235e38f, 1.17549435e-38f, 0.3f, 16777217.0f};
  for (float v : fs) {
    auto r = from_json<float>(f32_text(v));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, v);
  }
}

TEST(JsonText, EscapesAndInvalidUtf8) {
  std::string s;
  append_json_string(s, "a\"b\\c\td\xC3\xA9/\x7F\x01\x1F\b\f\n\r");
  EXPECT_EQ(s, "\"a\\\"b\\\\c\\td\xC3\xA9/\x7F\\u0001\\u001f\\b\\f\\n\\r\"");
  // Invalid UTF-8 is written so that it reads back.
  s.clear();
  // 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, the bytes EF BF BD. The text then
  // reads, but the original byte is lost.
  append_json_string(s, "x\xFFy");
  EXPECT_EQ(s, "\"x\xEF\xBF\xBDy\"");
  // Escapes a writer never produces still read.
  auto r = from_json<std::string>(R"("\/\u00e9\ud83d\ude00\u0041")");
  // The surrogate pair must be joined into one character: 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600, which is the four bytes F0 9F 98 80.
  ASSERT_TRUE(r);
  // The literal is split before the A because A is a hex digit and would otherwise be taken into
  // the \x80 escape.
  EXPECT_EQ(*r, "/\xC3\xA9\xF0\x9F\x98\x80" "A");
}

TEST(JsonWriter, IndentedLayout) {
  // Most fields stay at their defaults to show that the writer puts them out anyway.
  Probe p;
  p.list = {1.0, 2.5};
  p.opt = 3.0;
  std::string text = to_json_pretty(p);
  // Two spaces per level, one element per line, and no newline after the last brace.
  EXPECT_EQ(text,
            "{\n  \"d\": 0.0,\n  \"f\": 0.0,\n  \"n\": 0,\n  \"n32\": 0,\n  \"b\": 0,\n  \"flag\": false,\n"
            "  \"s\": \"\",\n  \"opt\": 3.0,\n  \"list\": [\n    1.0,\n    2.5\n  ],\n"
            "  \"rect\": [\n    0.0,\n    0.0,\n    0.0,\n    0.0\n  ]\n}");
  // An empty list stays on one line instead of opening an indented block.
  EXPECT_EQ(to_json_pretty(std::vector<double>{}), "[]");
  EXPECT_EQ(to_json(p), R"({"d":0.0,"f":0.0,"n":0,"n32":0,"b":0,"flag":false,"s":"","opt":3.0,)"
                        R"("list":[1.0,2.5],"rect":[0.0,0.0,0.0,0.0]})");
}

TEST(JsonWriter, NonFiniteIsNullOrClamped) {
  Probe p;
  p.d = NAN;
  p.f = -INFINITY;
  p.opt = INFINITY;
  std::string out;
  // The writer is used directly because to_json returns just the text, while the flag for
  // non-finite values lives on the writer.
  JsonWriter w(out);
  write_json(w, p);
  EXPECT_TRUE(w.met_non_finite());
  // 19 is the length of the expected prefix, up to and including the comma after the second null.
  EXPECT_EQ(out.substr(0, 19), R"({"d":null,"f":null,)");
  EXPECT_FALSE(from_json<Probe>(out));  // null in a real field does not read
  // Clamped: the text reads back; an optional real that is not finite is absent.
  auto clamped = from_json<Probe>(to_json(p, NonFinite::Clamp));
  ASSERT_TRUE(clamped) << clamped.error();
  // Clamping depends on the value: NaN becomes 0, an infinity becomes the largest finite value of
  // the field's own type with its sign kept, and a non-finite optional is dropped.
  EXPECT_EQ(clamped->d, 0.0);
  EXPECT_EQ(clamped->f, -std::numeric_limits<float>::max());
  EXPECT_FALSE(clamped->opt);
}

// Lines and columns count from 1, except that empty input reports column 0. In `{} x` the stray x
// is the fourth byte, hence column 4, and the count starts again after each newline.
TEST(JsonReader, SyntaxErrors) {
  // Rows using the unknown key x show that a skipped value is still checked for syntax. A high
  // surrogate escape must be followed at once by a low one. Magnitudes too large for a double are
  // an error, but those too small are not: -1e-400 becomes -0.0.
  check_reads<Probe>({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\n  {}", "trailing characters at line 3 column 3"},
      {"{} \t\r\n", "{\"d\":0.0,\"f\":0.0,\"n\":0,\"n32\":0,\"b\":0,\"flag\":false,\"s\":\"\",\"opt\":null,"
                    "\"list\":[],\"rect\":[0.0,0.0,0.0,0.0]}"},
      {"{", "EOF while parsing an object"},
      {"{\"d\"", "EOF while parsing an object"},
      {"{\"d\" 1}", "expected `:`"},
      {"{\"d\":1 \"f\":2}", "expected `,` or `}`"},
      {"{\"d\":1,}", "trailing comma"},
      {"{\"list\":[1,]}", "trailing comma"},
      {"{\"list\":[1 2]}", "expected `,` or `]`"},
      {"{\"list\":[1", "EOF while parsing a list"},
      {"{d:1}", "key must be a string"},
      {"{\"d\":1,2:3}", "key must be a string"},
      {"{\"s\":\"abc", "EOF while parsing a string"},
      {"{\"s\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"{\"s\":\"\\x\"}", "invalid escape"},
      {"{\"s\":\"\\u12G4\"}", "invalid escape"},
      {"{\"s\":\"\\udc00\"}", "lone leading surrogate in hex escape"},
      {"{\"s\":\"\\ud800x\"}", "unexpected end of hex escape"},
      {"{\"s\":\"\\ud800\\u0041\"}", "lone leading surrogate in hex escape"},
      {"{\"s\":\"\xC3\"}", "invalid unicode code point"},
      {"{\"x\":nul}", "expected ident"},
      {"{\"flag\":tru}", "expected ident"},
      {"{\"x\":NaN}", "expected value"},
      {"{\"x\":+1}", "expected value"},
      {"{\"x\":.5}", "expected value"},
      {"{\"d\":01}", "invalid number"},
      {"{\"d\":1.}", "invalid number"},
      {"{\"d\":1e}", "invalid number"},
      {"{\"d\":-}", "invalid number"},
      {"{\"d\":1e400}", "number out of range"},
      {"{\"d\":-1e-400}", "{\"d\":-0.0,\"f\":0.0,\"n\":0,\"n32\":0,\"b\":0,\"flag\":false,\"s\":\"\",\"opt\":null,"
                          "\"list\":[],\"rect\":[0.0,0.0,0.0,0.0]}"},
      {"{\"x\":/*c*/1}", "expected value"},
  });
}

// A wrong kind of value gives `invalid type`, while an integer that does not fit the field gives
// `invalid value`, so -1 and 1.5 fail differently for an unsigned field.
TEST(JsonReader, KindsOfValue) {
  // Real fields take integers, but integer fields refuse reals even when whole, such as 3.0 or
  // 1e2. Two integer spellings count as reals: -0, which would lose its sign, and
  // 18446744073709551616, which is 2^64 and one past the unsigned 64-bit range.
  check_reads<Probe>({
      {"\"Probe\"", "invalid type: string \"Probe\", expected struct Probe"},
      {"3", "invalid type: integer `3`, expected struct Probe"},
      {"null", "invalid type: null, expected struct Probe"},
      {"{\"d\":null}", "invalid type: null, expected f64"},
      {"{\"d\":\"1\"}", "invalid type: string \"1\", expected f64"},
      {"{\"f\":true}", "invalid type: boolean `true`, expected f32"},
      {"{\"n\":1.5}", "invalid type: floating point `1.5`, expected usize"},
      {"{\"n\":3.0}", "invalid type: floating point `3.0`, expected usize"},
      {"{\"n\":1e2}", "invalid type: floating point `100.0`, expected usize"},
      {"{\"n\":-1}", "invalid value: integer `-1`, expected usize"},
      {"{\"n\":-0}", "invalid type: floating point `-0.0`, expected usize"},
      {"{\"n\":18446744073709551616}", "invalid type: floating point `1.8446744073709552e+19`, expected usize"},
      {"{\"n32\":4294967296}", "invalid value: integer `4294967296`, expected u32"},
      {"{\"b\":256}", "invalid value: integer `256`, expected u8"},
      {"{\"flag\":1}", "invalid type: integer `1`, expected a boolean"},
      {"{\"s\":[]}", "invalid type: sequence, expected a string"},
      {"{\"list\":{}}", "invalid type: map, expected a sequence"},
      {"{\"list\":[1,null]}", "invalid type: null, expected f64"},
      {"{\"rect\":[1,2,3]}", "invalid length 3, expected an array of length 4"},
      {"{\"rect\":[1,2,3,4,5]}", "trailing characters"},
      {"{\"rect\":null}", "invalid type: null, expected an array of length 4"},
      {"{\"d\":25,\"f\":2,\"n\":18446744073709551615,\"b\":255,\"opt\":-7,\"s\":\"\\u00e9\"}",
       "{\"d\":25.0,\"f\":2.0,\"n\":18446744073709551615,\"n32\":0,\"b\":255,\"flag\":false,\"s\":\"\xC3\xA9\","
       "\"opt\":-7.0,\"list\":[],\"rect\":[0.0,0.0,0.0,0.0]}"},
  });
}

// Unknown keys are parsed and skipped, and names match by exact case. A repeated key is an error
// even with an equal value; the reported column 10 is the closing quote of the second `d`.
TEST(JsonReader, KeysAndForms) {
  const char* defaults =
      "{\"d\":0.0,\"f\":0.0,\"n\":0,\"n32\":0,\"b\":0,\"flag\":false,\"s\":\"\",\"opt\":null,"
      "\"list\":[],\"rect\":[0.0,0.0,0.0,0.0]}";
  // An array fills fields by position. It may stop early here because each Probe field has a
  // default; after the tenth value a further one is reported as trailing characters.
  check_reads<Probe>({
      {"{}", defaults},
      {"[]", defaults},
      {"{\"D\":5}", defaults},  // letter case differs: an unknown key
      {"{\"x\":{\"a\":[1,{\"b\":[[],{}]},\"s\",null,true,-2.5e3]}}", defaults},
      {"{\"x\":[1,]}", "trailing comma"},
      {"{\"x\":[1,}", "expected value"},
      {"{\"d\":1,\"d\":1}", "duplicate field `d` at line 1 column 10"},
      {"[1.5,2]", "{\"d\":1.5,\"f\":2.0,\"n\":0,\"n32\":0,\"b\":0,\"flag\":false,\"s\":\"\",\"opt\":null,"
                  "\"list\":[],\"rect\":[0.0,0.0,0.0,0.0]}"},
      {"[0,0,0,0,0,false,\"\",null,[],[0,0,0,0],1]", "trailing characters"},
      {"[0,0,0,0,0,false,\"\",null,[],[0,0,0,0],]", "trailing comma"},
  });
}

// The outer object counts as one level, so nested(127) is that object plus 126 arrays. That is the
// deepest text accepted, and one more level is refused.
TEST(JsonReader, NestingLimit) {
  auto nested = [](int levels) {
    // An object holding an unknown key whose value nests levels - 1 arrays.
    return "{\"x\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(from_json<Probe>(nested(127)));
  auto r = from_json<Probe>(nested(128));
  ASSERT_FALSE(r);
  EXPECT_EQ(test::strip_position(r.error()), "recursion limit exceeded");
  // Typed lists count too, and a deep text cannot exhaust the stack.
  EXPECT_TRUE(from_json<std::vector<std::vector<double>>>("[[1]]"));
  // These two check just that the read fails and returns, not which error comes first.
  EXPECT_FALSE(from_json<Probe>(std::string(100000, '[')));
  EXPECT_FALSE(from_json<Probe>("{\"x\":" + std::string(100000, '{')));
}

// ---- enumerations -------------------------------------------------------------------------

TEST(JsonEnums, UnitVariants) {
  // A variant without content may be a plain string or an object with that one key and null. A
  // second key fails because the reader wants the closing brace there, and a bare number is not
  // taken as an index.
  check_reads<Theme>({
      {"\"Oscilloscope\"", "\"Oscilloscope\""},
      {"{\"Lab\":null}", "\"Lab\""},
      {"{ \"Lab\" : null }", "\"Lab\""},
      {"{\"Dark\":0}", "invalid type: integer `0`, expected unit"},
      {"{\"Dark\":{}}", "invalid type: map, expected unit"},
      {"{\"Dark\":null,\"Light\":null}", "expected value"},
      {"{\"Dark\":null", "EOF while parsing an object"},
      {"{}", "expected value"},
      {"{1:null}", "invalid type: integer `1`, expected variant identifier"},
      {"0", "expected value"},
      {"null", "expected value"},
      {"[\"Dark\"]", "expected value"},
      {"\"dark\"", "unknown variant `dark`, expected one of `Dark`, `Light`, `Oscilloscope`, `Lab`, `Draft`"},
      {"\"Sepia\"", "unknown variant `Sepia`, expected one of `Dark`, `Light`, `Oscilloscope`, `Lab`, `Draft`"},
  });
  // With two names the message joins them by `or`; longer lists use `one of`. The names appear in
  // full, so adding a variant changes the expected text here.
  check_reads<Lang>({{"\"En\"", "\"En\""}, {"\"en\"", "unknown variant `en`, expected `Fr` or `En`"}});
  check_reads<LayoutMode>({{"{\"Tiles\":null}", "\"Tiles\""}, {"1", "expected value"}});
  check_reads<PsdWindow>({{"\"Hanning\"", "unknown variant `Hanning`, expected one of `Hann`, `Hamming`, `Rect`"}});
  check_reads<WindowKind>({{"\"time\"",
                            "unknown variant `time`, expected one of `Time`, `Xy`, `Table`, `Histogram`, `Psd`, "
                            "`Rainfall`, `Xyz`, `Gg`, `Bars`, `Gauge`, `Value`, `LapReport`, `Trend`"}});
  check_reads<FusionMode>({{"{\"MonoAntenna\":null}", "\"MonoAntenna\""}});
  check_reads<TrendStat>({{"\"Range\"", "\"Range\""}});
  check_reads<XyMode>({{"\"Percent\"", "\"Percent\""}});
  check_reads<ValuePlacement>({{"\"Follow\"", "\"Follow\""}});
  // Writers: indexes outside the names.
  EXPECT_EQ(to_json(static_cast<CursorStyle>(9)), "\"SingleCross\"");
  // An out-of-range value still writes a valid name, so the file stays readable. The fallback
  // differs by type.
  EXPECT_EQ(to_json(static_cast<MarkerShape>(9)), "\"Asterisk\"");
  // `En` is listed second in the error text above, so a fallback is not simply the first name.
  EXPECT_EQ(to_json(static_cast<Lang>(7)), "\"En\"");
  EXPECT_EQ(to_json(static_cast<LayoutMode>(7)), "\"Floating\"");
  // An empty name list has its own wording, since `expected one of` would have nothing after it.
  EXPECT_EQ(unknown_variant_message("x", {}), "unknown variant `x`, there are no variants");
}

TEST(JsonEnums, VariantsWithContent) {
  // Content may be an object or an array in field order. Both bounds are required in either form:
  // `{"min":-2}` names the missing field, while `[-2]` reports length 1 of 2. Keys given in
  // reverse are written back as min, then max.
  check_reads<YLayout>({
      {"\"Overlay\"", "\"Overlay\""},
      {"\"SharedFixed\"", "invalid type: unit variant, expected struct variant"},
      {"{\"SharedFixed\":{\"max\":5,\"min\":0}}", "{\"SharedFixed\":{\"min\":0.0,\"max\":5.0}}"},
      {"{\"SharedFixed\":[0,5]}", "{\"SharedFixed\":{\"min\":0.0,\"max\":5.0}}"},
      {"{\"SharedFixed\":{\"min\":-2}}", "missing field `max`"},
      {"{\"SharedFixed\":[-2]}", "invalid length 1, expected struct variant YLayout::SharedFixed with 2 elements"},
      {"{\"SharedFixed\":5}", "invalid type: integer `5`, expected struct variant YLayout::SharedFixed"},
      {"{\"Overlay\":1}", "invalid type: integer `1`, expected unit"},
      {"{\"Overlay\":null,\"Lanes\":null}", "expected value"},
  });
  check_reads<CurveYMode>({
      {"{\"Fixed\":{\"min\":0,\"max\":100}}", "{\"Fixed\":{\"min\":0.0,\"max\":100.0}}"},
      {"\"Fixed\"", "invalid type: unit variant, expected struct variant"},
      {"{\"AutoVisible\":null}", "\"AutoVisible\""},
  });
  // Custom carries its number directly under the name, with no inner object, so the error for a
  // missing value says newtype rather than struct variant.
  check_reads<RefLine>({
      {"{\"Custom\":12.5}", "{\"Custom\":12.5}"},
      {"\"Custom\"", "invalid type: unit variant, expected newtype variant"},
      {"{\"Custom\":null}", "invalid type: null, expected f64"},
      {"\"Avg\"", "\"Avg\""},
  });
  // Unknown keys inside a variant, such as gain, are skipped like those in records, but a second
  // variant name beside the first is refused. A bare null is not a shorthand for `None`.
  check_reads<Filter>({
      {"\"None\"", "\"None\""},
      {"{\"None\":null}", "\"None\""},
      {"{\"None\":0}", "invalid type: integer `0`, expected unit"},
      {"{\"None\":{}}", "invalid type: map, expected unit"},
      {"\"LowPass\"", "invalid type: unit variant, expected struct variant"},
      {"{\"LowPass\":{}}", "missing field `cutoff_hz`"},
      {"{\"LowPass\":[12.5]}", "{\"LowPass\":{\"cutoff_hz\":12.5}}"},
      {"{\"LowPass\":[]}", "invalid length 0, expected struct variant Filter::LowPass with 1 element"},
      {"{\"LowPass\":{\"cutoff_hz\":5,\"gain\":2}}", "{\"LowPass\":{\"cutoff_hz\":5.0}}"},
      {"{\"MovingAverage\":{\"window_ms\":200}}", "{\"MovingAverage\":{\"window_ms\":200.0}}"},
      {"\"lowpass\"", "unknown variant `lowpass`, expected one of `None`, `LowPass`, `MovingAverage`"},
      {"{\"LowPass\":{\"cutoff_hz\":5.0},\"MovingAverage\":{\"window_ms\":100.0}}", "expected value"},
      {"null", "expected value"},
  });
  // U8, U16 and U32 carry a scale and an offset, while F32 has no content and is a plain string.
  check_reads<ValEnc>({
      {"{\"U16\":{\"scale\":0.5,\"offset\":-1}}", "{\"U16\":{\"scale\":0.5,\"offset\":-1.0}}"},
      {"{\"U8\":[2]}", "invalid length 1, expected struct variant ValEnc::U8 with 2 elements"},
      {"\"F32\"", "\"F32\""},
      {"\"U32\"", "invalid type: unit variant, expected struct variant"},
  });
  // Each segment is a bare array of three, and the last element is a 32-bit unsigned integer:
  // 4294967295 is its maximum and -1 is refused.
  check_reads<TimeAxis>({
      {"\"Shared\"", "\"Shared\""},
      {"{\"Segments\":[[0,0.01,100],[1.5,0.02,4294967295]]}",
       "{\"Segments\":[[0.0,0.01,100],[1.5,0.02,4294967295]]}"},
      {"{\"Segments\":[[0,0.01]]}", "invalid length 2, expected a tuple of size 3"},
      {"{\"Segments\":[[0,0.01,-1]]}", "invalid value: integer `-1`, expected u32"},
      {"\"Segments\"", "invalid type: unit variant, expected newtype variant"},
  });
}

TEST(JsonEnums, IndentedVariants) {
  // A variant without content stays a single string line, while one with content opens an object
  // and adds an indent level.
  EXPECT_EQ(to_json_pretty(std::vector<RefLine>{RefLine{RefLine::Kind::Max}, RefLine::custom(1.5)}),
            "[\n  \"Max\",\n  {\n    \"Custom\": 1.5\n  }\n]");
  EXPECT_EQ(to_json_pretty(YLayout::shared_fixed(-2, 5)),
            "{\n  \"SharedFixed\": {\n    \"min\": -2.0,\n    \"max\": 5.0\n  }\n}");
}

// ---- channel, lap, alias and glossary records --------------------------------------------------

TEST(ChannelRecords, ReadAndWrite) {
  // unit may be left out and becomes empty, but scale and offset are required. The array error
  // counts all three fields, although two values would be enough.
  check_reads<ChannelCal>({
      {"{\"scale\":1,\"offset\":0,\"unit\":\"V\"}", "{\"scale\":1.0,\"offset\":0.0,\"unit\":\"V\"}"},
      {"{\"scale\":2,\"offset\":0.5}", "{\"scale\":2.0,\"offset\":0.5,\"unit\":\"\"}"},
      {"{\"offset\":0.5}", "missing field `scale`"},
      {"[2]", "invalid length 1, expected struct ChannelCal with 3 elements"},
      {"true", "invalid type: boolean `true`, expected struct ChannelCal"},
  });
  // `Scale` is skipped as an unknown key, so the failure is the missing scale. Three array values
  // suffice because unit comes last and has a default.
  check_reads<ChannelCalConfig>({
      {"{\"channel\":\"acc_x\",\"scale\":9.80665,\"offset\":0,\"unit\":\"m/s\xC2\xB2\"}",
       "{\"channel\":\"acc_x\",\"scale\":9.80665,\"offset\":0.0,\"unit\":\"m/s\xC2\xB2\"}"},
      {"{\"channel\":\"acc_x\",\"offset\":0}", "missing field `scale`"},
      {"{\"channel\":\"acc_x\",\"Scale\":2,\"offset\":0}", "missing field `scale`"},
      {"[\"acc_x\", 2.0, 0.5]", "{\"channel\":\"acc_x\",\"scale\":2.0,\"offset\":0.5,\"unit\":\"\"}"},
      {"[\"acc_x\", 2.0]", "invalid length 2, expected struct ChannelCalConfig with 4 elements"},
      {"[\"acc_x\",2.0,0.5,\"V\",1]", "trailing characters"},
  });
  // A null filter is an error, so having no filter must be written as `None`.
  check_reads<ChannelFilterConfig>({
      {"{\"channel\":\"a\",\"filter\":{\"LowPass\":{\"cutoff_hz\":5}}}",
       "{\"channel\":\"a\",\"filter\":{\"LowPass\":{\"cutoff_hz\":5.0}}}"},
      {"{\"channel\":\"a\",\"filter\":null}", "expected value"},
      {"{\"channel\":\"a\"}", "missing field `filter`"},
      {"[\"a\"]", "invalid length 1, expected struct ChannelFilterConfig with 2 elements"},
  });
  check_reads<VirtualChannelConfig>({
      {"{\"channel\":\"v\",\"formula\":\"\"}", "{\"channel\":\"v\",\"formula\":\"\"}"},
      {"{\"channel\":\"v\"}", "missing field `formula`"},
      {"[]", "invalid length 0, expected struct VirtualChannelConfig with 2 elements"},
  });
  // Round trip through both forms.
  ChannelFilterConfig c{"acc_x", Filter::moving_average(200)};
  // Both layouts must give back an equal record, so indentation carries no meaning for the reader.
  EXPECT_EQ(*from_json<ChannelFilterConfig>(to_json(c)), c);
  EXPECT_EQ(*from_json<ChannelFilterConfig>(to_json_pretty(c)), c);
  EXPECT_EQ(to_json(std::optional<ChannelCal>{}), "null");
}

TEST(LapRecords, ReadAndWrite) {
  // The same text is expected from a default-built record, from `{}` and from `[]`, so the
  // defaults of the struct and of the reader cannot drift apart unnoticed.
  const char* def = "{\"manual\":[],\"trigger\":null,\"gate\":null,\"min_lap_s\":5.0}";
  EXPECT_EQ(to_json(LapConfig{}), def);
  check_reads<LapConfig>({
      {"{}", def},
      {"[]", def},
      {"[[3.0]]", "{\"manual\":[3.0],\"trigger\":null,\"gate\":null,\"min_lap_s\":5.0}"},
      {"{\"trigger\":null}", def},
      {"{\"manual\":[12.5,75],\"trigger\":{\"channel\":\"acc_x\",\"threshold\":0.5,\"edge\":\"Both\"},"
       "\"gate\":{\"a\":[45.1,7.6],\"b\":[45.2,7.7]},\"min_lap_s\":20}",
       "{\"manual\":[12.5,75.0],\"trigger\":{\"channel\":\"acc_x\",\"threshold\":0.5,\"edge\":\"Both\"},"
       "\"gate\":{\"a\":[45.1,7.6],\"b\":[45.2,7.7]},\"min_lap_s\":20.0}"},
      {"[[],null,null,5,1]", "trailing characters"},
      {"{\"min_lap_s\":null}", "invalid type: null, expected f64"},
  });
  // edge falls back to Rising in both forms, and its own object form works inside a record. A
  // misspelled edge is an error, not a reason to use the default.
  check_reads<TriggerConfig>({
      {"{\"channel\":\"acc_x\",\"threshold\":0.5}", "{\"channel\":\"acc_x\",\"threshold\":0.5,\"edge\":\"Rising\"}"},
      {"{\"channel\":\"acc_x\"}", "missing field `threshold`"},
      {"[\"acc_x\", 0.5]", "{\"channel\":\"acc_x\",\"threshold\":0.5,\"edge\":\"Rising\"}"},
      {"[\"acc_x\"]", "invalid length 1, expected struct TriggerConfig with 3 elements"},
      {"{\"edge\":{\"Falling\":null},\"channel\":\"a\",\"threshold\":1}",
       "{\"channel\":\"a\",\"threshold\":1.0,\"edge\":\"Falling\"}"},
      {"{\"channel\":\"a\",\"threshold\":1,\"edge\":\"falling\"}",
       "unknown variant `falling`, expected one of `Rising`, `Falling`, `Both`"},
  });
  // Points are bare two-element arrays. An object with lat and lon is refused, and both a and b
  // are required.
  check_reads<GateConfig>({
      {"{\"a\":[45.1],\"b\":[1,2]}", "invalid length 1, expected a tuple of size 2"},
      {"{\"a\":[45.1,7.6,0.0],\"b\":[1,2]}", "trailing characters"},
      {"{\"a\":{\"lat\":45.1,\"lon\":7.6},\"b\":[1,2]}", "invalid type: map, expected a tuple of size 2"},
      {"{\"a\":[1,2]}", "missing field `b`"},
      {"[[1,2]]", "invalid length 1, expected struct GateConfig with 2 elements"},
  });
  check_reads<AliasCandidate>({
      {"{\"channel\":\"lat\"}", "{\"channel\":\"lat\",\"scale\":1.0,\"offset\":0.0}"},
      {"[]", "invalid length 0, expected struct AliasCandidate with 3 elements"},
  });
  // A missing candidates list reads as empty, but each candidate present must name its channel,
  // and one bad candidate fails the whole record.
  check_reads<AliasConfig>({
      {"{\"target\":\"gps_lat\"}", "{\"target\":\"gps_lat\",\"candidates\":[]}"},
      {"{\"candidates\":[]}", "missing field `target`"},
      {"{\"target\":\"gps_lat\",\"candidates\":[{\"channel\":\"lat\"}]}",
       "{\"target\":\"gps_lat\",\"candidates\":[{\"channel\":\"lat\",\"scale\":1.0,\"offset\":0.0}]}"},
      {"[\"t\",[{}]]", "missing field `channel`"},
  });
  check_reads<GlossaryEntry>({
      {"{\"channel\":\"a\"}", "missing field `description`"},
      {"[\"a\"]", "invalid length 1, expected struct GlossaryEntry with 2 elements"},
  });
  // Each field gets a value other than its default, so a field dropped in writing or reading would
  // break the equality below.
  LapConfig full;
  full.manual = {1.0, 2.5};
  full.trigger = TriggerConfig{"rpm", 4000, Edge::Falling};
  full.gate = GateConfig{{45.1, 7.6}, {45.2, 7.7}};
  full.min_lap_s = 30;
  EXPECT_EQ(*from_json<LapConfig>(to_json_pretty(full)), full);
}

// Gives each test an empty directory of its own and deletes it afterwards, even when an assertion
// ends the test early.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tv_json_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The seed and test name can repeat between runs, so anything left under the same path is
    // cleared before the directory is made.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

using GlossaryFile = TempDir;

TEST_F(GlossaryFile, ExportSortedImportInOrder) {
  // Entered out of order, so the expected text below shows the export sorting by channel, with `a`
  // before its longer form `ab`.
  Glossary g{{"b", "B"}, {"a", "A"}, {"ab", "AB"}};
  auto path = dir_ / "glossaire.json";
  // A hard stop, because the import further down reads this file.
  ASSERT_TRUE(export_glossary(path, g));
  EXPECT_EQ(glossary_file_text(g),
            "[\n  {\n    \"channel\": \"a\",\n    \"description\": \"A\"\n  },\n"
            "  {\n    \"channel\": \"ab\",\n    \"description\": \"AB\"\n  },\n"
            "  {\n    \"channel\": \"b\",\n    \"description\": \"B\"\n  }\n]");
  EXPECT_EQ(glossary_file_text({}), "[]");

  // Import merges: `a` is overwritten, new channels are added, and `keep` survives although the
  // file does not mention it.
  Glossary mine{{"keep", "K"}, {"a", "old"}};
  EXPECT_TRUE(import_glossary(path, mine));
  EXPECT_EQ(mine, (Glossary{{"a", "A"}, {"ab", "AB"}, {"b", "B"}, {"keep", "K"}}));

  // A later entry wins; a single object, an incomplete entry or a missing file change nothing.
  EXPECT_TRUE(apply_glossary_text(R"([{"channel":"a","description":"1"},{"channel":"a","description":"2"}])", mine));
  EXPECT_EQ(mine["a"], "2");
  // The copy shows that a refused text applies nothing at all. In the second case the entry for z
  // is complete and comes first, yet it must not appear once the next entry fails.
  Glossary before = mine;
  EXPECT_FALSE(apply_glossary_text(R"({"channel":"a","description":"x"})", mine));
  EXPECT_FALSE(apply_glossary_text(R"([{"channel":"z","description":"x"},{"channel":"a"}])", mine));
  EXPECT_FALSE(import_glossary(dir_ / "missing.json", mine));
  EXPECT_EQ(mine, before);
}

// ---- elevation replies and georeference ------------------------------------------------------

TEST(ElevationReplies, ReadRules) {
  // Every altitude must be a number: a null in the list fails the whole reply, unlike in the other
  // reply type below. An empty list is accepted, a missing one is not.
  check_reads<OpenMeteoResp>({
      {"{\"elevation\":[12.5,7],\"extra\":{\"a\":1}}", "{\"elevation\":[12.5,7.0]}"},
      {"{}", "missing field `elevation`"},
      {"{\"elevation\":null}", "invalid type: null, expected a sequence"},
      {"{\"elevation\":[1,null]}", "invalid type: null, expected f64"},
      {"{\"elevation\":[]}", "{\"elevation\":[]}"},
      {"[]", "invalid length 0, expected struct OpenMeteoResp with 1 element"},
      {"{\"elevation\":[]} x", "trailing characters"},
  });
  // In `[[]]` the outer array is the reply and the inner one its empty results; status is optional
  // and becomes null. A result may have a null or absent elevation, yet `[]` as a result is
  // refused because it gives no value for the field.
  check_reads<TopoResp>({
      {"{\"results\":[{\"elevation\":null,\"location\":{\"lat\":1}},{}]}",
       "{\"results\":[{\"elevation\":null},{\"elevation\":null}],\"status\":null}"},
      {"[[]]", "{\"results\":[],\"status\":null}"},
      {"[]", "invalid length 0, expected struct TopoResp with 2 elements"},
      {"{\"results\":[[]]}", "invalid length 0, expected struct TopoResult with 1 element"},
      {"{\"results\":[3]}", "invalid type: integer `3`, expected struct TopoResult"},
      {"{\"status\":\"OK\"}", "missing field `results`"},
  });
  // 1 selects English messages and 0 French. It must be set before the calls, since their results
  // already hold the finished text.
  UI_LANG = 1;
  auto ok = topo_altitudes(R"({"results":[{"elevation":101.5},{"elevation":null}],"status":"OK"})");
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[0], 101.5);
  // A null altitude becomes NaN instead of being dropped, so results keep the positions of the
  // points they belong to.
  EXPECT_TRUE(std::isnan((*ok)[1]));
  EXPECT_TRUE(topo_altitudes(R"({"results":[]})"));
  // A missing status is accepted, but one that is present must match exactly: lowercase `ok` is
  // treated as a failure and quoted in the message.
  EXPECT_EQ(topo_altitudes(R"({"results":[],"status":"ok"})").error(), "Elevation API: ok");
  EXPECT_EQ(open_meteo_altitudes("{}").error(), "Unreadable response: missing field `elevation` at line 1 column 2");
  UI_LANG = 0;
  EXPECT_EQ(topo_altitudes(R"({"results":[],"status":"INVALID"})").error(), "API élévation : INVALID");
}

TEST(GeoRefRecord, ReadRulesAndAxes) {
  // z_up and axes may be left out, the other seven fields may not. The last array value is an
  // 8-bit number, so both 256 and -1 are out of range.
  check_reads<GeoRef>({
      {"{\"lat\":45,\"lon\":7,\"alt\":300,\"yaw_deg\":10,\"pitch_deg\":0,\"roll_deg\":0,\"scale\":1}",
       "{\"lat\":45.0,\"lon\":7.0,\"alt\":300.0,\"yaw_deg\":10.0,\"pitch_deg\":0.0,\"roll_deg\":0.0,"
       "\"scale\":1.0,\"z_up\":false,\"axes\":0}"},
      {"{\"lat\":45,\"lon\":7,\"alt\":300,\"yaw_deg\":10,\"pitch_deg\":0,\"roll_deg\":0}", "missing field `scale`"},
      {"[1,2,3,4,5,6,7,true,256]", "invalid value: integer `256`, expected u8"},
      {"[1,2,3,4,5,6,7,true,-1]", "invalid value: integer `-1`, expected u8"},
      {"[1,2,3,4,5,6]", "invalid length 6, expected struct GeoRef with 9 elements"},
  });
  GeoRef g;
  // While axes keeps its starting value, the result follows z_up: 1 when false, 2 when true.
  EXPECT_EQ(georef_axes(g), 1);
  g.z_up = true;
  EXPECT_EQ(georef_axes(g), 2);
  g.axes = 3;
  // An explicit axes value takes precedence over z_up, which is still true here.
  EXPECT_EQ(georef_axes(g), 3);
  g.axes = 9;
  // 9 is not accepted as a choice, and the result is 1 even though z_up is true, so the fallback
  // does not go back to z_up.
  EXPECT_EQ(georef_axes(g), 1);
}

}  // namespace
}  // namespace tv

namespace tv {
namespace {

// An error raised at a record's closing brace or bracket names that brace or bracket.
TEST(JsonReader, PositionOfErrorsAtTheClose) {
  // Positions are compared in full here, so a reader that moved past the closing mark before
  // checking would fail. In the second row the closing bracket is byte 18, and in the last row
  // byte 69 is the bracket that ends rect, not the brace of the record.
  test::check_reads<WindowConfig>({
      {"{}", "missing field `title` at line 1 column 2"},
      {"[\"T\",\"SharedAuto\"]", "invalid length 2, expected struct WindowConfig with 43 elements at line 1 column 18"},
      {"{\n  \"title\": \"T\",\n  \"y_layout\": \"Lanes\"\n}", "missing field `curves` at line 4 column 1"},
      {"{\"title\":\"T\",\"y_layout\":\"SharedAuto\",\"curves\":[],\"rect\":[0.1,0.2,0.5]}",
       "invalid length 3, expected an array of length 4 at line 1 column 69"},
  });
}

}  // namespace
}  // namespace tv

/*
 * Checks map vector tiles from raw bytes to finished pixels. Small writer functions assemble
 * protocol-buffer tiles by hand; the decoder turns those, or recorded real tiles, into layers,
 * features and rings; the painter draws them on a pixel canvas; and the last tests run the whole
 * chain, with downloads answered by a script or a loopback server. Error texts depend on the
 * global UI_LANG, so tests that compare messages set it first, and those that switch to 0 put it
 * back to 1 at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/lang.h"
#include "base/number_text.h"
#include "base/zlib.h"
#include "geo/map_fetch.h"
#include "geo/scripted_http.h"
#include "geo/vectile.h"
#include "support/json_value.h"
#include "support/loopback.h"
#include "support/realdata.h"

namespace tv {
namespace {

using Bytes8 = std::vector<std::uint8_t>;
using Rings = std::vector<std::vector<std::array<float, 2>>>;

// ---- a small protocol-buffer writer for fixtures ---------------------------------------------

void put_varint(Bytes8& b, std::uint64_t v) {
  // Seven bits go out per byte, lowest first, with the top bit meaning that more follow. 300 gives
  // 0xAC (its low bits 0x2C plus 0x80), then 300 >> 7 = 2. Zero skips the loop and still writes
  // one byte.
  while (v >= 0x80) {
    b.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  b.push_back(static_cast<std::uint8_t>(v));
}
// The field number sits above three wire-type bits, so field 3 with wire type 2 becomes 3 << 3 | 2
// = 26. The wire type is not masked: a value above 7 would spill into the field number.
void put_key(Bytes8& b, std::uint64_t field, std::uint32_t wire) { put_varint(b, field << 3 | wire); }
void put_bytes_field(Bytes8& b, std::uint64_t field, const Bytes8& payload) {
  // Wire type 2 puts the byte length before the payload. That is why nested messages are first
  // built in a buffer of their own: their size must be known before they are appended.
  put_key(b, field, 2);
  put_varint(b, payload.size());
  b.insert(b.end(), payload.begin(), payload.end());
}
void put_text_field(Bytes8& b, std::uint64_t field, const std::string& s) {
  put_bytes_field(b, field, Bytes8(s.begin(), s.end()));
}
Bytes8 packed(const std::vector<std::uint64_t>& v) {
  // The values follow each other with no key between them. The enclosing field's byte length tells
  // a reader where the list stops, so the result has to go through put_bytes_field.
  Bytes8 b;
  for (auto x : v) put_varint(b, x);
  return b;
}
// Zigzag keeps small negative numbers short: 25 → 50, −1 → 1, −64 → 127. n >> 63 is all ones for a
// negative n and flips the doubled bits; doubling as unsigned keeps INT64_MAX and INT64_MIN free
// of signed overflow.
std::uint64_t zz(std::int64_t n) { return (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63); }

// tags alternates an index into the layer's keys with an index into its values. geometry holds the
// raw command numbers, with deltas already zigzag-coded by the caller. Type 3 is a polygon and 2 a
// line.
struct FeatureSpec {
  std::vector<std::uint64_t> tags;
  int type = 3;
  std::vector<std::uint64_t> geometry;
};
// A layer with string values only.
Bytes8 layer_bytes(const std::string& name, const std::vector<FeatureSpec>& features,
                   const std::vector<std::string>& keys, const std::vector<std::string>& values,
                   std::optional<std::uint32_t> extent = std::nullopt) {
  // Nothing here checks that tag indices fit the keys and values, so a test can write odd or
  // damaged features. Since a message is just its fields in a row, a caller may also append more
  // fields to the returned bytes.
  Bytes8 l;
  put_text_field(l, 1, name);
  for (const auto& f : features) {
    Bytes8 fb;
    put_bytes_field(fb, 2, packed(f.tags));
    put_key(fb, 3, 0);
    put_varint(fb, static_cast<std::uint64_t>(f.type));
    put_bytes_field(fb, 4, packed(f.geometry));
    put_bytes_field(l, 2, fb);
  }
  for (const auto& k : keys) put_text_field(l, 3, k);
  for (const auto& v : values) {
    // A value is a message of its own, with the string in its field 1, so it needs a second level
    // of wrapping before it goes into the layer.
    Bytes8 vb;
    put_text_field(vb, 1, v);
    put_bytes_field(l, 4, vb);
  }
  // Without an extent no field is written at all, and the decoder then falls back to 4096.
  if (extent) {
    put_key(l, 5, 0);
    put_varint(l, *extent);
  }
  return l;
}
Bytes8 tile_of(const std::vector<Bytes8>& layers) {
  Bytes8 t;
  for (const auto& l : layers) put_bytes_field(t, 3, l);
  return t;
}

// A closed square polygon's commands in tile units: MoveTo, 3 LineTo, ClosePath.
std::vector<std::uint64_t> square(std::int64_t x, std::int64_t y, std::int64_t side) {
  // A command is count << 3 | id: 9 is one MoveTo, 26 three LineTo, 15 ClosePath. Each pair is
  // relative to the previous point, so square(0, 0, 100) visits (0,0), (100,0), (100,100),
  // (0,100), and ClosePath supplies the last edge.
  return {9, zz(x), zz(y), 26, zz(side), 0, 0, zz(side), zz(-side), 0, 15};
}

Bytes8 read_all(const std::filesystem::path& p) {
  // A file that cannot be opened yields an empty vector rather than an error, and an empty body
  // decodes as a tile without layers. A missing file therefore shows up later, as a wrong layer
  // count.
  std::ifstream f(p, std::ios::binary);
  return Bytes8((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// ---- protocol buffers ------------------------------------------------------------------------

TEST(ProtoReader, VarintsFieldsAndSkips) {
  UI_LANG = 1;
  struct VarintCase {
    Bytes8 in;
    std::optional<std::uint64_t> value;
    std::string error;
  };
  // Nine bytes carry 63 bits, so only the lowest bit of the tenth still fits: 0x01 and 0x7F there
  // both give UINT64_MAX, the surplus bits being dropped. A tenth byte that still announces
  // another one is too long, whereas running out of input is a truncation.
  const std::vector<VarintCase> cases = {
      {{0xAC, 0x02}, 300, ""},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, UINT64_MAX, ""},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, UINT64_MAX, ""},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt, "varint too long"},
      {{0xFF, 0xFF}, std::nullopt, "truncated varint"},
      {{}, std::nullopt, "truncated varint"},
  };
  for (const auto& c : cases) {
    ProtoReader r(c.in);
    auto v = read_varint(r);
    if (c.value) {
      ASSERT_TRUE(v) << v.error();
      EXPECT_EQ(*v, *c.value);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error(), c.error);
    }
  }

  // The first byte is read as a length of 100, but only ten bytes follow it.
  Bytes8 field{100};
  field.resize(11);
  ProtoReader fr(field);
  EXPECT_EQ(mvt_read_field(fr).error(), "truncated field");

  Bytes8 huge{0x00};  // one byte consumed, then a length of 2^64 − 1
  put_varint(huge, UINT64_MAX);
  ProtoReader hr(huge);
  // Adding this length to a position would wrap a 64-bit sum round to a small number and look as
  // if it fitted, so it has to be refused with its own message.
  hr.pos = 1;
  EXPECT_EQ(mvt_read_field(hr).error(), "invalid length");

  Bytes8 four{1, 2, 3, 4};
  ProtoReader sr(four);
  EXPECT_EQ(mvt_skip_field(sr, 3).error(), "wire type inconnu : 3");
  // Wire type 1 takes eight bytes and only four are there. Wire type 5 below takes exactly four,
  // so a fresh reader ends precisely at the end.
  EXPECT_EQ(mvt_skip_field(sr, 1).error(), "overflow");
  ProtoReader sr5(four);
  EXPECT_TRUE(mvt_skip_field(sr5, 5));
  EXPECT_TRUE(sr5.at_end());

  UI_LANG = 0;
  ProtoReader tr_(field);
  EXPECT_EQ(mvt_read_field(tr_).error(), "champ tronqué");
  // This message reads the same in both languages, unlike the truncated field above.
  EXPECT_EQ(mvt_skip_field(sr, 3).error(), "wire type inconnu : 3");
  UI_LANG = 1;
}

TEST(MvtDecode, GeometryCommands) {
  // 50 and 34 decode to the start (25, 17); 10 is one LineTo, whose deltas 0 and 20 mean 0 and
  // +10. ClosePath does not repeat the first point in the ring.
  EXPECT_EQ(decode_mvt_geometry(std::vector<std::uint64_t>{9, 50, 34, 10, 0, 20, 15}),
            (Rings{{{25, 17}, {25, 27}}}));
  // A LineTo with one parameter: the ring under construction is dropped.
  EXPECT_TRUE(decode_mvt_geometry(std::vector<std::uint64_t>{9, 50, 34, 10, 0}).empty());
  // The cursor carries over to the next MoveTo; rings completed before damage are kept.
  EXPECT_EQ(decode_mvt_geometry(std::vector<std::uint64_t>{9, 2, 2, 10, 2, 0, 9, 2, 2, 18, 2}),
            (Rings{{{1, 1}, {2, 1}}}));
  // 17 is a MoveTo with a count of 2. Each of its points opens a new ring, which is how
  // multi-points come out as one ring per point.
  EXPECT_EQ(decode_mvt_geometry(std::vector<std::uint64_t>{17, 2, 2, 2, 2}), (Rings{{{1, 1}}, {{2, 2}}}));
  // An unknown command ends the geometry, keeping the current ring.
  EXPECT_EQ(decode_mvt_geometry(std::vector<std::uint64_t>{9, 2, 2, 3, 10, 2, 2}), (Rings{{{1, 1}}}));
  // A huge count is bounded by the parameters there are (and its ring, short of them, dropped).
  EXPECT_TRUE(decode_mvt_geometry(std::vector<std::uint64_t>{4294967289, 10, 10}).empty());
  // Deltas that would overflow a 64-bit cursor wrap instead.
  auto wrap = decode_mvt_geometry(std::vector<std::uint64_t>{17, zz(INT64_MAX), 0, zz(INT64_MAX), 0});
  // Two steps of INT64_MAX add up to −2 in wrapped 64-bit arithmetic, while a signed addition
  // would be undefined behaviour. The cast to float then still has a finite number to work on.
  ASSERT_EQ(wrap.size(), 2u);
  EXPECT_TRUE(std::isfinite(wrap[1][0][0]));
}

TEST(MvtDecode, LayersValuesAndErrors) {
  UI_LANG = 1;
  EXPECT_TRUE(decode_mvt_tile({})->empty());

  // Values of every kind; the last recognised field wins.
  auto value = [](std::function<void(Bytes8&)> fill) {
    Bytes8 v;
    fill(v);
    return v;
  };
  std::vector<Bytes8> values = {
      value([](Bytes8& v) {
        // The value carries a string and then a boolean. The later field replaces the earlier, so
        // the expected text is "true" and not "a".
        put_text_field(v, 1, "a");
        put_key(v, 7, 0);
        put_varint(v, 1);
      }),
      value([](Bytes8& v) {
        put_key(v, 2, 5);
        // Fixed-width numbers are little-endian on the wire. Copying the float's memory as it
        // stands relies on the host having the same byte order, as does the double below.
        const float f = 1.5f;
        const auto* p = reinterpret_cast<const std::uint8_t*>(&f);
        v.insert(v.end(), p, p + 4);
      }),
      value([](Bytes8& v) {
        put_key(v, 3, 1);
        const double d = 3.0;
        const auto* p = reinterpret_cast<const std::uint8_t*>(&d);
        v.insert(v.end(), p, p + 8);
      }),
      value([](Bytes8& v) {
        // Field 4 is signed and field 5 unsigned. The same 64 one-bits therefore read back as −1
        // here and as 18446744073709551615 in the next value.
        put_key(v, 4, 0);
        put_varint(v, static_cast<std::uint64_t>(std::int64_t{-1}));
      }),
      value([](Bytes8& v) {
        put_key(v, 5, 0);
        put_varint(v, UINT64_MAX);
      }),
      value([](Bytes8& v) {
        put_key(v, 6, 0);
        put_varint(v, zz(-87948));
      }),
      value([](Bytes8& v) {
        put_key(v, 7, 0);
        put_varint(v, 0);
      }),
      value([](Bytes8& v) {
        // A value with no known field must still take its place in the list as an empty string. If
        // it were dropped, later tag indices would point at the wrong values.
        put_key(v, 9, 0);
        put_varint(v, 5);
      }),  // unknown field only
      value([](Bytes8& v) { put_text_field(v, 1, "caf\xC3"); }),    // broken UTF-8
  };
  Bytes8 layer;
  put_text_field(layer, 1, "roads");
  put_key(layer, 15, 0);
  put_varint(layer, 2);  // version, skipped
  for (const auto& v : values) put_bytes_field(layer, 4, v);
  auto layers = decode_mvt_tile(tile_of({layer}));
  ASSERT_TRUE(layers) << layers.error();
  ASSERT_EQ(layers->size(), 1u);
  EXPECT_EQ((*layers)[0].name, "roads");
  EXPECT_EQ((*layers)[0].extent, 4096u);
  // Numbers print in their shortest form, so the double 3.0 becomes "3". The lone byte C3 is
  // replaced by U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ((*layers)[0].values,
            (std::vector<std::string>{"true", "1.5", "3", "-1", "18446744073709551615", "-87948",
                                      "false", "", "caf\xEF\xBF\xBD"}));

  // A float with fewer than four bytes left in its value.
  Bytes8 short_float;
  put_key(short_float, 2, 5);
  short_float.push_back(0);
  Bytes8 bad_layer;
  // The damage sits in a value inside a layer inside a tile, and its error comes out through both
  // levels unchanged.
  put_bytes_field(bad_layer, 4, short_float);
  EXPECT_EQ(decode_mvt_tile(tile_of({bad_layer})).error(), "overflow");

  // Wire type 3 anywhere ends the whole tile.
  Bytes8 wire3;
  put_key(wire3, 7, 3);
  EXPECT_EQ(decode_mvt_tile(wire3).error(), "wire type inconnu : 3");
  Bytes8 nested;
  put_bytes_field(nested, 3, wire3);
  EXPECT_EQ(decode_mvt_tile(nested).error(), "wire type inconnu : 3");

  // Tags in pairs (odd last dropped), geometry type, extent (low 32 bits, last wins).
  Bytes8 l2 = layer_bytes("b", {{{0, 1, 2}, 3, {9, 50, 34, 10, 0, 20, 15}}}, {"class"}, {"x", "y"}, 512);
  put_key(l2, 5, 0);
  put_varint(l2, (std::uint64_t{1} << 32) | 1024);
  auto t2 = decode_mvt_tile(tile_of({l2}));
  ASSERT_TRUE(t2) << t2.error();
  const auto& f = (*t2)[0].features.at(0);
  // Of the tags 0, 1, 2 only the pair (0, 1) remains. It means key 0, "class", with value 1, "y",
  // which is the class looked up below.
  EXPECT_EQ(f.tags, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}}));
  EXPECT_EQ(f.geom_type, 3);
  EXPECT_EQ(f.rings, (Rings{{{25, 17}, {25, 27}}}));
  EXPECT_EQ((*t2)[0].extent, 1024u);
  EXPECT_EQ(mvt_feature_class((*t2)[0], f), "y");
}

// ---- real tiles ------------------------------------------------------------------------------

std::filesystem::path mvt_dir() { return test::realdata_dir("mvt"); }

std::string expected_value_text(const test::JsonValue& v) {
  const auto* o = v.object();
  if (!o || o->empty()) return "";
  // Taking the last entry mirrors the decoder's rule that the last field wins. For float_value the
  // cast matters: the shortest text of a float such as 0.1f is "0.1", but widened to double it
  // needs 0.10000000149011612.
  const auto& [kind, val] = o->back();
  if (kind == "string_value") return *val.string();
  if (kind == "bool_value") return *val.boolean() ? "true" : "false";
  if (kind == "float_value") return shortest_decimal_text(static_cast<float>(*val.number()));
  if (kind == "double_value") return shortest_decimal_text(*val.number());
  return fmt::format("{}", static_cast<std::int64_t>(*val.number()));
}

TEST(MvtDecode, EveryFixtureMatchesItsExpectedContent) {
  TV_REQUIRE_REALDATA();
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(mvt_dir() / "fixtures")) {
    const std::string name = entry.path().filename().string();
    // The length test must come first because substr throws when its start lies past the end of
    // the name. What passes is exactly three characters plus "-tile.mvt", and those three also
    // select the JSON file.
    if (name.size() < 12 || name.substr(3) != "-tile.mvt") continue;
    SCOPED_TRACE(name);
    const Bytes8 body = read_all(entry.path());
    auto layers = decode_mvt_tile(body);
    ASSERT_TRUE(layers) << layers.error();
    std::ifstream jf(mvt_dir() / "fixtures" / (name.substr(0, 3) + "-tile.json"));
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::string json((std::istreambuf_iterator<char>(jf)), std::istreambuf_iterator<char>());
    auto doc = test::parse_json_value(json);
    ASSERT_TRUE(doc);
    const test::JsonValue* jl = doc->get("layers");
    const std::size_t n = jl ? jl->array()->size() : 0;
    ASSERT_EQ(layers->size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& want = (*jl->array())[i];
      const MvtLayer& got = (*layers)[i];
      EXPECT_EQ(got.name, want.get("name") ? *want.get("name")->string() : "");
      EXPECT_EQ(got.extent, want.get("extent") ? static_cast<std::uint32_t>(*want.get("extent")->number()) : 4096u);
      std::vector<std::string> keys, values;
      for (const auto& k : *want.get("keys")->array()) keys.push_back(*k.string());
      for (const auto& v : *want.get("values")->array()) values.push_back(expected_value_text(v));
      EXPECT_EQ(got.keys, keys);
      EXPECT_EQ(got.values, values);
      const auto& wf = *want.get("features")->array();
      ASSERT_EQ(got.features.size(), wf.size());
      for (std::size_t k = 0; k < wf.size(); ++k) {
        std::vector<std::uint64_t> geom, tags;
        for (const auto& g : *wf[k].get("geometry")->array()) geom.push_back(static_cast<std::uint64_t>(*g.number()));
        for (const auto& t : *wf[k].get("tags")->array()) tags.push_back(static_cast<std::uint64_t>(*t.number()));
        // The expected rings come from the same geometry decoder, so this shows only that the
        // right command numbers were read from the tile. What the commands mean is checked by hand
        // in GeometryCommands.
        EXPECT_EQ(got.features[k].rings, decode_mvt_geometry(geom));
        ASSERT_EQ(got.features[k].tags.size(), tags.size() / 2);
        for (std::size_t t = 0; t + 1 < tags.size(); t += 2)
          EXPECT_EQ(got.features[k].tags[t / 2], (std::pair<std::uint32_t, std::uint32_t>(tags[t], tags[t + 1])));
        const auto* type = wf[k].get("type");
        EXPECT_EQ(got.features[k].geom_type, type ? static_cast<int>(*type->number()) : 0);
      }
    }
    ++checked;
  }
  // Without a minimum count, a folder with no matching names would pass without checking anything.
  EXPECT_GE(checked, 27);
}

TEST(MvtDecode, RealStreetTiles) {
  TV_REQUIRE_REALDATA();
  // Totals catch lost layers or features, and the first point catches wrong delta decoding.
  // Coordinates may be negative, such as −64, because shapes can run past the edge of their tile.
  struct Case {
    const char* file;
    std::size_t layers;
    std::size_t features;
    const char* first_layer;
    std::size_t first_rings;
    std::array<float, 2> first_point;
  };
  const Case cases[] = {
      {"14-8801-5371.vector.pbf", 20, 2759, "landuse", 2, {-64, 1077}},
      {"norway-12-2170-1069.mvt", 5, 262, "water", 4, {-128, 2297}},
      {"norway-12-2172-1068.mvt", 8, 898, "landuse", 1, {2057, 595}},
      {"norway-12-2167-1070.mvt", 2, 3, "water", 5, {3859, 4224}},
      {"multi-polygon.pbf", 1, 1, "geojson", 2, {2059, 2048}},
      {"polygon-with-inner.pbf", 1, 1, "geojson", 2, {2071, 2071}},
      {"multi-line.pbf", 1, 1, "geojson", 2, {2059, 2025}},
      {"multi-point.pbf", 1, 1, "geojson", 2, {2059, 2025}},
      {"stacked-multipolygon.pbf", 1, 1, "geojson", 2, {2071, 2071}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto layers = decode_mvt_tile(read_all(mvt_dir() / c.file));
    ASSERT_TRUE(layers) << layers.error();
    ASSERT_EQ(layers->size(), c.layers);
    std::size_t features = 0;
    for (const auto& l : *layers) features += l.features.size();
    EXPECT_EQ(features, c.features);
    const MvtLayer& first = layers->front();
    EXPECT_EQ(first.name, c.first_layer);
    ASSERT_FALSE(first.features.empty());
    ASSERT_EQ(first.features[0].rings.size(), c.first_rings);
    ASSERT_FALSE(first.features[0].rings[0].empty());
    EXPECT_EQ(first.features[0].rings[0][0], c.first_point);
  }
}

// ---- painting --------------------------------------------------------------------------------

TEST(MvtPaint, FillRule) {
  RgbaCanvas c(32, 32);
  const Rgb red{255, 0, 0};
  // A triangle whose right-most crossing on row 5 is x = 10.2 paints column 10 there.
  fill_polygon_rings(c, {{{0, 0}, {10.2f, 5.5f}, {0, 11}}}, red);
  // Row 5 is sampled at its centre, y = 5.5, which is exactly the triangle's tip. Column 10 covers
  // x from 10 to 11 and is painted although the shape reaches only 10.2.
  EXPECT_EQ(c.at(10, 5), red);
  EXPECT_EQ(c.at(11, 5), kMapBackground);
  EXPECT_EQ(c.at(0, 5), red);
  // A courtyard stays unpainted (even-odd over both rings).
  RgbaCanvas d(32, 32);
  fill_polygon_rings(d, {{{2, 2}, {30, 2}, {30, 30}, {2, 30}}, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}}, red);
  EXPECT_EQ(d.at(5, 5), red);
  EXPECT_EQ(d.at(15, 15), kMapBackground);
  EXPECT_EQ(d.at(25, 25), red);
  // Four bytes per pixel, row by row: the offset 3 picks the alpha of pixel (15, 15), which must
  // be opaque even where nothing was painted.
  EXPECT_EQ(d.rgba[(15 * 32 + 15) * 4 + 3], 255);
  // Coordinates far outside the canvas are clamped before they become integers.
  RgbaCanvas e(8, 8);
  fill_polygon_rings(e, {{{-1e30f, -1e30f}, {1e30f, -1e30f}, {1e30f, 1e30f}, {-1e30f, 1e30f}}}, red);
  EXPECT_EQ(e.at(0, 0), red);
  EXPECT_EQ(e.at(7, 7), red);
  // NaN corners must paint nothing. The different colour makes that visible, since the red of the
  // previous fill has to survive.
  fill_polygon_rings(e, {{{NAN, NAN}, {NAN, NAN}, {NAN, NAN}}}, Rgb{1, 2, 3});
  EXPECT_EQ(e.at(3, 3), red);
}

TEST(MvtPaint, StrokesAndWidths) {
  const Rgb ink{0, 0, 0};
  RgbaCanvas a(16, 16);
  stroke_polyline(a, {{8, 8}}, ink, 2.5f);  // one point, narrow: nothing
  EXPECT_EQ(a.at(8, 8), kMapBackground);
  stroke_polyline(a, {{8, 8}}, ink, 4.0f);  // wide: one octagon
  EXPECT_EQ(a.at(8, 8), ink);
  EXPECT_EQ(a.at(13, 8), kMapBackground);
  RgbaCanvas b(16, 16);
  stroke_polyline(b, {{2, 8}, {14, 8}}, ink, 1.2f);
  // A 1.2-pixel line along y = 8 covers 7.4 to 8.6, which includes the centres of rows 7 and 8 at
  // 7.5 and 8.5, so both are inked.
  EXPECT_EQ(b.at(7, 7), ink);
  EXPECT_EQ(b.at(7, 8), ink);
  EXPECT_EQ(b.at(7, 5), kMapBackground);

  // The width is the first number divided by the second, 9 / 1.689 = 5.33, held between 1.2 and
  // 48: 1.6 / 1.689 = 0.95 is raised to 1.2, and 9 / 0.01 = 900 is cut to 48.
  EXPECT_NEAR(line_width_px(9, 1.689), 5.33, 0.01);
  EXPECT_NEAR(line_width_px(9, 1.689) + 2.4f, 7.73, 0.01);
  EXPECT_FLOAT_EQ(line_width_px(1.6, 1.689), 1.2f);
  EXPECT_FLOAT_EQ(line_width_px(9, 0.01), 48.0f);

  ASSERT_NE(road_style("motorway_link"), nullptr);
  EXPECT_EQ(road_style("motorway_link")->casing, (Rgb{201, 145, 68}));
  // A known class may have no casing, while an unlisted class has no style at all and gives a null
  // pointer, so a caller must test the pointer before reading from it.
  EXPECT_FALSE(road_style("footway")->casing);
  EXPECT_EQ(road_style("bus_guideway"), nullptr);
  EXPECT_EQ(landcover_colour("farmland"), (Rgb{206, 229, 192}));
  EXPECT_FALSE(landuse_colour("farmland"));
  EXPECT_EQ(landuse_colour("cemetery"), (Rgb{201, 219, 194}));
}

TEST(MvtPaint, StyleOrderAndClasses) {
  // One tile at the image zoom covering a 256-pixel canvas (extent 256: one unit per pixel).
  const auto tile = tile_of({
      layer_bytes("landuse", {{{0, 0}, 3, square(0, 0, 100)}, {{0, 1}, 3, square(100, 0, 100)}},
                  {"class"}, {"farmland", "residential"}, 256),
      layer_bytes("landcover", {{{0, 0}, 3, square(0, 100, 100)}}, {"class"}, {"wood"}, 256),
      layer_bytes("water", {{{}, 3, square(100, 100, 50)}}, {}, {}, 256),
      layer_bytes("building", {{{}, 3, square(200, 200, 40)}}, {}, {}, 256),
      layer_bytes("transportation",
                  {{{0, 0}, 2, {9, zz(0), zz(240), 10, zz(255), 0}},
                   {{0, 1}, 2, {9, zz(0), zz(180), 10, zz(255), 0}}},
                  {"class"}, {"motorway", "bus_guideway"}, 256),
  });
  auto layers = decode_mvt_tile(tile);
  ASSERT_TRUE(layers) << layers.error();
  std::vector<MvtTile> tiles{MvtTile{3, 5, std::move(*layers)}};
  RgbaCanvas c(256, 256);
  paint_vector_map(tiles, CanvasPlacement{3, 5, 10, 10, 256}, c, 1.0);
  EXPECT_EQ(c.at(50, 50), kMapBackground);                     // farmland is not a land use
  EXPECT_EQ(c.at(150, 50), (Rgb{227, 223, 215}));              // residential
  EXPECT_EQ(c.at(50, 150), (Rgb{173, 209, 162}));              // wood
  // Water and buildings carry no tags here: their layer alone decides the colour.
  EXPECT_EQ(c.at(125, 125), kWaterColour);
  EXPECT_EQ(c.at(220, 220), kBuildingFill);
  // Column 200 is the building's left edge, where the outline lies over the fill seen further in
  // at (220, 220).
  EXPECT_EQ(c.at(200, 220), kBuildingOutline);
  EXPECT_EQ(c.at(100, 240), (Rgb{247, 192, 107}));             // motorway fill, 9 px
  // The fill reaches 4.5 pixels either side of y = 240. Row 245 has its centre 5.5 away, so it
  // shows only the casing, which is 2.4 wider in all and reaches 5.7.
  EXPECT_EQ(c.at(100, 245), (Rgb{201, 145, 68}));              // its casing
  EXPECT_EQ(c.at(100, 180), kMapBackground);                   // unlisted class

  // The same tile one zoom level up lands at twice the scale, shifted by the image origin.
  RgbaCanvas z(256, 256);
  // At zoom 11 the tile (3, 5) starts at (6, 10) and is two tiles wide. With the image starting at
  // (7, 10), pixel (100, 100) is tile unit ((100 + 256) / 2, 50) = (178, 50), inside the
  // residential square.
  paint_vector_map(tiles, CanvasPlacement{7, 10, 11, 10, 256}, z, 1.0);
  EXPECT_EQ(z.at(100, 100), (Rgb{227, 223, 215}));  // tile (3,5) → pixels (−256..256) at 2×
  EXPECT_EQ(z.at(10, 10), (Rgb{227, 223, 215}));
}

// ---- downloading -----------------------------------------------------------------------------

MapFetchContext context_with(std::shared_ptr<FakeHttpClient> http) {
  MapFetchContext ctx;
  ctx.http = std::move(http);
  // The trailing slash is deliberate: the request URLs expected below have a single slash before
  // "tiles".
  ctx.services.maptiler = "http://127.0.0.1:9/";
  return ctx;
}

TEST(VectorImagery, TilesFetchedAndMessages) {
  TV_REQUIRE_REALDATA();
  UI_LANG = 1;
  const Bytes8 real = read_all(mvt_dir() / "14-8801-5371.vector.pbf");
  const std::string body(real.begin(), real.end());
  auto http = test::scripted_http([&](const std::string& url) -> Result<HttpResponse> {
    if (url.find("/14/8801/5371.pbf") != std::string::npos) return test::reply(200, body);
    return test::reply(404);
  });
  auto ctx = context_with(http);
  // The 3 × 3 block starts at (8800, 5370), which puts the one tile that has data in the middle. A
  // 404 counts as an empty tile, not a failure. The key's outer spaces are trimmed before it is
  // percent-encoded.
  auto px = render_vector_tiles(ctx, 8800, 5370, 14, 3, 256, "  k&y/1 ", 4.0);
  ASSERT_TRUE(px) << px.error();
  ASSERT_EQ(px->size(), 768u * 768 * 4);
  const auto seen = http->requests();
  ASSERT_EQ(seen.size(), 9u);
  // Tiles are requested row by row, with x moving fastest.
  EXPECT_EQ(seen[0].url, "http://127.0.0.1:9/tiles/v3/14/8800/5370.pbf?key=k%26y%2F1");
  EXPECT_EQ(seen[1].url, "http://127.0.0.1:9/tiles/v3/14/8801/5370.pbf?key=k%26y%2F1");
  EXPECT_EQ(test::header_of(seen[0], "User-Agent"), "Brelix-Viewer/1.0 (3D view)");
  // Buildings of the middle tile are drawn; the missing tiles keep the background.
  std::size_t building = 0, corner_background = 0;
  for (std::size_t y = 0; y < 768; ++y)
    for (std::size_t x = 0; x < 768; ++x) {
      const std::uint8_t* p = &(*px)[(y * 768 + x) * 4];
      const Rgb c{p[0], p[1], p[2]};
      if (x >= 256 && x < 512 && y >= 256 && y < 512 && c == kBuildingFill) ++building;
      if (x < 256 && y < 256 && c == kMapBackground) ++corner_background;
    }
  EXPECT_GT(building, 100u);
  EXPECT_EQ(corner_background, 256u * 256);

  // Above zoom 14 one vector tile covers several raster tiles: zoom 16 from x0 34000 asks for
  // column 8500 only.
  auto http16 = test::scripted_http([](const std::string&) { return test::reply(200); });
  // Two zoom levels above 14 means dividing by four: columns 34000 to 34002 all give 8500 and rows
  // 23000 to 23002 all give 5750, so nine raster tiles share one request.
  ASSERT_TRUE(render_vector_tiles(context_with(http16), 34000, 23000, 16, 3, 256, "k", 1.0));
  ASSERT_EQ(http16->requests().size(), 1u);
  EXPECT_NE(http16->requests()[0].url.find("/tiles/v3/14/8500/5750.pbf"), std::string::npos);

  struct Case {
    std::function<Result<HttpResponse>(int)> answer;  // by request number
    std::string key;
    std::string message;
    std::size_t requests;
  };
  const std::string gz = [] {
    Bytes8 g = read_all(mvt_dir() / "14-9384-9577.mvt.gz");
    return std::string(g.begin(), g.end());
  }();
  // A blank key is refused before any request, and 401 or 403 stops at once, even after a tile
  // that succeeded. Other failures go through all nine tiles before one message is reported. The
  // byte 3B is 7 << 3 | 3, so it triggers the wire type 3 error. The key is masked both as typed
  // and percent-encoded.
  const std::vector<Case> cases = {
      {[](int) { return test::reply(200); }, " \t", "MapTiler key required (Tools ▸ MapTiler key…)", 0},
      {[&](int i) { return i == 0 ? test::reply(200, body) : test::reply(403); }, "k",
       "HTTP 403 — invalid MapTiler key?", 2},
      {[](int) { return test::reply(401); }, "k", "HTTP 401 — invalid MapTiler key?", 1},
      {[&](int) { return test::reply(200, gz); }, "k",
       "MVT decoding: gzip-compressed tile not decoded by the transport", 9},
      {[](int) { return test::reply(200, std::string("\x3B", 1)); }, "k", "MVT decoding: wire type inconnu : 3", 9},
      {[](int) { return test::reply(500); }, "k", "tuile vectorielle : HTTP 500", 9},
      {[](int) -> Result<HttpResponse> { return fail("Network: timeout for ?key=sec%2Fret and sec/ret"); },
       "sec/ret", "network: timeout for ?key=*** and ***", 9},
      // A short key is masked where it follows "key=" only, and a key of "***" does not loop.
      {[](int) -> Result<HttpResponse> { return fail("Network: refused k at /v3?key=k"); }, "k",
       "network: refused k at /v3?key=***", 9},
      {[](int) -> Result<HttpResponse> { return fail("Network: refused /v3?key=***"); }, "***",
       "network: refused /v3?key=***", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    int n = 0;
    auto h = test::scripted_http([&](const std::string&) { return c.answer(n++); });
    auto r = render_vector_tiles(context_with(h), 8800, 5370, 14, 3, 256, c.key, 4.0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
    EXPECT_EQ(h->requests().size(), c.requests);
  }
  // Every tile outside the world: nothing to fetch.
  auto none = test::scripted_http([](const std::string&) { return test::reply(200); });
  EXPECT_EQ(render_vector_tiles(context_with(none), -10, -10, 14, 3, 256, "k", 4.0).error(), "no vector tile");
  UI_LANG = 0;
  // The same tiles outside the world with an empty key give the key message instead, so the key is
  // checked before the tiles.
  EXPECT_EQ(render_vector_tiles(context_with(none), -10, -10, 14, 3, 256, "", 4.0).error(),
            "clé MapTiler requise (Outils ▸ Clé MapTiler…)");
  UI_LANG = 1;
}

// Tiles usually travel gzip-encoded: the real client undoes the Content-Encoding before the
// decoder sees the body.
TEST(VectorImagery, GzipEncodedTileThroughTheClient) {
  TV_REQUIRE_REALDATA();
  const Bytes8 raw = read_all(mvt_dir() / "14-8801-5371.vector.pbf");
  const Bytes8 gz = gzip_deflate(raw);
  test::LoopbackServer srv;
  std::string agent;
  srv.server().Get(R"(/tiles/v3/14/(\d+)/(\d+)\.pbf)", [&](const httplib::Request& req, httplib::Response& res) {
    agent = req.get_header_value("User-Agent");
    if (req.matches[1] != "8801" || req.matches[2] != "5371") {
      // A 204 leaves a tile empty without making the rendering fail, so the one tile with data is
      // enough.
      res.status = 204;
      return;
    }
    // This header is what makes the client unpack the body. Without it the decoder would receive
    // gzip bytes and report them as an error, as in the test above.
    res.set_header("Content-Encoding", "gzip");
    res.set_content(std::string(gz.begin(), gz.end()), "application/x-protobuf");
  });
  srv.start();
  WebSettings web;
  web.maptiler_url = srv.base();
  auto px = render_vector_tiles(map_fetch_context(web, make_curl_client()), 8800, 5370, 14, 3, 256, "k", 4.0);
  ASSERT_TRUE(px) << px.error();
  std::size_t building = 0;
  for (std::size_t i = 0; i < px->size(); i += 4)
    if (Rgb{(*px)[i], (*px)[i + 1], (*px)[i + 2]} == kBuildingFill) ++building;
  EXPECT_GT(building, 100u);
  EXPECT_EQ(agent, "Brelix-Viewer/1.0 (3D view)");
}

}  // namespace
}  // namespace tv

/*
 * Checks the BRX container from both ends: images built by the writer are compared with exact
 * metadata text and blob bytes, and hand-made images, sound or broken in one place, are given to
 * the reader. For the latter, meta_json and chan_json produce the metadata, make_image compresses
 * the raw blobs, and assemble puts header, metadata and blobs together at known offsets. Round
 * trips through a temporary file then join both ends. Messages are compared word for word, so the
 * fixture sets the global UI_LANG before each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/file.h"
#include "base/lang.h"
#include "base/zlib.h"
#include "data/brx.h"
#include "support/byte_fixture.h"

namespace tv {
namespace {

using test::ByteVec;
using test::put_le;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class Brx : public ::testing::Test {
 protected:
  // UI_LANG is global and is not restored afterwards. ReaderMessages ends with it at 0, so the
  // tests rely on this reset to get English messages whatever ran before.
  void SetUp() override { UI_LANG = 1; }
};

ByteVec bytes_of(const std::string& s) { return ByteVec(s.begin(), s.end()); }

// Keeps the uncompressed length beside the stream because the blob header stores both sizes.
struct ZBlob {
  ByteVec z;
  std::size_t raw = 0;
};
ZBlob zblob(const ByteVec& raw) { return {zlib_deflate(raw), raw.size()}; }

// A file image from a metadata text and compressed blobs.
ByteVec assemble(const std::string& meta, const std::vector<ZBlob>& blobs) {
  // The header is 16 bytes: the magic at 0, the format version at 4, the compressed metadata size
  // at 8 and its raw size at 12. The metadata stream follows at 16. Writing at the current end
  // makes the buffer grow, so the fields must be put in this order.
  ByteVec out = bytes_of("BRX1");
  const auto z = zlib_deflate(bytes_of(meta));
  put_le<std::uint32_t>(out, 4, 1);
  put_le<std::uint32_t>(out, 8, static_cast<std::uint32_t>(z.size()));
  put_le<std::uint32_t>(out, 12, static_cast<std::uint32_t>(meta.size()));
  out.insert(out.end(), z.begin(), z.end());
  // The blob count comes right after the metadata, at 16 + c for a compressed size c, which puts
  // the first blob header at 20 + c. The tests compute their offsets from this.
  put_le<std::uint32_t>(out, out.size(), static_cast<std::uint32_t>(blobs.size()));
  for (const auto& b : blobs) {
    const std::size_t at = out.size();
    // A blob has an 8-byte header, compressed size then raw size, followed by its stream.
    put_le<std::uint32_t>(out, at, static_cast<std::uint32_t>(b.z.size()));
    put_le<std::uint32_t>(out, at + 4, static_cast<std::uint32_t>(b.raw));
    out.insert(out.end(), b.z.begin(), b.z.end());
  }
  return out;
}

// The same from raw blobs, compressed as the writer does.
ByteVec make_image(const std::string& meta, const std::vector<ByteVec>& blobs) {
  std::vector<ZBlob> z;
  for (const auto& b : blobs) z.push_back(zblob(b));
  return assemble(meta, z);
}

// The arguments are pasted in as JSON, so a time of Array must bring its own quotes, and extra
// must start with a comma because it follows the closed channel list.
std::string meta_json(const std::string& time, const std::string& channels, const std::string& extra = "") {
  return R"({"format":1,"app_version":"0144","time":)" + time + R"(,"channels":[)" + channels + "]" + extra + "}";
}
// The name gets its quotes here, without escaping, while enc and time are raw JSON fragments. n is
// what the metadata claims and need not agree with the blob, which the failure cases use.
std::string chan_json(const std::string& name, unsigned n, const std::string& enc, const std::string& time) {
  return R"({"name":")" + name + R"(","filter":"None","n":)" + std::to_string(n) + R"(,"enc":)" + enc +
         R"(,"time":)" + time + "}";
}

ByteVec f64_bytes(const std::vector<double>& v) {
  ByteVec b(v.size() * 8);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// A successful read gives "(read)", which matches no expected message, so a broken image that is
// accepted shows up as a plain text difference.
std::string read_error(const ByteVec& image) {
  auto r = read_brx_image(image, "x.brx");
  return r ? std::string("(read)") : r.error();
}

std::string meta_text_of(const ByteVec& image) {
  // The compressed size at offset 8 bounds the stream that starts at 16; the blobs behind it must
  // not be passed to the inflater.
  const auto c = *load_le<std::uint32_t>(image, 8);
  auto text = zlib_inflate(Bytes(image).subspan(16, c));
  EXPECT_TRUE(text.has_value());
  return std::string(text->begin(), text->end());
}

// NaN matches only NaN. Equality is tested before the difference because infinity minus infinity
// is NaN and would fail. Otherwise the leeway is relative, about 4.85e-8 for 48.5, and the 1e-30
// covers a wanted value of zero.
bool within(double got, double want) {
  if (std::isnan(want)) return std::isnan(got);
  if (got == want) return true;  // infinities
  return std::fabs(got - want) <= std::fabs(want) * 1e-9 + 1e-30;
}

// ---- writer -----------------------------------------------------------------------------

TEST_F(Brx, MetadataTextAndLayout) {
  Dataset ds;
  ds.source = "run.csv";
  ds.epoch_utc = 1700000000.0;
  // Five evenly spaced times are enough for a run, so the master axis is written as the segment
  // [0.0, 1.0, 5] in the metadata and needs no blob.
  ds.time = {0, 1, 2, 3, 4};
  Channel a;
  a.name = "a";
  a.values = {0, 0.5, 1, 1.5, 2};
  Channel b;
  b.name = "b";
  b.is_virtual = true;
  b.cal = ChannelCal{2.0, -1.0, "m"};
  b.filter = Filter::low_pass(5.0);
  b.formula = "a*2";
  // The NaN rules out integer codes, and the remaining values are exact in single precision, hence
  // F32. The four own times are too few for a run, so they are stored as an array.
  b.values = {1.0, kNaN, 2.0, 3.0};
  b.time = std::vector<double>{0, 1, 2, 3};
  ds.channels = {a, b};
  const std::vector<AliasConfig> aliases = {{"speed", {{"v", 1.0, 0.0}}}};

  auto image = build_brx_image(ds, LapConfig{}, aliases);
  ASSERT_TRUE(image.has_value()) << image.error();
  // Comparing the whole text pins the key order, the explicit nulls and the decimal form of whole
  // doubles such as 1.0, besides the values.
  EXPECT_EQ(
      meta_text_of(*image),
      R"({"format":1,"app_version":"0144","source":"run.csv","time":{"Segments":[[0.0,1.0,5]]},"channels":[)"
      R"({"name":"a","is_virtual":false,"cal":null,"filter":"None","formula":null,"n":5,)"
      R"("enc":{"U8":{"scale":0.5,"offset":0.0}},"time":"Shared","before_formula":null},)"
      R"({"name":"b","is_virtual":true,"cal":{"scale":2.0,"offset":-1.0,"unit":"m"},)"
      R"("filter":{"LowPass":{"cutoff_hz":5.0}},"formula":"a*2","n":4,"enc":"F32","time":"Array","before_formula":null}],)"
      R"("laps":{"manual":[],"trigger":null,"gate":null,"min_lap_s":5.0},)"
      R"("aliases":[{"target":"speed","candidates":[{"channel":"v","scale":1.0,"offset":0.0}]}],)"
      R"("epoch_utc":1700000000.0,"epoch_hint_utc":null})");

  // Header, blob count and blob sizes: no master blob, then U8 codes, then F32 values + f64 times.
  const Bytes img(*image);
  EXPECT_EQ(std::string(image->begin(), image->begin() + 4), "BRX1");
  EXPECT_EQ(*load_le<std::uint32_t>(img, 4), 1u);
  const std::uint32_t c = *load_le<std::uint32_t>(img, 8);
  EXPECT_EQ(*load_le<std::uint32_t>(img, 12), meta_text_of(*image).size());
  EXPECT_EQ(*load_le<std::uint32_t>(img, 16 + c), 2u);
  // The position starts behind the header, the metadata and the 4-byte count. Each read moves it
  // past one blob, so the calls must follow file order, and after the second it must stand at the
  // end of the image.
  std::uint64_t cur = 20 + c;
  auto blob_a = read_brx_blob(img, cur);
  auto blob_b = read_brx_blob(img, cur);
  ASSERT_TRUE(blob_a && blob_b);
  EXPECT_EQ(*blob_a, (ByteVec{0, 1, 2, 3, 4}));
  // Own times share the blob of their values: four 4-byte floats and then four 8-byte times, 48
  // bytes together.
  EXPECT_EQ(blob_b->size(), 4 * 4 + 4 * 8u);
  EXPECT_EQ(cur, image->size());
}

TEST_F(Brx, ValueEncodingChoices) {
  using K = ValEnc::Kind;
  // 301 whole numbers need codes up to 300, just too many for one byte, so this series must move
  // on to U16.
  std::vector<double> ints;
  for (int i = 0; i <= 300; ++i) ints.push_back(i);
  // The expected scale is the smallest gap between neighbours. In doubles 0.3 - 0.2 comes out
  // slightly below 0.1, so it is computed here instead of being written as 0.1.
  const double q01 = 0.3 - 0.2;
  struct Case {
    const char* what;
    std::vector<double> v;
    ValEnc want;
  };
  // The codes count steps of the scale from the offset, and the narrowest width that holds the
  // largest code wins. So {0, 1e10} needs just codes 0 and 1, while 100000 steps exceed 65535 and
  // take U32. Past 4294967295 steps, or with NaN or infinity, floats are used: F32 if the values
  // survive single precision, as 5e9 does, and F64 if not, as with 5000000001. Scale 1 and offset
  // 0 are the fixed entries for floats.
  const Case cases[] = {
      {"halves", {0.0, 0.5, 1.0, 1.5}, {K::U8, 0.5, 0.0}},
      {"constant", {2.5, 2.5, 2.5}, {K::U8, 1.0, 2.5}},
      {"tenths", {0.1, 0.2, 0.3}, {K::U8, q01, 0.1}},
      {"0..300", ints, {K::U16, 1.0, 0.0}},
      {"two far apart", {0, 1e10}, {K::U8, 1e10, 0.0}},
      {"beyond 32 bits", {0, 1, 100000}, {K::U32, 1.0, 0.0}},
      {"too many quanta, not single", {0, 1, 5000000001.0}, {K::F64, 1.0, 0.0}},
      {"too many quanta, single", {0, 1, 5e9}, {K::F32, 1.0, 0.0}},
      {"NaN, single", {1.0, kNaN}, {K::F32, 1.0, 0.0}},
      {"NaN, not single", {0.1, kNaN}, {K::F64, 1.0, 0.0}},
      {"infinity", {kInf, -kInf, 2.0}, {K::F32, 1.0, 0.0}},
      {"beyond the float range", {1e300, 1e300 * 3}, {K::U8, 2e300, 1e300}},
      {"empty", {}, {K::F32, 1.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ValEnc e = choose_value_encoding(c.v);
    EXPECT_EQ(e, c.want);
    const auto blob = encode_value_blob(c.v, e);
    // The size must be exactly count times width, since the reader finds the end of the values,
    // and the start of own times, from that product.
    EXPECT_EQ(blob.size(), c.v.size() * value_width(e.kind));
    auto back = decode_value_blob(blob, e, c.v.size());
    ASSERT_TRUE(back.has_value());
    for (std::size_t i = 0; i < c.v.size(); ++i) EXPECT_TRUE(within((*back)[i], c.v[i])) << i;
  }
  // Codes are the value less the offset, divided by the scale: 1.5 / 0.5 gives 3, and (0.3 - 0.1)
  // / q01 rounds to 2.
  EXPECT_EQ(encode_value_blob(std::vector<double>{0.0, 0.5, 1.0, 1.5}, {K::U8, 0.5, 0.0}), (ByteVec{0, 1, 2, 3}));
  EXPECT_EQ(encode_value_blob(std::vector<double>{0.1, 0.2, 0.3}, {K::U8, q01, 0.1}), (ByteVec{0, 1, 2}));
  // Codes outside a width are limited to it; NaN becomes code 0.
  EXPECT_EQ(encode_value_blob(std::vector<double>{-5, 300, kNaN}, {K::U8, 1.0, 0.0}), (ByteVec{0, 255, 0}));
}

// Long noisy channels: the sampled quantum must still hold for every value, or the encoding
// falls back; in every case each value comes back within the tolerance.
TEST_F(Brx, LongChannelsComeBackWithinTolerance) {
  // The fixed seed keeps the series, and so the encodings chosen for them, the same from run to
  // run.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> code(-20000, 20000);
  std::vector<double> milli(50000), coarse_then_fine(50000), gauss(50000);
  std::normal_distribution<double> nd(0, 3);
  for (std::size_t i = 0; i < milli.size(); ++i) {
    // Steps of 1e-6 over a span of at most 40000 steps fit 16-bit codes, provided the small step
    // is found despite the offset of 48.5.
    milli[i] = 48.5 + code(rng) * 1e-6;
    // The values sit on a grid of 0.5 except at index 777, which is 0.2500001. A step taken from a
    // sample that misses this index looks right but would bring that value back wrong.
    coarse_then_fine[i] = i == 777 ? 0.25 + 1e-7 : std::floor(code(rng) / 100.0) * 0.5;
    gauss[i] = nd(rng);
  }
  for (const auto* v : {&milli, &coarse_then_fine, &gauss}) {
    const ValEnc e = choose_value_encoding(*v);
    auto back = decode_value_blob(encode_value_blob(*v, e), e, v->size());
    ASSERT_TRUE(back.has_value());
    for (std::size_t i = 0; i < v->size(); ++i) ASSERT_TRUE(within((*back)[i], (*v)[i])) << i;
  }
  // The kind is pinned for the two clear cases: a regular grid that fits 16 bits, and noise with
  // no common step that also does not survive single precision. For the mixed series just the
  // tolerance counts.
  EXPECT_EQ(choose_value_encoding(milli).kind, ValEnc::Kind::U16);
  EXPECT_EQ(choose_value_encoding(gauss).kind, ValEnc::Kind::F64);
}

TEST_F(Brx, TimeRuns) {
  const auto seq = [](double from, double to) {
    std::vector<double> t;
    for (double x = from; x <= to; x += 1) t.push_back(x);
    return t;
  };
  // The jump from 9 to 20 breaks the even step, so this axis needs two runs of ten.
  auto two_blocks = seq(0, 9);
  for (double x : seq(20, 29)) two_blocks.push_back(x);
  std::vector<double> hundred_hz;
  for (int i = 0; i < 1000; ++i) hundred_hz.push_back(0.01 * i);
  struct Case {
    const char* what;
    std::vector<double> t;
    const char* json;
  };
  // Runs are chosen where they pay: one run of five is kept, but one of four, or two of three,
  // goes to an array. No times at all gives an empty run list, which differs from an array. A NaN
  // cannot be rebuilt from a start and a step, and the step from 1e308 to -1e308 overflows to
  // infinity, so both axes stay arrays despite their long even parts.
  const Case cases[] = {
      {"one run of four", seq(0, 3), R"("Array")"},
      {"one run of five", seq(0, 4), R"({"Segments":[[0.0,1.0,5]]})"},
      {"single time", {5.0}, R"("Array")"},
      {"no times", {}, R"({"Segments":[]})"},
      {"two runs of ten", two_blocks, R"({"Segments":[[0.0,1.0,10],[20.0,1.0,10]]})"},
      {"two runs of three", {0, 1, 2, 10, 11, 12}, R"("Array")"},
      {"100 Hz", hundred_hz, R"({"Segments":[[0.0,0.01,1000]]})"},
      {"a NaN among many", [] { std::vector<double> t(100); for (int i = 0; i < 100; ++i) t[i] = i; t[50] = kNaN; return t; }(), R"("Array")"},
      {"an infinite step", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1e308, -1e308, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, R"("Array")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TimeAxis a = segment_time_axis(c.t);
    EXPECT_EQ(to_json(a), c.json);
    // Times are rebuilt from start, step and index, which can differ from the original in the last
    // digits, hence the 1e-9. An array has nothing to expand here.
    if (a.kind == TimeAxis::Kind::Segments) {
      const auto back = expand_time_segments(a.segments);
      ASSERT_EQ(back.size(), c.t.size());
      for (std::size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], c.t[i], 1e-9);
    }
  }
  // A count of 0 adds nothing, and a count of 1 gives the start alone, whatever its step. The
  // first run gives 1.0, 1.5 and 2.0.
  EXPECT_EQ(expand_time_segments(std::vector<TimeSegment>{{1.0, 0.5, 3}, {9.0, 1.0, 0}, {10.0, 0.0, 1}}),
            (std::vector<double>{1.0, 1.5, 2.0, 10.0}));
}

TEST_F(Brx, CompressionChunks) {
  using V = std::vector<std::size_t>;
  // The arguments are the number of items and of workers. The chunk size is rounded up, so 10
  // items for 4 workers give 3, 3, 3 and 1. Chunks are not left empty when workers outnumber
  // items, and 0 workers still yields one chunk with everything.
  EXPECT_EQ(compress_chunk_sizes(3, 8), (V{1, 1, 1}));
  EXPECT_EQ(compress_chunk_sizes(10, 4), (V{3, 3, 3, 1}));
  EXPECT_EQ(compress_chunk_sizes(0, 4), V{});
  EXPECT_EQ(compress_chunk_sizes(5, 0), V{5});
  std::vector<ByteVec> raw;
  // Blob i is i * 100 bytes of value i, so a result at the wrong index would differ in length and
  // content. Blob 0 is empty and must still give a stream that inflates to nothing.
  for (int i = 0; i < 37; ++i) raw.push_back(ByteVec(static_cast<std::size_t>(i * 100), static_cast<std::uint8_t>(i)));
  const auto z = compress_blobs_scoped(raw, 6);
  ASSERT_EQ(z.size(), raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(*zlib_inflate(z[i]), raw[i]) << i;
}

TEST_F(Brx, WriterRefusesWhatCouldNotBeRead) {
  Dataset ds;
  ds.time = {0, 1, 2};
  Channel c;
  c.name = "short";
  // Without own times the channel uses the master axis, so its two values are held against the
  // three master times.
  c.values = {1, 2};
  ds.channels = {c};
  auto r = build_brx_image(ds, {}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Channel short: 2 values for 3 times on the master axis.");
  ds.channels[0].name = "own";
  // Now the same two values have three times of their own, which moves the check to the channel
  // itself and gives the other message.
  ds.channels[0].time = std::vector<double>{0, 1, 2};
  r = build_brx_image(ds, {}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Channel own: time and values are misaligned.");

  // The parent directory does not exist, so opening the file fails. The end of the message depends
  // on the system, so just its beginning is compared.
  const auto missing_dir = std::filesystem::temp_directory_path() / "tv_no_such_dir_brx" / "x.brx";
  auto w = write_brx(missing_dir, Dataset{}, {}, {});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().rfind("Cannot write file: ", 0), 0u) << w.error();
}

// ---- round trips ----------------------------------------------------------------------------

void expect_same_series(const std::vector<double>& got, const std::vector<double>& want, double time_tol) {
  // The size check must come first because the loop indexes both vectors. A positive time_tol
  // selects an absolute tolerance for times; 0 selects within, which also accepts NaN against NaN
  // and equal infinities.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (time_tol > 0)
      EXPECT_NEAR(got[i], want[i], time_tol) << i;
    else
      EXPECT_TRUE(within(got[i], want[i])) << i << ": " << got[i] << " vs " << want[i];
  }
}

void expect_round_trip(const Dataset& ds, const LapConfig& laps, const std::vector<AliasConfig>& aliases) {
  // The process id in the name keeps test runs going side by side from overwriting each other's
  // file.
  const auto path = std::filesystem::temp_directory_path() / ("tv_brx_rt_" + std::to_string(::getpid()) + ".brx");
  auto w = write_brx(path, ds, laps, aliases);
  ASSERT_TRUE(w) << w.error();
  auto r = read_brx(path);
  // The file is removed before the result is asserted, so a failed read leaves nothing behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(r) << r.error();
  const Dataset& got = r->dataset;
  // The source of a loaded dataset is the path it was read from, not the source stored by the
  // writer, so it is not compared with ds.source.
  EXPECT_EQ(got.source, path_display(path));
  EXPECT_TRUE(got.info.empty());
  EXPECT_EQ(got.epoch_utc, ds.epoch_utc);
  EXPECT_EQ(got.epoch_hint_utc, ds.epoch_hint_utc);
  expect_same_series(got.time, ds.time, 1e-9);
  ASSERT_EQ(got.channels.size(), ds.channels.size());
  for (std::size_t k = 0; k < ds.channels.size(); ++k) {
    const Channel& a = got.channels[k];
    const Channel& b = ds.channels[k];
    SCOPED_TRACE(b.name);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.filter, b.filter);
    EXPECT_EQ(a.cal, b.cal);
    EXPECT_EQ(a.formula, b.formula);
    EXPECT_EQ(a.is_virtual, b.is_virtual);
    expect_same_series(a.values, b.values, 0);
    // Presence is compared before content: an own axis that is empty must not come back as the
    // shared one, nor the reverse.
    ASSERT_EQ(a.time.has_value(), b.time.has_value());
    if (b.time) {
      // Own times stored sample by sample come back exactly (NaN included).
      ASSERT_EQ(a.time->size(), b.time->size());
      for (std::size_t i = 0; i < b.time->size(); ++i)
        EXPECT_TRUE(std::isnan((*b.time)[i]) ? std::isnan((*a.time)[i]) : std::fabs((*a.time)[i] - (*b.time)[i]) <= 1e-9);
    }
  }
  EXPECT_EQ(r->laps, std::optional<LapConfig>(laps));
  EXPECT_EQ(r->aliases, aliases);
}

TEST_F(Brx, RoundTrips) {
  Dataset ds;
  ds.source = "/data/run 7.csv";
  ds.epoch_utc = 1714557600.25;
  ds.epoch_hint_utc = 1714564800.0;
  const std::size_t n = 3000;
  // The even 100 Hz axis runs to 29.99 s and can be stored as one run.
  for (std::size_t i = 0; i < n; ++i) ds.time.push_back(0.01 * static_cast<double>(i));
  std::mt19937 rng(3);
  std::normal_distribution<double> nd(0, 1);
  Channel acc{Filter::moving_average(50.0), "acc_x", {}, std::nullopt, ChannelCal{9.81, 0.0, "m/s²"}, std::nullopt, false};
  Channel lat{Filter::none(), "gps_lat", {}, std::nullopt, std::nullopt, std::nullopt, false};
  Channel noisy{Filter::low_pass(2.0), "noise", {}, std::nullopt, std::nullopt, std::nullopt, false};
  Channel flag{Filter::none(), "flag", {}, std::nullopt, std::nullopt, std::nullopt, false};
  // The series are shaped to take different encodings: values rounded to three decimals, a fine
  // grid broken by NaN at i = 5, 102 and so on, raw noise, and a flag that switches between 0 and
  // 1 every 500 samples by integer division.
  for (std::size_t i = 0; i < n; ++i) {
    acc.values.push_back(std::round(nd(rng) * 1000) / 1000);
    lat.values.push_back(i % 97 == 5 ? kNaN : 48.5 + std::round(nd(rng) * 1e4) * 1e-6);
    noisy.values.push_back(nd(rng));
    flag.values.push_back(i / 500 % 2);
  }
  // Own axes: even 10 Hz (runs), irregular (array, with a NaN time), and empty ones.
  Channel gps{Filter::none(), "gps:speed", {}, std::vector<double>{}, std::nullopt, std::nullopt, false};
  for (int i = 0; i < 300; ++i) {
    gps.values.push_back(i * 0.25);
    gps.time->push_back(0.1 * i + 0.05);
  }
  // Covers what an array axis has to keep exactly: uneven gaps, a NaN among the times, and NaN and
  // infinity among the values.
  Channel irregular{Filter::none(), "lap_time", {1.5, 2.5, kNaN, -kInf}, std::vector<double>{0.3, 7.1, kNaN, 29.0},
                    std::nullopt, std::nullopt, false};
  Channel empty_own{Filter::none(), "empty_own", {}, std::vector<double>{}, std::nullopt, std::nullopt, false};
  // The calibration changes nothing and has no unit, yet it must come back as present, since the
  // reader has to tell it from a channel with no calibration.
  Channel formula{Filter::none(), "power", {}, std::nullopt, ChannelCal{1.0, 0.0, ""}, "acc_x * 2", true};
  formula.values = acc.values;
  for (auto& v : formula.values) v *= 2;
  ds.channels = {acc, lat, noisy, flag, gps, irregular, empty_own, formula};

  LapConfig laps;
  laps.manual = {12.5, 20.0};
  laps.trigger = TriggerConfig{"beacon", 0.5, Edge::Falling};
  laps.gate = GateConfig{{48.1, 2.3}, {48.2, 2.4}};
  // 0.0 differs from the default of 5.0, so a reader that took zero for a missing value would be
  // noticed.
  laps.min_lap_s = 0.0;
  // The second alias has no candidates and must survive as an empty list instead of being dropped.
  const std::vector<AliasConfig> aliases = {{"speed", {{"gps:speed", 3.6, 0.0}, {"v", 1.0, -2.0}}}, {"rpm", {}}};
  expect_round_trip(ds, laps, aliases);

  // Nothing at all: an empty master axis and no channel.
  expect_round_trip(Dataset{}, LapConfig{}, {});
  // Two-point master axis with own-time channels only, and an irregular master axis.
  Dataset own;
  own.time = {0.0, 29.0};
  own.channels = {irregular, gps};
  expect_round_trip(own, LapConfig{}, {});
  Dataset jitter;
  // The offsets 0, 0.003 and 0.006 make the steps 0.103, 0.103 and 0.094 in turn, so the master
  // axis has no even run and goes into its own blob ahead of the channels.
  for (int i = 0; i < 40; ++i) jitter.time.push_back(i * 0.1 + (i % 3) * 0.003);
  jitter.channels = {Channel{Filter::none(), "x", std::vector<double>(40, 1.0), std::nullopt, std::nullopt, std::nullopt, false}};
  expect_round_trip(jitter, LapConfig{}, {});
}

// A formula channel's values from before its formula come back as they were: a recorded
// series (on its own irregular times), none for a channel its formula made; the stored values
// stay the formula's (what a reader without the key shows); a cut series blob fails the read.
TEST_F(Brx, ValuesBeforeTheFormulaComeBack) {
  Dataset ds;
  ds.time = {0, 1, 2, 3, 4};
  Channel speed{Filter::none(), "speed",     {22, 23, 24}, std::vector<double>{0, 1.5, 4},
                std::nullopt,   "speed + 1", false};
  // The middle value 22.125 would give 23.125 under the formula, while 23 is stored as the result.
  // The checks below can therefore tell the two stored series apart from values recomputed from
  // one another.
  speed.before_formula = std::make_shared<const RecordedSeries>(
      RecordedSeries{{21, 22.125, 23}, std::vector<double>{0, 1.5, 4}});
  Channel g{Filter::none(), "g",  {kNaN, kNaN, kNaN, kNaN, kNaN}, std::nullopt, std::nullopt,
            "g + 1",        false};
  // An empty series is not the same as a null pointer: it records that the channel held nothing
  // before its formula, whereas plain has no such record. Both states must come back as they were.
  g.before_formula = std::make_shared<const RecordedSeries>();
  Channel plain{Filter::none(), "plain", {1, 2, 3, 4, 5}, std::nullopt, std::nullopt,
                std::nullopt,   false};
  ds.channels = {speed, g, plain};
  auto image = build_brx_image(ds, LapConfig{}, {});
  ASSERT_TRUE(image) << image.error();
  auto back = read_brx_image(*image, "x.brx");
  ASSERT_TRUE(back) << back.error();
  const auto& ch = back->dataset.channels;
  ASSERT_EQ(ch.size(), 3u);
  ASSERT_TRUE(ch[0].before_formula);
  EXPECT_EQ(ch[0].before_formula->values, (std::vector<double>{21, 22.125, 23}));
  EXPECT_EQ(ch[0].before_formula->time, (std::vector<double>{0, 1.5, 4}));
  EXPECT_EQ(ch[0].values, (std::vector<double>{22, 23, 24}));  // what a peer shows
  ASSERT_TRUE(ch[1].before_formula);
  EXPECT_TRUE(ch[1].before_formula->values.empty());
  EXPECT_FALSE(ch[1].before_formula->time);
  EXPECT_FALSE(ch[2].before_formula);

  // The series' blobs follow the last channel blob: one cut short fails the whole read.
  std::vector<std::uint8_t> cut = *image;
  // Losing the last byte leaves the channel blobs whole and damages just the series behind them.
  cut.pop_back();
  auto damaged = read_brx_image(cut, "x.brx");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(), "Truncated blob.");
}

// JSON has no NaN or infinity, so such settings cannot be kept as they are. The file must still
// load: the NaN epoch comes back as absent, the NaN scale as 0.0 and the infinite cutoff as the
// largest finite double.
TEST_F(Brx, NonFiniteSettingsStillReadBack) {
  Dataset ds;
  ds.time = {0, 1};
  ds.epoch_utc = kNaN;
  ds.channels = {Channel{Filter::low_pass(kInf), "c", {1, 2}, std::nullopt, ChannelCal{kNaN, 0.0, ""}, std::nullopt, false}};
  auto image = build_brx_image(ds, LapConfig{}, {});
  ASSERT_TRUE(image) << image.error();
  auto r = read_brx_image(*image, "x.brx");
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->dataset.epoch_utc.has_value());
  EXPECT_EQ(r->dataset.channels[0].cal->scale, 0.0);
  EXPECT_EQ(r->dataset.channels[0].filter.param, std::numeric_limits<double>::max());
}

// ---- reader -----------------------------------------------------------------------------

TEST_F(Brx, ReaderAcceptsWhatTheFormatAllows) {
  const std::string shared2 = chan_json("s", 2, R"({"U16":{"scale":0.5,"offset":-3.0}})", R"("Shared")");
  // Blob longer than n × w with a shared time: the rest is ignored. Codes 10 and 0.
  const ByteVec codes = {10, 0, 0, 0, 0xAA, 0xBB, 0xCC};
  {
    // The unknown key with nested content must be skipped, not refused. Laps, aliases and epochs
    // are absent, which is checked below as no laps, no aliases and no epochs.
    ByteVec img = make_image(meta_json(R"({"Segments":[[0.0,1.0,2]]})", shared2, R"(,"comment":{"x":[1,{}]})"), {codes});
    put_le<std::uint32_t>(img, 4, 0);  // version 0 reads like 1
    const std::size_t c = *load_le<std::uint32_t>(img, 8);
    put_le<std::uint32_t>(img, 16 + c, 99);  // wrong blob count
    img.push_back(0x55);                      // and trailing bytes
    auto r = read_brx_image(img, "x.brx");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->dataset.channels[0].values, (std::vector<double>{2.0, -3.0}));
    EXPECT_EQ(r->dataset.time, (std::vector<double>{0.0, 1.0}));
    EXPECT_FALSE(r->laps.has_value());
    EXPECT_TRUE(r->aliases.empty());
    EXPECT_FALSE(r->dataset.epoch_utc || r->dataset.epoch_hint_utc);
    EXPECT_EQ(r->dataset.source, "x.brx");
  }
  // Empty master runs, a run of count 0, and empty channels with every kind of own time.
  {
    // The second channel writes its encoding as an object with a null inside, which is accepted
    // like the bare name.
    auto r = read_brx_image(make_image(meta_json(R"({"Segments":[[5.0,1.0,0]]})",
                                                 chan_json("e1", 0, R"("F32")", R"({"Segments":[]})") + "," +
                                                     chan_json("e2", 0, R"({"F64":null})", R"("Array")")),
                                       {{}, {1, 2, 3}}),
                            "x.brx");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->dataset.time.empty());
    ASSERT_EQ(r->dataset.channels.size(), 2u);
    // The own axis must be present though empty; if it were absent the channel would be tied to
    // the master axis.
    EXPECT_TRUE(r->dataset.channels[0].time && r->dataset.channels[0].time->empty());
    EXPECT_TRUE(r->dataset.channels[1].time && r->dataset.channels[1].time->empty());  // 3 bytes: no f64
  }
  // Metadata in array form (first five values), laps as an empty object, laps null.
  {
    // In array form fields are recognised by position: format, version, source, time and channels.
    // The later ones may be left off.
    const std::string arr = R"([1,"0144","src",{"Segments":[]},[]])";
    auto r = read_brx_image(make_image(arr, {}), "x.brx");
    ASSERT_TRUE(r) << r.error();
    auto with_laps = read_brx_image(make_image(meta_json(R"({"Segments":[]})", "", R"(,"laps":{})"), {}), "x.brx");
    ASSERT_TRUE(with_laps) << with_laps.error();
    // An empty object means laps with default settings, while null, tested next, means no laps at
    // all.
    EXPECT_EQ(with_laps->laps, std::optional<LapConfig>(LapConfig{}));
    auto null_laps = read_brx_image(make_image(meta_json(R"({"Segments":[]})", "", R"(,"laps":null)"), {}), "x.brx");
    ASSERT_TRUE(null_laps);
    EXPECT_FALSE(null_laps->laps.has_value());
  }
  // Master stored as an array; a trailing partial f64 is dropped.
  {
    // Seventeen bytes hold two doubles and one byte over, and the master gets just the two. With
    // an array master this blob comes before those of the channels.
    ByteVec master = f64_bytes({0.0, 0.5});
    master.push_back(7);
    auto r = read_brx_image(make_image(meta_json(R"("Array")", chan_json("s", 2, R"("F64")", R"("Shared")")),
                                       {master, f64_bytes({3.0, 4.0})}),
                            "x.brx");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->dataset.time, (std::vector<double>{0.0, 0.5}));
    EXPECT_EQ(r->dataset.channels[0].values, (std::vector<double>{3.0, 4.0}));
  }
}

TEST_F(Brx, ReaderMessages) {
  const std::string seg2 = R"({"Segments":[[0.0,1.0,2]]})";
  const std::string good_meta = meta_json(seg2, chan_json("s", 2, R"("F64")", R"("Shared")"));
  const ByteVec good = make_image(good_meta, {f64_bytes({1, 2})});
  // The sound image has to be read first: only then does a failure below come from the one change
  // made to it.
  ASSERT_TRUE(read_brx_image(good, "x.brx"));
  const std::size_t c = *load_le<std::uint32_t>(good, 8);
  // Offset of the first blob header, past the 16-byte header, the metadata and the count. The raw
  // length is at blob + 4 and the stream starts at blob + 8.
  const std::size_t blob = 20 + c;

  // Edits a fresh copy, so the cases stay independent of each other and of their order.
  const auto with = [&](auto edit) {
    ByteVec b = good;
    edit(b);
    return b;
  };
  const auto u32_at = [&](std::size_t off, std::uint32_t v) { return with([=](ByteVec& b) { put_le<std::uint32_t>(b, off, v); }); };
  const auto image = [](const std::string& time, const std::string& chans, std::vector<ByteVec> blobs) {
    return make_image(meta_json(time, chans), blobs);
  };
  const std::string arr_s = chan_json("own", 2, R"("F32")", R"("Array")");
  // Eight zero bytes are two complete F32 values, so in the cases that use them the fault lies in
  // the times and not in the values.
  std::vector<std::uint8_t> two_f32(8, 0);

  struct Case {
    const char* what;
    ByteVec img;
    std::string want;  // a message, or its beginning when it ends with '*'
  };
  // The cuts and lengths sit right beside the limits: blob + 7 is one byte short of a blob header,
  // and 15 and 17 surround the true raw size of 16. Where four billion times are claimed,
  // expanding them would take about 34 GB, so the count has to be checked before the runs are
  // expanded.
  const Case cases[] = {
      {"15 bytes", ByteVec(good.begin(), good.begin() + 15), "Unrecognised BRX file (magic)."},
      {"wrong magic", with([](ByteVec& b) { b[3] = '2'; }), "Unrecognised BRX file (magic)."},
      {"version 2", u32_at(4, 2), "BRX file of format 2 — this version only reads ≤ 1."},
      {"metadata past the end", u32_at(8, static_cast<std::uint32_t>(good.size())), "Truncated BRX metadata."},
      {"metadata stream damaged", with([](ByteVec& b) { b[16] = 0xFF; }), "Unreadable BRX metadata: *"},
      {"raw length too large", u32_at(12, static_cast<std::uint32_t>(good_meta.size() + 1)),
       "Inconsistent BRX metadata size."},
      {"raw length too small", u32_at(12, static_cast<std::uint32_t>(good_meta.size() - 1)),
       "Inconsistent BRX metadata size."},
      {"no channels key", make_image(R"({"format":1,"app_version":"0144","time":"Array"})", {}),
       "BRX metadata: missing field `channels` at line 1 column *"},
      {"trailing characters", make_image(good_meta + " x", {}), "BRX metadata: trailing characters at line 1 column *"},
      {"n not a u32", image(seg2, R"({"name":"s","filter":"None","n":-1,"enc":"F64","time":"Shared"})", {}),
       "BRX metadata: invalid value: integer `-1`, expected u32*"},
      {"bare name of a variant with content", image(seg2, chan_json("s", 2, R"("U8")", R"("Shared")"), {}),
       "BRX metadata: invalid type: unit variant, expected struct variant*"},
      {"unknown time axis", image(R"("Even")", "", {}),
       "BRX metadata: unknown variant `Even`, expected one of `Shared`, `Segments`, `Array`*"},
      {"ends inside the blob count", with([&](ByteVec& b) { b.resize(blob - 2); }), "Truncated BRX file."},
      {"shared master", image(R"("Shared")", "", {}), "Dataset time axis marked as “shared”."},
      {"no blob header", with([&](ByteVec& b) { b.resize(blob + 7); }), "Truncated blob."},
      {"blob cut short", with([&](ByteVec& b) { b.pop_back(); }), "Truncated blob."},
      {"blob stream damaged", with([&](ByteVec& b) { b[blob + 8] = 0xFF; }), "BRX inflate failed: *"},
      {"blob raw length too large", u32_at(blob + 4, 17), "Inconsistent BRX blob size."},
      {"blob raw length too small", u32_at(blob + 4, 15), "Inconsistent BRX blob size."},
      {"master blob missing", image(R"("Array")", "", {}), "Truncated blob."},
      {"values short", image(seg2, chan_json("s", 2, R"("F64")", R"("Shared")"), {f64_bytes({1})}),
       "Truncated value blob."},
      {"array times short", image("{\"Segments\":[]}", arr_s, {[&] { auto b = two_f32; auto t = f64_bytes({0}); b.insert(b.end(), t.begin(), t.end()); b.push_back(1); return b; }()}),
       "Channel own: time and values are misaligned."},
      {"run times fewer than values", image("{\"Segments\":[]}", chan_json("own", 2, R"("F32")", R"({"Segments":[[0.0,1.0,1]]})"), {two_f32}),
       "Channel own: time and values are misaligned."},
      {"runs claim four billion times", image("{\"Segments\":[]}", chan_json("own", 2, R"("F32")", R"({"Segments":[[0.0,1.0,4294967295]]})"), {two_f32}),
       "Channel own: time and values are misaligned."},
      {"shared count differs", image(R"({"Segments":[[0.0,1.0,3]]})", chan_json("s", 2, R"("F32")", R"("Shared")"), {two_f32}),
       "Channel s: 2 values for 3 times on the master axis."},
      {"unshared master runs too long", image(R"({"Segments":[[0.0,1.0,4294967295]]})", "", {}),
       "BRX time axis too long (4294967295 samples)."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string got = read_error(k.img);
    // A trailing star compares just the beginning, for messages that end in a library's own text
    // or in a column number.
    if (!k.want.empty() && k.want.back() == '*')
      EXPECT_EQ(got.substr(0, k.want.size() - 1), k.want.substr(0, k.want.size() - 1)) << got;
    else
      EXPECT_EQ(got, k.want);
  }

  auto missing = read_brx(std::filesystem::temp_directory_path() / "tv_no_such_file.brx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("Cannot open file: ", 0), 0u);
  // The same failures are repeated in French to show that the language is looked up when the
  // message is made. The next test's SetUp puts it back to 1.
  UI_LANG = 0;
  EXPECT_EQ(read_error(u32_at(4, 2)), "Fichier BRX au format 2 — cette version ne lit que les formats ≤ 1.");
  EXPECT_EQ(read_error(image(R"("Shared")", "", {})), "Axe de temps du jeu de données marqué « partagé ».");
}

// A file large enough to be decoded on several threads still reports the first failure in
// file order, and loads whole once mended.
TEST_F(Brx, LargeFileReportsTheFirstFailureInOrder) {
  const unsigned n = 120000;  // 6 channels × 960 kB of doubles
  std::vector<double> v(n);
  for (unsigned i = 0; i < n; ++i) v[i] = std::sin(i * 0.001) * 1000;
  std::string chans;
  for (int c = 0; c < 6; ++c)
    chans += (c ? "," : "") + chan_json("c" + std::to_string(c), n, R"("F64")", R"("Shared")");
  const std::string meta = meta_json(R"({"Segments":[[0.0,0.01,)" + std::to_string(n) + "]]}", chans);
  // Walks the file to the chosen channel: each step skips an 8-byte header and the compressed
  // length it states. The flipped byte lies 100 bytes into the stream, so the headers stay valid
  // and the fault appears on inflating.
  const auto damage = [](ByteVec img, int channel) {
    std::uint64_t at = 20 + *load_le<std::uint32_t>(img, 8);
    for (int c = 0; c < channel; ++c) at += 8 + *load_le<std::uint32_t>(img, at);
    img[at + 8 + 100] ^= 0xFF;
    return img;
  };
  // The series is compressed once and copied six times, since deflating nearly 1 MB per channel
  // would slow the test for no gain.
  const std::vector<ZBlob> whole(6, zblob(f64_bytes(v)));
  auto blobs = whole;
  // The stream and its stated sizes are sound, so this blob inflates without trouble and fails
  // only when its 119999 values are held against n.
  blobs[2] = zblob(ByteVec(8 * (n - 1), 0x40));  // c2: one value short
  // c2 short, c4's stream damaged, the last blob cut: c2 speaks.
  ByteVec img = damage(assemble(meta, blobs), 4);
  img.pop_back();
  EXPECT_EQ(read_error(img), "Truncated value blob.");
  img = damage(assemble(meta, whole), 4);
  img.pop_back();
  const std::string damaged = read_error(img);
  // What a flipped byte does depends on where it falls in the compressed data: the stream may be
  // refused, or it may inflate to another length. Either message belongs to c4, and neither is
  // that of the cut last blob.
  EXPECT_TRUE(damaged.rfind("BRX inflate failed: ", 0) == 0 || damaged == "Inconsistent BRX blob size.") << damaged;
  img = assemble(meta, whole);
  img.pop_back();
  // With the cut as the one remaining fault its message does appear, which shows that it was held
  // back above by the earlier failure.
  EXPECT_EQ(read_error(img), "Truncated blob.");
  img = assemble(meta, whole);
  auto r = read_brx_image(img, "x.brx");
  ASSERT_TRUE(r) << r.error();
  // F64 stores the doubles bit for bit, so the values are compared exactly, without a tolerance.
  for (const auto& ch : r->dataset.channels) EXPECT_EQ(ch.values, v);
}

}  // namespace
}  // namespace tv

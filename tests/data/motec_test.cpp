/*
 * Builds small .ld files in memory, patches some of them byte by byte, writes them to a temporary
 * file and checks what read_motec_ld makes of them. Datasets are compared by value and refusals by
 * their exact message. Messages depend on the global UI_LANG, so the fixture selects English
 * before each test and puts 0 back afterwards. The last two tests read recordings from the
 * real-data folder instead of built files. Many expected numbers rest on defaults of LdSpec and
 * LdChannelSpec, such as the header date and the sample encoding, so changing those fixtures
 * changes results here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

#include "base/lang.h"
#include "data/motec.h"
#include "support/ld_fixture.h"
#include "support/realdata.h"

namespace tv {
namespace {

using test::build_ld;
using test::LdBuilt;
using test::LdChannelSpec;
using test::LdSpec;
using test::put_le;
using test::TempFile;

// The temporary file object ends with this call while callers go on using the result, so a dataset
// must not depend on the file once it is read. Tests that compare the path with source write the
// file themselves.
Result<Dataset> read_bytes(const test::ByteVec& b) {
  TempFile f(b, ".ld");
  return read_motec_ld(f.path());
}

// Type, size and the scaling fields keep the fixture's defaults; the refusal messages further down
// show these to be type 3 with 2 bytes a sample. Cases that need another encoding overwrite the
// fields afterwards.
LdChannelSpec chan(std::string name, std::uint16_t rate, std::vector<double> samples, std::string unit = "") {
  LdChannelSpec c;
  c.name = std::move(name);
  c.rate = rate;
  c.samples = std::move(samples);
  c.unit = std::move(unit);
  return c;
}

LdSpec one(LdChannelSpec c) {
  LdSpec s;
  s.channels.push_back(std::move(c));
  return s;
}

class MotecTest : public ::testing::Test {
 protected:
  // The value 1 selects the English messages. Tests that check French ones set 0 in their own
  // body.
  void SetUp() override { UI_LANG = 1; }
  void TearDown() override { UI_LANG = 0; }
};

TEST_F(MotecTest, ChannelsKeepTheirOwnRatesUnitsAndHeaderDate) {
  LdSpec spec;
  spec.channels.push_back(chan("Slow", 10, {1, 2, 3, 4, 5}, "km/h"));
  // At 100 Hz, 1001 samples put the last one at 1000 ÷ 100 = 10 s, far beyond the 0.4 s of Slow.
  // The end of the master axis therefore shows that the longest channel decides it, not the first.
  spec.channels.push_back(chan("Fast", 100, std::vector<double>(1001, -7)));
  LdBuilt built = build_ld(spec);
  TempFile f(built.bytes, ".ld");
  auto ds = read_motec_ld(f.path());
  ASSERT_TRUE(ds) << ds.error();

  ASSERT_EQ(ds->channels.size(), 2u);
  const Channel& slow = ds->channels[0];
  EXPECT_EQ(slow.name, "Slow");
  EXPECT_EQ(slow.values, (std::vector<double>{1, 2, 3, 4, 5}));
  ASSERT_TRUE(slow.time);
  ASSERT_EQ(slow.time->size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ((*slow.time)[i], i * 0.1);
  ASSERT_TRUE(slow.cal);
  EXPECT_EQ(*slow.cal, (ChannelCal{1, 0, "km/h"}));
  EXPECT_TRUE(slow.filter.is_none());
  EXPECT_FALSE(slow.is_virtual);
  EXPECT_FALSE(slow.formula);

  const Channel& fast = ds->channels[1];
  EXPECT_FALSE(fast.cal);  // empty unit
  ASSERT_EQ(fast.values.size(), 1001u);
  EXPECT_EQ(fast.values.front(), -7);
  EXPECT_NEAR(estimate_sample_rate(*ds, fast), 100.0, 1e-9);

  // The dataset's own axis holds just its two ends, while each channel carries a time for each of
  // its samples.
  ASSERT_EQ(ds->time.size(), 2u);
  EXPECT_EQ(ds->time[0], 0.0);
  EXPECT_DOUBLE_EQ(ds->time[1], 10.0);
  // The header's date and time fill the hint only; epoch_utc has to stay unset.
  EXPECT_FALSE(ds->epoch_utc);
  ASSERT_TRUE(ds->epoch_hint_utc);
  EXPECT_EQ(*ds->epoch_hint_utc, 1132739580.0);  // 23/11/2005 09:53:00
  EXPECT_TRUE(ds->info.empty());
  EXPECT_EQ(ds->source, f.path().string());
}

TEST_F(MotecTest, EncodingsAndScaling) {
  struct Case {
    std::uint16_t type, size;
    std::int16_t shift, mul, scale, dec;
    double raw, want;
  };
  // The columns are type, size, shift, mul, scale, dec, then the stored number and the expected
  // value. Going by the cases, scale and ten to the power dec both divide, so a negative dec
  // multiplies, and shift is added before mul is applied: (100000 + 3) × 2 = 200006.
  const Case cases[] = {
      {3, 2, 0, 1, 1, 0, -1234, -1234},   // plain values stay as read
      {0, 2, 0, 1, 1, -1, 5, 50},         // decimal places -1 multiply by 10
      {3, 2, 0, 1, 1, 2, 150, 1.5},       // decimal places 2 divide by 100
      {5, 4, 0, 6, 10, -1, 1141, 6846},   // (raw × 10 ÷ 10) × 6
      {3, 4, 3, 2, 1, 0, 100000, 200006}, // (raw + shift) × multiplier, 32-bit
      {7, 4, 0, 1, 1, 0, 2.5, 2.5},       // single-precision float
      {7, 4, 0, 1, 4, 0, -3, -0.75},      // scale divides floats too
  };
  for (const Case& c : cases) {
    LdChannelSpec ch = chan("X", 1, {c.raw});
    ch.type = c.type;
    ch.size = c.size;
    ch.shift = c.shift;
    ch.mul = c.mul;
    ch.scale = c.scale;
    ch.dec = c.dec;
    auto ds = read_bytes(build_ld(one(ch)).bytes);
    ASSERT_TRUE(ds) << ds.error();
    EXPECT_DOUBLE_EQ(ds->channels[0].values[0], c.want) << "type " << c.type << " dec " << c.dec;
  }
}

TEST_F(MotecTest, DamagedFilesAreRefusedWithOneMessage) {
  LdSpec spec;
  spec.channels.push_back(chan("Speed", 10, {1, 2, 3}));
  spec.channels.push_back(chan("Rpm", 10, {4, 5, 6}));
  const LdBuilt good = build_ld(spec);
  // The messages print these two positions as 0x100 and 0x17c. Within a record the cases patch the
  // back-pointer at +0, the next pointer at +4, the sample count at +0x0C, the type at +0x12, the
  // size at +0x14, the rate at +0x16 and the scale at +0x1C. In the header the pointer to the
  // first record is at 8 and the one to the data at 12.
  const std::size_t r0 = good.records[0], r1 = good.records[1];
  using Mutate = std::function<void(test::ByteVec&)>;
  const std::string not_ld = "Not a MoTeC .ld file (bad marker or pointers).";
  // For the data beyond the file, the three 2-byte samples of Rpm are the last 6 bytes, so its
  // data starts at the file size minus 6, and a count of 1000 makes it end 2000 bytes after that
  // point.
  const struct {
    const char* what;
    Mutate mutate;
    std::string message;
  } cases[] = {
      {"three bytes", [](auto& b) { b.resize(3); }, not_ld},
      {"marker", [](auto& b) { put_le<std::uint32_t>(b, 0, 0x41); }, not_ld},
      {"first record too low", [](auto& b) { put_le<std::uint32_t>(b, 8, 0x67); }, not_ld},
      {"first record after data", [&](auto& b) { put_le<std::uint32_t>(b, 8, std::uint32_t(good.data_start)); }, not_ld},
      {"data start beyond the file", [](auto& b) { put_le<std::uint32_t>(b, 12, std::uint32_t(b.size() + 1)); }, not_ld},
      {"first back-pointer not 0", [&](auto& b) { put_le<std::uint32_t>(b, r0, 4); },
       "Inconsistent channel chain at 0x100 (back-pointer 0x4, expected 0x0)."},
      {"wrong back-pointer", [&](auto& b) { put_le<std::uint32_t>(b, r1, 0x3a48); },
       "Inconsistent channel chain at 0x17c (back-pointer 0x3a48, expected 0x100)."},
      {"next is itself", [&](auto& b) { put_le<std::uint32_t>(b, r0 + 4, std::uint32_t(r0)); },
       "Channel chain does not advance at 0x100 (next 0x100)."},
      {"loop back to the first", [&](auto& b) { put_le<std::uint32_t>(b, r1 + 4, std::uint32_t(r0)); },
       "Channel chain does not advance at 0x17c (next 0x100)."},
      {"next beyond the file", [&](auto& b) { put_le<std::uint32_t>(b, r1 + 4, 0x7fff0000); },
       "Channel record lies outside the file (offset 0x7fff0000)."},
      {"zero rate", [&](auto& b) { put_le<std::uint16_t>(b, r1 + 0x16, 0); }, "Channel “Rpm”: zero sample rate."},
      {"data beyond the file", [&](auto& b) { put_le<std::uint32_t>(b, r1 + 0x0C, 1000); },
       fmt::format("Channel “Rpm”: data lies outside the file (expected end {:#x}).",
                   good.bytes.size() - 6 + 2000)},
      {"half float", [&](auto& b) { put_le<std::uint16_t>(b, r0 + 0x12, 7); },
       "Channel “Speed”: unknown sample type (size 2, type 7)."},
      {"type 1", [&](auto& b) { put_le<std::uint16_t>(b, r0 + 0x12, 1); },
       "Channel “Speed”: unknown sample type (size 2, type 1)."},
      {"size 1", [&](auto& b) { put_le<std::uint16_t>(b, r0 + 0x14, 1); },
       "Channel “Speed”: unknown sample type (size 1, type 3)."},
      {"zero scale", [&](auto& b) { put_le<std::int16_t>(b, r1 + 0x1C, 0); }, "Channel “Rpm”: zero scale factor."},
      {"no samples anywhere", [&](auto& b) { put_le<std::uint32_t>(b, r0 + 0x0C, 0); put_le<std::uint32_t>(b, r1 + 0x0C, 0); },
       "No usable channel in this MoTeC file."},
  };
  for (const auto& c : cases) {
    // Each case damages its own copy, so one patch can't hide or cause the failure of the next.
    test::ByteVec b = good.bytes;
    c.mutate(b);
    auto ds = read_bytes(b);
    ASSERT_FALSE(ds) << c.what;
    EXPECT_EQ(ds.error(), c.message) << c.what;
  }
  // Records that all claim the same large range cannot hold more than the file.
  LdSpec shared;
  for (int i = 0; i < 3; ++i) shared.channels.push_back(chan("S", 1, std::vector<double>(200, 1)));
  LdBuilt sb = build_ld(shared);
  // Each record is pointed at offset 0 with half as many samples as the file has bytes. At 2 bytes
  // a sample that range just fits, so a bounds check on a single record passes. Only the sum over
  // the three channels, about three times the file, gives the claim away.
  for (std::size_t r : sb.records) {
    put_le<std::uint32_t>(sb.bytes, r + 0x08, 0);
    put_le<std::uint32_t>(sb.bytes, r + 0x0C, std::uint32_t(sb.bytes.size() / 2));
  }
  EXPECT_EQ(read_bytes(sb.bytes).error(), "Channel “S”: the channels claim more data than the file holds.");

  // The same zero rate as above must now be reported in French, so the language is looked up when
  // the file is read.
  UI_LANG = 0;
  test::ByteVec b = good.bytes;
  put_le<std::uint16_t>(b, r1 + 0x16, 0);
  EXPECT_EQ(read_bytes(b).error(), "Voie « Rpm » : fréquence d'échantillonnage nulle.");
  // Searching backwards from position 0 yields 0 only if the text starts with this prefix; what
  // follows the colon is left open.
  EXPECT_EQ(read_motec_ld("/nonexistent/x.ld").error().rfind("Impossible d'ouvrir le fichier : ", 0), 0u);
}

TEST_F(MotecTest, EmptyRecordsAreSkippedButCounted) {
  LdSpec spec;
  LdChannelSpec empty = chan("Empty", 0, {});
  empty.type = 99;  // neither its rate nor its encoding is looked at
  spec.channels.push_back(empty);
  spec.channels.push_back(chan("A", 1, {7}));
  spec.channels.push_back(chan("B", 1, {8}));
  // The chain holds three records, so the warning says 3 read although two channels come out: the
  // empty record counts as read.
  spec.declared = 5;
  auto ds = read_bytes(build_ld(spec).bytes);
  ASSERT_TRUE(ds) << ds.error();
  ASSERT_EQ(ds->channels.size(), 2u);
  EXPECT_EQ(ds->channels[0].name, "A");
  EXPECT_EQ(ds->info, (std::vector<std::string>{"Header declares 5 channels, 3 read — the file may be damaged."}));
  // Every channel has a single sample: duration 0, master axis [0, 1e-6].
  EXPECT_EQ(ds->time, (std::vector<double>{0, 1e-6}));

  // The declared number is compared with the records in the chain, 3, and not with the 2 channels
  // kept.
  spec.declared = 3;
  EXPECT_TRUE(read_bytes(build_ld(spec).bytes)->info.empty());
  spec.declared = 0;  // no count declared
  EXPECT_TRUE(read_bytes(build_ld(spec).bytes)->info.empty());
}

TEST_F(MotecTest, RepeatedNamesAreNumbered) {
  LdSpec spec;
  // Repeats are counted by the name as read: the second Speed becomes Speed (2) and the third
  // Speed (3). The last channel already bears the name Speed (2) in the file and repeats no other
  // name read there, so it stays as it is and the result holds that name twice.
  for (const char* n : {"Speed", "Rpm", "Speed", "Speed", "Speed (2)"}) spec.channels.push_back(chan(n, 1, {1}));
  spec.declared = 9;
  auto ds = read_bytes(build_ld(spec).bytes);
  ASSERT_TRUE(ds) << ds.error();
  std::vector<std::string> names;
  for (const auto& c : ds->channels) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Speed", "Rpm", "Speed (2)", "Speed (3)", "Speed (2)"}));
  // The warning about the header count comes first, then one line for each renamed channel in file
  // order. The last channel was not renamed and adds none.
  EXPECT_EQ(ds->info, (std::vector<std::string>{
                          "Header declares 9 channels, 5 read — the file may be damaged.",
                          "Two channels named “Speed”: the duplicate becomes “Speed (2)”.",
                          "Two channels named “Speed”: the duplicate becomes “Speed (3)”.",
                      }));
}

TEST_F(MotecTest, HeaderDateAndTime) {
  // Day first is tried before month first. 12/31/2023 has no month 31, so the second pattern takes
  // it, while 30/02/2023 fits neither, having no such day in February and no month 30. Hours stop
  // at 23.
  const struct {
    const char* date;
    const char* time;
    std::optional<double> want;
  } cases[] = {
      {"31/12/2023", "23:59:58", 1704067198.0},
      {"12/31/2023", "23:59:58", 1704067198.0},  // only the month-first pattern fits
      {"01/02/2023", "00:00:00", 1675209600.0},  // day first wins: 1 February
      {"2023-12-31", "23:59:58", std::nullopt},
      {"31/12/2023", "24:00:00", std::nullopt},
      {"30/02/2023", "10:00:00", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    LdSpec spec;
    spec.channels.push_back(chan("A", 1, {1}));
    spec.date = c.date;
    spec.time = c.time;
    auto ds = read_bytes(build_ld(spec).bytes);
    // A date that can't be used leaves the hint empty but never makes the read fail.
    ASSERT_TRUE(ds) << ds.error();
    EXPECT_EQ(ds->epoch_hint_utc, c.want) << c.date << " " << c.time;
  }
}

TEST_F(MotecTest, LongNamesBehindTheRecord) {
  // The name must fill the record's 32-byte field completely, because only then is a longer text
  // behind the record considered.
  const std::string full32 = "Very Long Channel Name Of Thirty";  // exactly 32 bytes
  ASSERT_EQ(full32.size(), 32u);
  // The longer text may follow the record at once or after eight NUL bytes. It counts only if it
  // ends with a NUL inside the area and has at most 256 bytes: 32 + 224 = 256 is taken, 32 + 230 =
  // 262 falls back to the first 32. The closing NUL is added as a character, since one inside a
  // literal would cut the string short.
  const struct {
    std::string tail;
    std::string want;
  } cases[] = {
      {std::string(8, '\0') + full32 + " Two Characters" + '\0', full32 + " Two Characters"},
      {full32 + " no end", full32},                                       // no NUL inside the area
      {full32 + std::string(230, 'x') + '\0', full32},                    // longer than 256 bytes
      {full32 + std::string(224, 'x') + '\0', full32 + std::string(224, 'x')},  // exactly 256
  };
  for (const auto& c : cases) {
    for (bool last : {false, true}) {  // limited by the next record, or by the data start
      LdSpec spec;
      LdChannelSpec ch = chan(full32, 1, {1});
      ch.tail = c.tail;
      spec.channels.push_back(ch);
      if (!last) spec.channels.push_back(chan("Next", 1, {2}));
      auto ds = read_bytes(build_ld(spec).bytes);
      ASSERT_TRUE(ds) << ds.error();
      EXPECT_EQ(ds->channels[0].name, c.want) << c.tail.size() << " last " << last;
    }
  }
  // A short name is never extended, whatever lies behind it.
  LdChannelSpec ch = chan("Short", 1, {1});
  ch.tail = "Short and longer";
  // Assigning the literal drops its terminator, so the NUL is added by hand. Without it the text
  // would already be ignored for having no end, and the test would say nothing about short names.
  ch.tail += '\0';
  EXPECT_EQ(read_bytes(build_ld(one(ch)).bytes)->channels[0].name, "Short");
}

TEST_F(MotecTest, Latin1TextsAreDecoded) {
  // The unit is split into two literals because \xB0C would be read as a single hex escape. The
  // degree sign is one byte in the file and has to come out in its two-byte UTF-8 form.
  LdChannelSpec ch = chan("Temp \xB0", 1, {1}, "\xB0"
                                               "C");
  auto ds = read_bytes(build_ld(one(ch)).bytes);
  ASSERT_TRUE(ds) << ds.error();
  EXPECT_EQ(ds->channels[0].name, "Temp °");
  EXPECT_EQ(ds->channels[0].cal->unit, "°C");
}

// ---- files written by other tools ---------------------------------------------------------

std::filesystem::path realdata(const char* name) { return test::realdata_dir("motec_ld") / name; }

// The pointer leads into ds.channels, so it is valid only while ds lives and its channels are not
// changed. An unknown name gives nullptr, which callers check before use.
const Channel* named(const Dataset& ds, const char* name) {
  auto i = find_channel(ds, name);
  return i ? &ds.channels[*i] : nullptr;
}

TEST_F(MotecTest, RealLoggerFile) {
  TV_REQUIRE_REALDATA();
  const auto path = realdata("Sample1.ld");
  auto ds = read_motec_ld(path);
  ASSERT_TRUE(ds) << ds.error();
  ASSERT_EQ(ds->channels.size(), 78u);
  EXPECT_TRUE(ds->info.empty());
  EXPECT_EQ(ds->epoch_hint_utc, 1132739580.0);
  ASSERT_GE(ds->time.size(), 2u);
  EXPECT_NEAR(ds->time[1], 453.99, 0.01);

  std::map<int, int> rates;
  for (const auto& c : ds->channels) {
    ASSERT_TRUE(c.time);
    ASSERT_EQ(c.time->size(), c.values.size());
    // The estimate is a floating-point number, so it is rounded before it serves as a key;
    // otherwise 19.9999 and 20.0001 would be counted apart.
    ++rates[static_cast<int>(std::lround(estimate_sample_rate(*ds, c)))];
  }
  // The counts add up to 78, the number of channels, so no channel has a rate outside this list.
  EXPECT_EQ(rates, (std::map<int, int>{{1, 14}, {2, 3}, {5, 15}, {10, 12}, {20, 27}, {50, 3}, {100, 4}}));

  const Channel* air = named(*ds, "Air Temp Inlet");
  ASSERT_TRUE(air);
  EXPECT_EQ(&ds->channels[0], air);
  ASSERT_EQ(air->values.size(), 908u);
  EXPECT_DOUBLE_EQ(air->values[0], 19.9);
  EXPECT_DOUBLE_EQ(*std::max_element(air->values.begin(), air->values.end()), 20.1);
  ASSERT_TRUE(air->cal);
  EXPECT_EQ(air->cal->unit, "C");

  const Channel* brake = named(*ds, "Brake Temp FL");
  ASSERT_TRUE(brake);
  // At 10 Hz, 4540 samples end at 4539 ÷ 10 = 453.9 s, within the 453.99 s of the master axis.
  EXPECT_EQ(brake->values.size(), 4540u);
  EXPECT_NEAR(estimate_sample_rate(*ds, *brake), 10.0, 1e-9);
  auto [lo, hi] = std::minmax_element(brake->values.begin(), brake->values.end());
  EXPECT_EQ(*lo, 139);
  EXPECT_EQ(*hi, 594);

  const Channel* speed = named(*ds, "Ground Speed");
  ASSERT_TRUE(speed && speed->cal);
  EXPECT_EQ(speed->cal->unit, "km/h");
  const Channel* beacon = named(*ds, "Beacon");  // data type 0, no unit
  ASSERT_TRUE(beacon);
  EXPECT_FALSE(beacon->cal);
}

TEST_F(MotecTest, RealConverterFile) {
  TV_REQUIRE_REALDATA();
  const auto path = realdata("dfr_output.ld");
  auto ds = read_motec_ld(path);
  ASSERT_TRUE(ds) << ds.error();
  EXPECT_EQ(ds->channels.size(), 29u);
  EXPECT_TRUE(ds->info.empty());
  EXPECT_EQ(ds->epoch_hint_utc, 1721134433.0);
  ASSERT_GE(ds->time.size(), 2u);
  EXPECT_NEAR(ds->time[1], 547.90, 0.01);
  for (const auto& c : ds->channels) {
    const double r = estimate_sample_rate(*ds, c);
    EXPECT_TRUE(std::fabs(r - 1) < 1e-9 || std::fabs(r - 10) < 1e-9 || std::fabs(r - 21) < 1e-9) << c.name << " " << r;
  }
  const Channel* rpm = named(*ds, "Engine RPM");
  ASSERT_TRUE(rpm && rpm->cal);
  EXPECT_EQ(rpm->cal->unit, "rpm");
  // At 21 Hz, 11507 samples end at 11506 ÷ 21 = 547.90 s, the same end as the master axis has
  // above.
  ASSERT_EQ(rpm->values.size(), 11507u);
  EXPECT_NEAR(estimate_sample_rate(*ds, *rpm), 21.0, 1e-9);
  EXPECT_NEAR(rpm->values[0], 1858, 0.5);
  EXPECT_NEAR(*std::max_element(rpm->values.begin(), rpm->values.end()), 7758.61, 0.01);
  const Channel* ws = named(*ds, "Wheel Speed");
  ASSERT_TRUE(ws && ws->cal);
  EXPECT_EQ(ws->cal->unit, "ft/s");
}

}  // namespace
}  // namespace tv

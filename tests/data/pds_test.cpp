/*
 * Checks the PDS reader in two layers. The first builds calibration XML from small string helpers
 * and tests how expression trees are parsed, reduced to a scale and an offset, and stored under
 * their keys. The second builds whole files with build_pds, sometimes patches their bytes, and
 * checks read_pds for rates, times, names, sample types, repaired offsets and refusals.
 * Calibrations reach the second layer through the xml field of PdsSpec. As messages depend on
 * UI_LANG, the reader's fixture selects English before each test and puts 0 back afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>

#include "base/lang.h"
#include "data/pds.h"
#include "data/pds_cal.h"
#include "support/pds_fixture.h"

namespace tv {
namespace {

using test::build_pds;
using test::PdsBlockSpec;
using test::PdsBuilt;
using test::PdsNameSpec;
using test::PdsSpec;
using test::put_le;
using test::TempFile;

// ---- calibration expressions --------------------------------------------------------------

std::string K(const std::string& v) { return "<mathNode xsi:type=\"ConstNode\" value=\"" + v + "\"/>"; }
const std::string X = "<mathNode xsi:type=\"ChannelNode\" channelName=\"x\" />";
// The line breaks and spaces around the operands make every tree built here also check that white
// space between child nodes is skipped.
std::string B(const std::string& op, const std::string& a, const std::string& b) {
  return "<mathNode xsi:type=\"BinaryNode\" mathOperator=\"" + op + "\">\n  " + a + "\n  " + b + "\n</mathNode>";
}
std::string U(const std::string& op, const std::string& a) {
  return "<mathNode xsi:type=\"UnaryNode\" mathOperator=\"" + op + "\">" + a + "</mathNode>";
}
std::string record(const std::string& attrs, const std::string& tree) {
  return "<PcodeRecord " + attrs + "><calibration>" + tree + "</calibration></PcodeRecord>";
}

// The span only views the bytes of text, so text has to live until the call returns.
PdsCalibrationMap cals_of(const std::string& text) {
  return read_pds_calibrations(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(PdsCalibration, TreesReduceToAStraightLine) {
  // The line is taken from the tree's values at 0 and 1: the offset is f0 and the scale f1 − f0.
  // For 2.5 × x + (−0.1) these are −0.1 and 2.4, giving 2.5 and −0.1. A tree that can't be
  // evaluated, or gives a value that is not finite, leaves scale 1 and offset 0.
  const struct {
    std::string tree;
    double scale, offset;
  } cases[] = {
      {B("plus", X, K("5")), 1, 5},
      {B("mult", X, K("0.1")), 0.1, 0},
      {B("minus", K("10"), X), -1, 10},
      {B("plus", B("mult", K("2.5"), X), U("neg", K("1e-1"))), 2.5, -0.1},
      {B("mult", X, X), 1, 0},                // f0 = 0, f1 = 1
      {X, 1, 0},
      {K(" 7 "), 0, 7},                       // white space around the number is trimmed
      {B("mult", X, K("abc")), 0, 0},         // not a number: 0
      {B("plus", X, K("inf")), 1, 0},         // f0 infinite: uncalibrated
      {B("plus", X, K("NaN")), 1, 0},
      {B("div", X, K("2")), 1, 0},            // unknown operator
      {B("plus", X, K("2") + K("3")), 1, 0},  // three children
      {"<mathNode xsi:type=\"UnaryNode\" mathOperator=\"neg\">" + X + X + "</mathNode>", 1, 0},
      {B("plus", X, "<mathNode xsi:type=\"ConstNode\" value=\"5\"></mathNode>"), 1, 0},  // not empty
      {"<mathNode xsi:type=\"BinaryNode\" mathOperator=\"plus\">" + X + K("4"), 1, 4},  // no end tag
      {"", 1, 0},
  };
  for (const auto& c : cases) {
    auto map = cals_of(record("name=\"Speed\" dataType=\"Int32\"", c.tree));
    // The key is checked first, because operator[] would quietly insert a default entry for a
    // missing one.
    ASSERT_EQ(map.count("Speed"), 1u) << c.tree;
    EXPECT_DOUBLE_EQ(map["Speed"].scale, c.scale) << c.tree;
    EXPECT_DOUBLE_EQ(map["Speed"].offset, c.offset) << c.tree;
    EXPECT_EQ(map["Speed"].sample_type, PdsSampleType::Int32);
  }
}

TEST(PdsCalibration, RecordsKeysAndTypes) {
  const std::string body = B("mult", X, K("2"));
  // The first record has two keys and is stored under both, SPD and Speed. The second also claims
  // Speed and must lose. The record without any key, the one longer than 200,000 bytes and the one
  // without an end tag leave nothing behind, so four keys remain.
  std::string text = "junk <PcodeRecord" + std::string(" keyInputTag=\"SPD\" name=\"Speed\" dataType=\"Double\">") +
                     body + "</PcodeRecord>\n" + record("name=\"Speed\" dataType=\"Byte\"", B("mult", X, K("3"))) +
                     record("channelname=\"Gear\" dataType=\"Single\"", "") +
                     record("keyInputTag=\"\" dataType=\"UInt32\"", B("plus", X, K("1"))) +
                     record("dataType=\"Int16\"", X) +  // no key at all
                     "<PcodeRecord name=\"Huge\">" + std::string(200000, ' ') + "</PcodeRecord>" +
                     "<PcodeRecord name=\"Open\">" + body;
  auto map = cals_of(text);
  // The size has to be checked before the lookups below, since operator[] adds an entry for a key
  // it does not find.
  EXPECT_EQ(map.size(), 4u);
  EXPECT_EQ(map["SPD"].scale, 2);
  EXPECT_EQ(map["Speed"].scale, 2);  // the first record owns the key
  EXPECT_EQ(map["Speed"].sample_type, PdsSampleType::UInt16);  // Double is no sample type
  EXPECT_EQ(map["Gear"].sample_type, PdsSampleType::Single);   // channelname= ends with name=
  EXPECT_EQ(map[""].offset, 1);                                // an empty key still counts
  EXPECT_FALSE(map.contains("Huge"));
  EXPECT_FALSE(map.contains("Open"));

  // A record of exactly 200,000 bytes still counts.
  std::string head = "<PcodeRecord name=\"Edge\">", tail = "</PcodeRecord>";
  // The 200,000 bytes include the start and end tags, so the padding is what remains after both.
  auto edge = cals_of(head + std::string(200000 - head.size() - tail.size(), ' ') + tail);
  EXPECT_TRUE(edge.contains("Edge"));
}

TEST(PdsCalibration, HostileTreesAndScansStayBounded) {
  // Nesting deeper than 64 levels is unsupported rather than recursed into.
  std::string deep = X;
  for (int i = 0; i < 70; ++i) deep = U("neg", deep);
  auto n = parse_math_node(deep, 0, 0);
  ASSERT_TRUE(n);
  // Parsing still succeeds for a tree that is too deep; the node is merely marked as unsupported.
  EXPECT_FALSE(math_node_supported(n->node));
  std::string ok = X;
  for (int i = 0; i < 64; ++i) ok = U("neg", ok);
  auto m = parse_math_node(ok, 0, 0);
  ASSERT_TRUE(m);
  ASSERT_TRUE(math_node_supported(m->node));
  // An even number of negations gives back the argument, so a level lost on the way would show as
  // −3.
  EXPECT_EQ(eval_math_node(m->node, 3), 3);  // 64 negations
  // The end is the position just after the node's end tag, which here is the end of the text.
  EXPECT_EQ(m->end, ok.size());

  EXPECT_FALSE(parse_math_node("no tag", 0, 0));
  EXPECT_FALSE(parse_math_node("</mathNode>", 0, 0));
  EXPECT_FALSE(parse_math_node("<mathNode xsi:type=\"ConstNode\"", 0, 0));
  // Removing the last character leaves an end tag that is begun but not closed. That is refused,
  // unlike an end tag missing altogether, which the next case accepts.
  const std::string cut = B("plus", X, K("4"));
  EXPECT_FALSE(parse_math_node(cut.substr(0, cut.size() - 1), 0, 0));  // end tag without '>'
  auto open = parse_math_node("<mathNode xsi:type=\"UnaryNode\" mathOperator=\"neg\">" + K("4"), 0, 0);
  ASSERT_TRUE(open);  // a child left without its end tag at the end of the text still counts
  EXPECT_EQ(eval_math_node(open->node, 0), -4);

  // Many record starts without an end tag do not make the scan quadratic.
  std::string many;
  for (int i = 0; i < 200000; ++i) many += "<PcodeRecord name=\"a\">";
  // The clock covers both scans, this one and the one over the shared end tag; the limit of two
  // seconds is checked after the second.
  const auto t = std::chrono::steady_clock::now();
  EXPECT_TRUE(cals_of(many).empty());
  // Start tags sharing one end tag are records that overlap: each is read on its own.
  std::string shared;
  for (int i = 0; i < 20000; ++i) shared += "<PcodeRecord name=\"k" + std::to_string(i) + "\">";
  auto map = cals_of(shared + B("mult", X, K("2")) + "</PcodeRecord>");
  EXPECT_LT(std::chrono::steady_clock::now() - t, std::chrono::seconds(2));
  EXPECT_FALSE(map.contains("k0"));  // its record is longer than 200,000 bytes
  ASSERT_TRUE(map.contains("k19999"));
  EXPECT_EQ(map["k19999"].scale, 2);
  // Each start tag from k15000 on has 27 bytes, so its record runs for 5000 × 27 = 135,000 bytes
  // plus the tree, below the limit. From k0 the distance to the same end tag is over 500,000
  // bytes.
  EXPECT_EQ(map["k15000"].scale, 2);
}

TEST(PdsCalibration, XmlAttribute) {
  // The search is for the plain text of the name, an equals sign and a quote. It therefore also
  // finds the end of a longer attribute name, does not accept spaces around the equals sign,
  // leaves entities undecoded and needs the closing quote.
  EXPECT_EQ(find_xml_attribute("a name=\"x y\" b", "name"), "x y");
  EXPECT_EQ(find_xml_attribute("channelname=\"X\" name=\"Y\"", "name"), "X");
  EXPECT_EQ(find_xml_attribute("name = \"x\"", "name"), std::nullopt);
  EXPECT_EQ(find_xml_attribute("name=\"&amp;\"", "name"), "&amp;");
  EXPECT_EQ(find_xml_attribute("name=\"open", "name"), std::nullopt);
}

// ---- the reader ---------------------------------------------------------------------------

constexpr std::uint32_t k10ms = 100000, k100ms = 1000000;
constexpr std::uint64_t k1s = 10000000;

Result<Dataset> read_bytes(const test::ByteVec& b) {
  TempFile f(b, ".pds");
  return read_pds(f.path());
}

// The type says how the samples are written into the file. The reader learns it from the name
// table or the calibration, so a test has to keep the two in agreement.
PdsBlockSpec block(std::uint32_t channel, std::uint64_t start, std::uint32_t period, std::vector<double> samples,
                   PdsSampleType type = PdsSampleType::UInt16) {
  PdsBlockSpec b;
  b.channel = channel;
  b.start = start;
  b.period = period;
  b.samples = std::move(samples);
  b.type = type;
  return b;
}

const Channel& chan(const Dataset& ds, const std::string& name) {
  auto i = find_channel(ds, name);
  // An ASSERT can't be used in a function that returns a value. A missing name is reported here
  // and the first channel returned instead, so the test goes on; with no channels at all, at()
  // throws.
  EXPECT_TRUE(i) << name;
  return ds.channels.at(i.value_or(0));
}

class PdsTest : public ::testing::Test {
 protected:
  void SetUp() override { UI_LANG = 1; }
  void TearDown() override { UI_LANG = 0; }
};

TEST_F(PdsTest, ChannelsAtTheirFastestRateWithCalibration) {
  PdsSpec s;
  // The third field is the sample type code: 2 stands for Int16, while 0 leaves the choice to the
  // calibration. The spaces around the second name have to be trimmed before it can match the
  // calibration's key.
  s.names = {{u"Speed", u"", 2}, {u"  Rpm\u00e9 ", u"", 0}};
  s.ms = 500;
  // Rpm: a 10 ms block and a 100 ms block that starts earlier and ends later.
  s.blocks = {block(1, 2 * k1s, k10ms, {100, 200, 300}),
              block(0, k1s, k10ms, {-5, 5}, PdsSampleType::Int16),
              block(1, k1s / 2, k100ms, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7})};
  s.xml = record("name=\"Rpmé\" dataType=\"UInt16\"", B("plus", B("mult", X, K("10")), K("1")));
  auto ds = read_bytes(build_pds(s).bytes);
  ASSERT_TRUE(ds) << ds.error();
  ASSERT_EQ(ds->channels.size(), 2u);
  // Channels come in order of first appearance in the index; t0 is the 100 ms block's start.
  const Channel& rpm = ds->channels[0];
  EXPECT_EQ(rpm.name, "Rpmé");
  // Only the 10 ms block supplies values: 100 × 10 + 1 = 1001. None of the 7s of the slower block
  // may appear.
  EXPECT_EQ(rpm.values, (std::vector<double>{1001, 2001, 3001}));
  ASSERT_TRUE(rpm.time);
  ASSERT_EQ(rpm.time->size(), 3u);
  // The block starts at 2 s and t0 is 0.5 s, so its first sample falls at 1.5 s.
  EXPECT_DOUBLE_EQ((*rpm.time)[0], 1.5);
  EXPECT_DOUBLE_EQ((*rpm.time)[2], 1.52);
  EXPECT_FALSE(rpm.cal);
  const Channel& speed = ds->channels[1];
  EXPECT_EQ(speed.name, "Speed");
  EXPECT_EQ(speed.values, (std::vector<double>{-5, 5}));  // Int16 from the name table
  EXPECT_DOUBLE_EQ((*speed.time)[0], 0.5);
  // The 100 ms block still spans the master axis: 0.5 s + 24 × 0.1 s after t0.
  ASSERT_EQ(ds->time.size(), 2u);
  // Counted from t0, the 25 samples of the slow block end at 24 × 0.1 = 2.4 s, later than the last
  // kept sample at 1.52 s.
  EXPECT_DOUBLE_EQ(ds->time[1], 2.4);
  EXPECT_EQ(ds->epoch_hint_utc, 1684333815.5);  // 2023-05-17 14:30:15.500
  EXPECT_FALSE(ds->epoch_utc);
  EXPECT_TRUE(ds->info.empty());
}

TEST_F(PdsTest, SamplesThatDoNotAdvanceAreDropped) {
  PdsSpec s;
  s.names = {{u"A", u"", 3}};
  // Blocks are taken by start time, the one with more samples first when two start together. The
  // first block here is thus dropped whole, as its times are already covered. In the third, 0.015
  // and 0.025 s lie before the 0.03 s already reached, and 0.035 s is the first to advance.
  s.blocks = {block(0, 0, k10ms, {10, 20, 30}),          // same times as the next block, fewer samples
              block(0, 0, k10ms, {1, 2, 3, 4}),           // 0 … 0.03 s, sorted first
              block(0, 150000, k10ms, {5, 6, 7, 8}),      // 0.015 … 0.045 s: 5, 6 dropped
              block(0, k1s, k10ms, {0, 0, 0, 0, 0, 55})};
  auto ds = read_bytes(build_pds(s).bytes);
  ASSERT_TRUE(ds) << ds.error();
  const Channel& a = ds->channels[0];
  EXPECT_EQ(a.values, (std::vector<double>{1, 2, 3, 4, 7, 8, 0, 0, 0, 0, 0, 55}));
  for (std::size_t i = 1; i < a.time->size(); ++i) EXPECT_GT((*a.time)[i], (*a.time)[i - 1]);

  // A 1 ms block 1 s after t0 puts its sample 5 at 1.005 s.
  PdsSpec ms;
  ms.names = {{u"B", u"", 3}};
  ms.blocks = {block(0, 0, 10000, {1}), block(0, k1s, 10000, {0, 1, 2, 3, 4, 5})};
  auto d2 = read_bytes(build_pds(ms).bytes);
  ASSERT_TRUE(d2) << d2.error();
  EXPECT_DOUBLE_EQ(d2->channels[0].time->back(), 1.005);
}

TEST_F(PdsTest, RefusalsGiveOneMessage) {
  PdsSpec good;
  good.names = {{u"A", u"", 3}};
  good.blocks = {block(0, 0, k10ms, {1, 2})};
  const std::string magic = "Unrecognised PDS file (magic ≠ 1).";
  using Spec = std::function<void(PdsSpec&)>;
  using Bytes = std::function<void(test::ByteVec&)>;
  // A case changes either the specification before the file is built or the bytes afterwards; the
  // other function stays empty. The byte patches at 144 address the directory entry of the name
  // table, with its record count at +8 and its offset at +16.
  const struct {
    const char* what;
    Spec spec;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"three bytes", nullptr, [](auto& b) { b.resize(3); }, magic},
      {"magic 2", nullptr, [](auto& b) { put_le<std::uint32_t>(b, 0, 2); }, magic},
      {"no name table", [](auto& s) { s.name_table = false; }, nullptr, "Table des noms (1/3) introuvable."},
      {"name table beyond the file", nullptr, [](auto& b) { put_le<std::uint64_t>(b, 144 + 16, b.size()); },
       "Table des noms (1/3) introuvable."},
      {"name table too long", nullptr, [](auto& b) { put_le<std::uint64_t>(b, 144 + 8, 10000000); },
       "Table des noms (1/3) introuvable."},
      {"no index", [](auto& s) { s.data_index = false; }, nullptr, "Master data index (1/1) not found."},
      {"only empty blocks", [](auto& s) { s.blocks[0].count = 0; }, nullptr, "No usable logged channel in the PDS."},
      {"only zero periods", [](auto& s) { s.blocks[0].period = 0; }, nullptr, "No usable logged channel in the PDS."},
      {"data beyond the file", [](auto& s) { s.blocks[0].listed = 0xfffffff0; }, nullptr,
       "No readable sample in the PDS."},
  };
  for (const auto& c : cases) {
    PdsSpec s = good;
    // Calling an empty std::function throws, so each is tested before use.
    if (c.spec) c.spec(s);
    test::ByteVec b = build_pds(s).bytes;
    if (c.bytes) c.bytes(b);
    auto ds = read_bytes(b);
    ASSERT_FALSE(ds) << c.what;
    EXPECT_EQ(ds.error(), c.message) << c.what;
  }
  UI_LANG = 0;
  PdsSpec s = good;
  s.name_table = false;
  // The message about the name table is the same in both languages, while the others change with
  // UI_LANG.
  EXPECT_EQ(read_bytes(build_pds(s).bytes).error(), "Table des noms (1/3) introuvable.");
  s = good;
  s.blocks[0].count = 0;
  EXPECT_EQ(read_bytes(build_pds(s).bytes).error(), "Aucune voie enregistrée exploitable dans le PDS.");
  EXPECT_EQ(read_pds("/nonexistent/x.pds").error().rfind("Impossible d'ouvrir le fichier : ", 0), 0u);
}

TEST_F(PdsTest, DirectoryPicksTheLargestTable) {
  PdsSpec s;
  // The 22 names run from na to nv, enough for a table of 10 records followed by one of 12.
  for (int i = 0; i < 22; ++i) s.names.push_back({u"n" + std::u16string(1, char16_t(u'a' + i)), u"", 3});
  s.blocks = {block(0, 0, k10ms, {1})};
  s.name_table = false;
  PdsBuilt first = build_pds(s);
  const std::uint64_t base = first.names_offset;
  // The entry with 10,000,000 records does not fit in the file and must not win by its size. Of
  // the rest, two claim 12 records, and the earlier one starts after ten records of 304 bytes, so
  // its record 0 is the eleventh name, nk. The test relies on the names staying at the same offset
  // when these entries are added.
  s.extra_entries = {{1, 3, 10000000, base}, {1, 3, 10, base}, {1, 3, 12, base + 304 * 10}, {1, 3, 12, base}};
  auto ds = read_bytes(build_pds(s).bytes);
  ASSERT_TRUE(ds) << ds.error();
  EXPECT_EQ(ds->channels[0].name, "nk");  // record 0 of the 12-record table, the first of two
}

TEST_F(PdsTest, DisplayNames) {
  PdsSpec s;
  // Raw Speed Rx is shown as Speed, while Raw Nothing Rx stays whole, there being no channel
  // called Nothing. The real Speed then collides and gets its channel number, 1. The last name
  // ends in half a surrogate pair, which has to become the replacement character.
  s.names = {{u"Raw Speed Rx", u"", 3}, {u"Speed", u"", 3}, {u"", u"", 3},
             {u"Temp", u"front", 3}, {u"Raw Nothing Rx", u"", 3}, {u"Bad\xD800", u"", 3}};
  // Channel 9 lies beyond the table; a calibration under its generated name applies.
  s.blocks = {block(0, 0, k10ms, {1}), block(1, 0, k10ms, {2}), block(2, 0, k10ms, {3}),
              block(3, 0, k10ms, {4}), block(4, 0, k10ms, {5}), block(9, 0, k10ms, {6}),
              block(5, 0, k10ms, {7}), block(12, 0, k10ms, {8})};
  s.xml = record("name=\"chan_9\"", B("mult", X, K("100")));
  auto ds = read_bytes(build_pds(s).bytes);
  ASSERT_TRUE(ds) << ds.error();
  std::vector<std::string> names;
  for (const auto& c : ds->channels) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Speed", "Speed #1", "chan_2", "Temp (front)", "Raw Nothing Rx",
                                             "chan_9", "Bad\xEF\xBF\xBD", "chan_12"}));
  // The calibration is found under the generated name chan_9, so 6 becomes 600; chan_12 has none
  // and keeps its 8.
  EXPECT_EQ(ds->channels[5].values[0], 600);
  EXPECT_EQ(ds->channels[7].values[0], 8);
}

TEST_F(PdsTest, SampleTypeChoice) {
  PdsSpec s;
  // Code 4 stands for Int32, and neither 0 nor 9 names a type. Each sample would come out wrong
  // under another choice: −70000 needs more than 16 bits, 2.75 has a fraction, and 65535 would be
  // −1 if read as signed.
  s.names = {{u"Coded", u"", 4}, {u"FromCal", u"", 0}, {u"Default", u"", 9}};
  s.blocks = {block(0, 0, k10ms, {-70000}, PdsSampleType::Int32),
              block(1, 0, k10ms, {2.75}, PdsSampleType::Single),
              block(2, 0, k10ms, {65535}, PdsSampleType::UInt16)};
  s.xml = record("name=\"Coded\" dataType=\"Byte\"", "") + record("name=\"FromCal\" dataType=\"Single\"", "");
  auto ds = read_bytes(build_pds(s).bytes);
  ASSERT_TRUE(ds) << ds.error();
  EXPECT_EQ(chan(*ds, "Coded").values[0], -70000);    // the name table's code wins
  EXPECT_EQ(chan(*ds, "FromCal").values[0], 2.75);    // else the calibration's type
  EXPECT_EQ(chan(*ds, "Default").values[0], 65535);   // else UInt16
}

TEST_F(PdsTest, RadianCalibrationsBecomeDegrees) {
  constexpr double rad = std::numbers::pi / 180.0;
  // A scale that is π ÷ 180 times a power of ten marks a calibration in radians, and then scale
  // and offset are both divided by π ÷ 180. For the second case that gives 10 and 2. A ratio of 2
  // is no power of ten, so that case stays as it is, and so does a scale of 0.
  const struct {
    double scale, offset;
    double want_scale, want_offset;
  } cases[] = {
      {rad * 1e-7, 0, 1e-7, 0},
      {rad * 10, rad * 2, 10, 2},
      {rad, rad * 90, 1, 90},
      {1, 0, 1, 0},  // 57.2957… is no power of ten
      {rad * 2, 0, rad * 2, 0},
      {0, 3, 0, 3},
  };
  for (const auto& c : cases) {
    PdsSpec s;
    s.names = {{u"Angle", u"", 3}};
    // The samples 0 and 1 make the calibration readable from the result: the first value is the
    // offset and the difference is the scale.
    s.blocks = {block(0, 0, k10ms, {0, 1})};
    // Seventeen significant digits bring a double back exactly, so the text adds no error to the
    // ratio being tested.
    s.xml = record("name=\"Angle\"", B("plus", B("mult", X, K(fmt::format("{:.17g}", c.scale))),
                                        K(fmt::format("{:.17g}", c.offset))));
    auto ds = read_bytes(build_pds(s).bytes);
    ASSERT_TRUE(ds) << ds.error();
    const auto& v = ds->channels[0].values;
    EXPECT_NEAR(v[0], c.want_offset, 1e-9 * std::max(1.0, std::fabs(c.want_offset))) << c.scale;
    EXPECT_NEAR(v[1] - v[0], c.want_scale, 1e-9 * std::fabs(c.want_scale)) << c.scale;
  }
}

// Blocks of Byte samples, each of its own channel, filled with its number + 1, written at
// `real` and listed at `listed`; answers whether every channel read back its own bytes.
bool reads_back(const std::vector<std::uint32_t>& listed, const std::vector<std::uint32_t>& real,
                const std::vector<std::uint32_t>& sizes) {
  PdsSpec s;
  for (std::size_t i = 0; i < sizes.size(); ++i) s.names.push_back({u"c" + std::u16string(1, char16_t(u'0' + i)), u"", 1});
  // A first build without blocks tells where the data begins. The base then leaves 64 bytes for
  // each index entry and 64 more, so that the placed blocks do not fall on the index.
  PdsBuilt probe = build_pds(s);
  const std::uint32_t base = static_cast<std::uint32_t>(probe.data_offset + 64 * sizes.size()) + 64;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    PdsBlockSpec b = block(static_cast<std::uint32_t>(i), 0, k10ms, std::vector<double>(sizes[i], double(i + 1)),
                           PdsSampleType::Byte);
    b.place = base + real[i];
    b.listed = base + listed[i];
    s.blocks.push_back(b);
  }
  auto ds = read_bytes(build_pds(s).bytes);
  if (!ds) return false;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    for (double v : ds->channels.at(i).values)
      if (v != double(i + 1)) return false;
  return true;
}

TEST_F(PdsTest, OffsetRepair) {
  // Offsets shifted by one place: items 1 to 4 move to 110, 310, 410 and 610.
  EXPECT_TRUE(reads_back({0, 10, 110, 310, 410}, {0, 110, 310, 410, 610}, {100, 200, 100, 200, 100}));
  EXPECT_FALSE(reads_back({0, 10, 110, 310, 410}, {0, 10, 110, 310, 410}, {100, 200, 100, 200, 100}));
  // Contiguous blocks form no run of three and stay where they are listed.
  EXPECT_TRUE(reads_back({0, 100, 200, 400, 500}, {0, 100, 200, 400, 500}, {100, 100, 200, 100, 200}));
  // A run in which every gap also equals the item's own size is not repaired.
  EXPECT_TRUE(reads_back({0, 100, 200, 300, 400}, {0, 100, 200, 300, 400}, {100, 100, 100, 100, 100}));
  // A run of two is not repaired, even when it looks shifted.
  EXPECT_TRUE(reads_back({0, 100, 200}, {0, 100, 200}, {100, 50, 10}));
}

TEST_F(PdsTest, HeaderDate) {
  // The year 1999 is refused, as are dates and hours that do not exist. Milliseconds from 1000 up
  // are accepted only in second 59, so 1500 passes there and fails in second 58. The file itself
  // is still read in each case.
  const struct {
    std::uint16_t y, mo, d, h, mi, s, ms;
    std::optional<double> want;
  } cases[] = {
      {2023, 5, 17, 14, 30, 15, 0, 1684333815.0},
      {2024, 2, 29, 0, 0, 0, 500, 1709164800.5},
      {2023, 2, 30, 0, 0, 0, 0, std::nullopt},
      {1999, 1, 1, 0, 0, 0, 0, std::nullopt},
      {2023, 13, 1, 0, 0, 0, 0, std::nullopt},
      {2023, 1, 1, 24, 0, 0, 0, std::nullopt},
      {2023, 1, 1, 0, 0, 58, 1500, std::nullopt},
      {2023, 1, 1, 0, 0, 59, 1500, 1672531200.0 + 59 + 1.5},  // leap-second milliseconds
  };
  for (const auto& c : cases) {
    PdsSpec s;
    s.year = c.y, s.month = c.mo, s.day = c.d, s.hour = c.h, s.minute = c.mi, s.second = c.s, s.ms = c.ms;
    s.names = {{u"A", u"", 3}};
    s.blocks = {block(0, 0, k10ms, {1})};
    auto ds = read_bytes(build_pds(s).bytes);
    ASSERT_TRUE(ds) << ds.error();
    EXPECT_EQ(ds->epoch_hint_utc, c.want) << c.y << "-" << c.mo << "-" << c.d;
  }
}

TEST_F(PdsTest, BlocksThatShareTheirBytesCannotExhaustMemory) {
  PdsSpec s;
  s.names = {{u"A", u"", 1}};
  s.blocks = {block(0, 0, 1, std::vector<double>(4000, 1), PdsSampleType::Byte)};
  PdsBuilt first = build_pds(s);
  for (int i = 1; i < 2000; ++i) {
    // Each block starts where the one before ends, so none of its samples could be dropped for not
    // advancing. With no samples of its own, it stores nothing and lists the same offset as the
    // others. In all, 2000 × 4000 = 8,000,000 samples are claimed on 4000 stored bytes, while each
    // block alone looks possible.
    PdsBlockSpec b = block(0, std::uint64_t(i) * 4000, 1, {}, PdsSampleType::Byte);
    b.count = 4000;
    b.listed = static_cast<std::uint32_t>(first.placed[0]);
    s.blocks.push_back(b);
  }
  auto ds = read_bytes(build_pds(s).bytes);
  ASSERT_FALSE(ds);
  EXPECT_EQ(ds.error(), "The PDS blocks claim more samples than the file holds.");
}

}  // namespace
}  // namespace tv

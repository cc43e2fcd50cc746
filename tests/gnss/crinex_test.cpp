/*
 * Checks Compact RINEX decoding from the smallest unit upwards: one difference-coded number, one
 * text line patched by the next, then whole version 1 and version 3 texts, and last recorded
 * files. Synthetic inputs are a built header plus hand-written lines, and the decoded body is
 * compared line by line, so columns and trailing blanks count as well as values. Recorded files
 * are decoded, read by the same observation reader as their plain twins and compared epoch by
 * epoch. Further tests hold that reader to known totals. The message language is a shared global,
 * which the failure test switches and sets back to English.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "base/lang.h"
#include "fixtures.h"
#include "gnss/crinex.h"
#include "gnss/rinex.h"
#include "support/realdata.h"

namespace tv {
namespace {

// Time bounds for read_rinex_obs, in the same seconds as an epoch's t and so wide that no real
// epoch falls outside.
constexpr double kAll0 = -1e300, kAll1 = 1e300;


using test::hdr;

// nobs changes the declared count but not the two codes listed, so a test can declare 1, 0 or
// 999999 types. The first two lines belong to Compact RINEX itself and must not reach the decoded
// text.
std::string crx1_header(int nobs = 2) {
  std::string s = hdr("1.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE");
  s += hdr("RNX2CRX ver.4.0.7                       01-Jan-21 00:00", "CRINEX PROG / DATE");
  s += hdr("     2.11           OBSERVATION DATA    M (MIXED)", "RINEX VERSION / TYPE");
  s += hdr(fmt::format("{:6d}    C1    P2", nobs), "# / TYPES OF OBSERV");
  return s + hdr("", "END OF HEADER");
}

// G has two types, E one and J none, so the number of fields in a record has to come from its
// satellite's own system.
std::string crx3_header() {
  std::string s = hdr("3.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE");
  s += hdr("RNX2CRX ver.4.0.7                       21-Dec-21 00:00", "CRINEX PROG / DATE");
  s += hdr("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
  s += hdr("G    2 C1C C2W", "SYS / # / OBS TYPES");
  s += hdr("E    1 C1C", "SYS / # / OBS TYPES");
  return s + hdr("", "END OF HEADER");
}

// A closing newline adds no empty element, but an empty line does: "a\n\n" gives "a" and "". The
// tests need this to see satellites without values.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p < s.size()) {
    std::size_t nl = s.find('\n', p);
    out.push_back(s.substr(p, nl - p));
    p = nl + 1;
  }
  return out;
}

// The body of a decoded text, after END OF HEADER.
std::vector<std::string> body_of(const std::string& s) {
  auto lines = lines_of(s);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("END OF HEADER") != std::string::npos)
      return std::vector<std::string>(lines.begin() + long(i) + 1, lines.end());
  // A text without the end label gives an empty list, which then fails the comparison with the
  // expected lines.
  return {};
}

TEST(Crinex, DiffFieldArcs) {
  DiffArc arc;
  // A third-order arc: the fourth and fifth values are both third differences.
  const std::pair<const char*, std::optional<std::int64_t>> seq[] = {
      {"3&5000", 5000}, {"1200", 6200}, {"30", 7430}, {"-4", 8686}, {"  2 ", 9970},
      {"", std::nullopt}, {"x", std::nullopt}, {"3", 11285}};
  // One arc runs through the whole sequence, so the order of the entries matters. After 5000 and
  // 6200, 30 raises the first difference to 1230, giving 7430; -4 makes the second difference 26
  // and the first 1256, giving 8686. The blank and the unreadable field leave the arc as it was,
  // so the last 3 takes the second difference from 28 to 31 and the first to 1315: 9970 + 1315 =
  // 11285.
  for (auto& [f, want] : seq) EXPECT_EQ(decode_diff_field(arc, f), want) << f;

  struct Init {
    const char* field;
    std::optional<std::int64_t> value;
    int order;
  };
  // With no number before the & the order is 3; 12 is held to 9 and 0 is raised to 1. With nothing
  // after the & the arc stays unstarted, at order 0.
  const Init inits[] = {{"&1234", 1234, 3}, {"12&5", 5, 9}, {"0&5", 5, 1}, {" 2 & -7 ", -7, 2}, {"3&", std::nullopt, 0}};
  for (const Init& i : inits) {
    DiffArc a;
    EXPECT_EQ(decode_diff_field(a, i.field), i.value) << i.field;
    EXPECT_EQ(a.started, i.value.has_value());
    EXPECT_EQ(int(a.order), i.order);
  }
  // A difference on an arc never started gives nothing and starts nothing.
  DiffArc cold;
  EXPECT_EQ(decode_diff_field(cold, "100"), std::nullopt);
  EXPECT_FALSE(cold.started);
  EXPECT_EQ(decode_diff_field(cold, "1&100"), 100);
  // At order 1 the field is the first difference itself: 100 + 5.
  EXPECT_EQ(decode_diff_field(cold, "5"), 105);

  // Sums beyond 64 bits give a missing value and end the arc.
  DiffArc big;
  // 9223372036854775000 + 807 is exactly INT64_MAX, so the limit itself still counts as a value
  // and one more overflows.
  EXPECT_EQ(decode_diff_field(big, "1&9223372036854775000"), 9223372036854775000);
  EXPECT_EQ(decode_diff_field(big, "807"), INT64_MAX);
  EXPECT_EQ(decode_diff_field(big, "1"), std::nullopt);
  EXPECT_FALSE(big.started);
  EXPECT_EQ(decode_diff_field(big, "1"), std::nullopt);
}

TEST(Crinex, TextDiff) {
  // A blank keeps the old character, & turns it into a blank, and another character replaces it.
  // Here A and B stay, C is blanked, D becomes 1, and E stays because the difference ends before
  // it.
  EXPECT_EQ(apply_text_diff("ABCDE", "  &1"), "AB 1E");
  // A difference longer than the old line extends it, but blanks at the end are dropped.
  EXPECT_EQ(apply_text_diff("AB", "    X  "), "AB  X");
  EXPECT_EQ(apply_text_diff("ABC", ""), "ABC");
  EXPECT_EQ(apply_text_diff("A\xC3\xA9" "C", "  x"), "A\xC3\xA9x");  // characters, not bytes
}

// Three satellites with two types each go through four epochs. An epoch is its line, a clock line,
// then one line per satellite in list order, so a missing empty line would shift the records after
// it.
TEST(Crinex, Version1Records) {
  std::string s = crx1_header();
  s += "&21  1  1  0  0  0.0000000  0  3G01G02R03\n";
  s += "\n";  // clock line
  // Values are whole thousandths: 20000000000 comes out as 20000000.000. The text after the two
  // values shows up nowhere in the result.
  s += "3&20000000000 3&20000001000 0 ab\n";
  s += " 3&21000000000\n";  // first field blank: missing
  s += "3&22000000000 3&-1\n";
  // The 30 stands in columns 16 and 17, over the old seconds. The blanks before it and the missing
  // rest keep the other characters, satellite list included.
  s += "                30\n";  // seconds become 30
  s += "\n";
  s += "1000 500\n";
  s += " 500\n";
  s += "\n";   // R03 without values
  s += "                 1\n";  // 00:00:31
  s += "\n";
  // For G01's second type, 250 is a second difference: 500 + 250 = 750, and 20000001.500 becomes
  // 20000002.250.
  s += " 250\n";  // first field blank between two blanks: missing, its arc is kept
  s += "\n\n";
  s += "                 2\n";  // 00:00:32
  s += "\n";
  // The first difference is still 1000, so 20000001.000 goes to 20000002.000, as though no epoch
  // lay between.
  s += "0\n";     // the kept arc goes on: second difference 0
  s += "\n\n";
  auto r = crinex1_to_rinex(s);
  ASSERT_TRUE(r) << r.error();
  // A value takes 14 columns plus two blanks after it, so a missing first value leaves 16 blanks
  // before the second. Trailing blanks are dropped, yet a satellite without values keeps its empty
  // line.
  const std::vector<std::string> want = {
      " 21  1  1  0  0  0.0000000  0  3G01G02R03",
      "  20000000.000    20000001.000",
      "                  21000000.000",
      "  22000000.000          -0.001",
      " 21  1  1  0  0 30.0000000  0  3G01G02R03",
      "  20000001.000    20000001.500",
      "                  21000000.500",
      "",
      " 21  1  1  0  0 31.0000000  0  3G01G02R03",
      "                  20000002.250",
      "",
      "",
      " 21  1  1  0  0 32.0000000  0  3G01G02R03",
      "  20000002.000",
      "",
      "",
  };
  EXPECT_EQ(body_of(*r), want);
  // The header is passed on without the two Compact RINEX lines.
  EXPECT_EQ(lines_of(*r)[0].substr(60), "RINEX VERSION / TYPE");
}

TEST(Crinex, Version1EpochLayoutAndEvents) {
  std::string ids;
  // 28 satellites need three epoch lines, of 12, 12 and 4 identifiers. At three characters each, a
  // full line holds 36.
  for (int k = 1; k <= 28; ++k) ids += fmt::format("G{:02d}", k);
  std::string s = crx1_header(1);
  s += "&21  1  1  0  0  0.0000000  0 28" + ids + "\n\n";
  for (int k = 1; k <= 28; ++k) s += fmt::format("1&{}\n", k);
  s += "&21  1  1  0  0 30.0000000  2  2\n\n";  // event with two lines copied as they are
  s += "  a comment                                                 COMMENT\n  x\n";
  s += "&short line\n\n";  // shorter than 29 characters: an event, no lines follow
  auto r = crinex1_to_rinex(s);
  ASSERT_TRUE(r) << r.error();
  auto body = body_of(*r);
  // Three epoch lines, 28 records, the event with its two copied lines, and the short line. That
  // puts the first satellite at index 3 and the event at 31.
  ASSERT_EQ(body.size(), 3u + 28u + 4u);
  EXPECT_EQ(body[0], " 21  1  1  0  0  0.0000000  0 28" + ids.substr(0, 36));
  EXPECT_EQ(body[1], std::string(32, ' ') + ids.substr(36, 36));
  EXPECT_EQ(body[2], std::string(32, ' ') + ids.substr(72));
  EXPECT_EQ(body[3], "         0.001");
  EXPECT_EQ(body[30], "         0.028");
  EXPECT_EQ(body[31], " 21  1  1  0  0 30.0000000  2  2");
  EXPECT_EQ(body[32], "  a comment                                                 COMMENT");
  EXPECT_EQ(body[33], "  x");
  EXPECT_EQ(body[34], " short line");
}

TEST(Crinex, Version3Records) {
  std::string s = crx3_header();
  // The satellite list starts at column 41. In the result the epoch line ends after the count, and
  // each identifier moves to the front of its own record.
  s += "> 2021 12 21 00 00  0.0000000  0  3      G01J02E05\n";
  s += "\n";
  s += "3&24600158420 3&24600162100\n";
  s += "1&5\n";               // system without a count: identifier alone
  s += "3&23000000000 9 ff\n";  // one Galileo type: the rest is ignored
  s += "                   30\n";  // seconds 30
  s += "\n";
  s += " 100\n";  // first missing, second continues its arc
  s += "\n";
  s += "1\n";
  s += "> 2021 12 21 00 01  0.0000000  4  1\n";  // event: copied, then one line
  s += "\n";
  s += "  EVENT TEXT\n";
  s += "> 2021 12 21 00 02  0.0000000\n";  // shorter than 32: a normal epoch with n = 0
  s += "\n";
  auto r = crinex3_to_rinex(s);
  ASSERT_TRUE(r) << r.error();
  const std::vector<std::string> want = {
      "> 2021 12 21 00 00  0.0000000  0  3",
      "G01  24600158.420    24600162.100",
      "J02",
      "E05  23000000.000",
      "> 2021 12 21 00 00 30.0000000  0  3",
      "G01                  24600162.200",
      "J02",
      "E05  23000000.001",
      "> 2021 12 21 00 01  0.0000000  4  1",
      "  EVENT TEXT",
      "> 2021 12 21 00 02  0.0000000",
  };
  EXPECT_EQ(body_of(*r), want);
}

TEST(Crinex, Failures) {
  UI_LANG = 1;
  const std::string v3 = crx3_header();
  struct Case {
    std::string text;
    bool v3;
    const char* en;
    const char* fr;
  };
  // A version that is not a number is reported as 0, and a count of 0 types gives the message for
  // a header without the types line.
  const Case cases[] = {
      {"", true, "Empty CRINEX.", "CRINEX vide."},
      {"1.0   RINEX\n", false, "Not a Compact RINEX file.", "Pas un fichier Compact RINEX."},
      {v3, false, "Compact RINEX v3 unsupported here (v1 expected).", "Compact RINEX v3 non géré ici (v1 attendu)."},
      {crx1_header(), true, "Compact RINEX v1 unsupported (v3 expected).", "Compact RINEX v1 non géré (v3 attendu)."},
      {"x.y COMPACT RINEX\n", true, "Compact RINEX v0 unsupported (v3 expected).", "Compact RINEX v0 non géré (v3 attendu)."},
      {crx1_header(0), false, "RINEX v2 header without “# / TYPES OF OBSERV”.",
       "En-tête RINEX v2 sans « # / TYPES OF OBSERV »."},
  };
  for (const Case& c : cases) {
    // The wording is checked for the language set when the decoder runs: 1 is English, 0 French.
    for (int lang : {1, 0}) {
      UI_LANG = static_cast<unsigned char>(lang);
      auto r = c.v3 ? crinex3_to_rinex(c.text) : crinex1_to_rinex(c.text);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), lang == 1 ? c.en : c.fr);
    }
  }
  UI_LANG = 1;
  // A handful of bytes that would expand to gigabytes is refused.
  std::string bomb = crx1_header(999999) + "&21  1  1  0  0  0.0000000  0999";
  for (int k = 0; k < 999; ++k) bomb += "G01";
  bomb += "\n" + std::string(4000, '\n');
  auto r = crinex1_to_rinex(bomb);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("expands beyond"), std::string::npos);
}

// ASSERT macros need a function returning void, and a failure here leaves this helper, not the
// test that called it. The sizes come first because the loop indexes both lists by a's count.
void expect_same_epochs(const RinexObs& a, const RinexObs& b) {
  ASSERT_EQ(a.epochs.size(), b.epochs.size());
  for (std::size_t i = 0; i < a.epochs.size(); ++i) ASSERT_EQ(a.epochs[i], b.epochs[i]) << "epoch " << i;
  EXPECT_EQ(a.approx_xyz, b.approx_xyz);
}

TEST(CrinexReal, DecodesToTheEpochsOfThePlainTwin) {
  struct Pair {
    const char* crx;
    const char* rnx;
    bool v3;
    std::size_t epochs;
    double c1, c2;
  };
  const Pair pairs[] = {
      {"ACOR00ESP_R_20213550000_01D_30S_MO.crx", "ACOR00ESP_R_20213550000_01D_30S_MO.rnx", true, 25,
       24600158.420, 24600162.100},
      {"delf0010.21d", "delf0010.21o", false, 105, 24033719.353, 24033721.351},
      {"sample.crx.gz", "sample.rnx.gz", true, 1, 24799318.768, 24799319.752},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.crx);
    TV_RINEX_OR_SKIP(crx, p.crx);
    TV_RINEX_OR_SKIP(rnx, p.rnx);
    auto decoded = p.v3 ? crinex3_to_rinex(crx) : crinex1_to_rinex(crx);
    ASSERT_TRUE(decoded) << decoded.error();
    auto from_crx = read_rinex_obs(*decoded, kAll0, kAll1);
    auto from_rnx = read_rinex_obs(rnx, kAll0, kAll1);
    ASSERT_TRUE(from_crx) << from_crx.error();
    ASSERT_TRUE(from_rnx) << from_rnx.error();
    // Two equally wrong readings would compare equal, so the epoch count and the first satellite's
    // values are also held to fixed numbers.
    EXPECT_EQ(from_rnx->epochs.size(), p.epochs);
    expect_same_epochs(*from_crx, *from_rnx);
    ASSERT_FALSE(from_rnx->epochs.empty());
    ASSERT_FALSE(from_rnx->epochs[0].sats.empty());
    const SatObs& s = from_rnx->epochs[0].sats[0];
    EXPECT_DOUBLE_EQ(s.c1, p.c1);
    EXPECT_DOUBLE_EQ(s.c2.value_or(0), p.c2);
  }
}

}  // namespace
}  // namespace tv
namespace tv {
namespace {
// The cases fill this by position, so reordering the fields would silently change what the
// expected numbers mean.
struct Stats {
  std::size_t epochs = 0, sat_obs = 0, with_c2 = 0;
};
Stats stats_of(const RinexObs& o) {
  Stats s;
  s.epochs = o.epochs.size();
  for (auto& e : o.epochs) {
    s.sat_obs += e.sats.size();
    for (auto& x : e.sats) s.with_c2 += x.c2.has_value();
  }
  return s;
}

TEST(RinexReal, CountsOfEveryObservationFile) {
  struct Case {
    const char* file;
    Stats want;
    double t0;
  };
  // t0 is in seconds since 1970: 1640044800 is midnight on 2021-12-21. The zero in the last row
  // means that none of its 4640 satellite entries has a second value.
  const Case cases[] = {
      {"ACOR00ESP_R_20213550000_01D_30S_MO.rnx", {25, 249, 249}, 1640044800.0},
      {"delf0010.21o", {105, 1247, 1244}, 1609459200.0},
      {"KOSG0010.95O", {3, 23, 23}, 788918400.0},
      {"GEOP092I.24o.gz", {599, 4640, 0}, 1711960276.4427602},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TV_RINEX_OR_SKIP(text, c.file);
    auto obs = read_rinex_obs(text, kAll0, kAll1);
    ASSERT_TRUE(obs) << obs.error();
    Stats s = stats_of(*obs);
    EXPECT_EQ(s.epochs, c.want.epochs);
    EXPECT_EQ(s.sat_obs, c.want.sat_obs);
    EXPECT_EQ(s.with_c2, c.want.with_c2);
    ASSERT_FALSE(obs->epochs.empty());
    EXPECT_DOUBLE_EQ(obs->epochs[0].t, c.t0);
  }
}

TEST(RinexReal, Nya1FullDayFromCompactRinex) {
  TV_NYA1_OR_SKIP(obs);
  Stats s = stats_of(*obs);
  // Stops here on a wrong count, as the lines below index into the epochs. 2880 epochs of 30 s
  // make a day, so the last one starts 2879 * 30 = 86370 s after the first.
  ASSERT_EQ(s.epochs, 2880u);
  EXPECT_EQ(s.sat_obs, 33830u);
  EXPECT_EQ(s.with_c2, 33770u);
  EXPECT_EQ(obs->epochs.front().t, 1714694400.0);
  EXPECT_EQ(obs->epochs.back().t, 1714780770.0);
  EXPECT_EQ(obs->approx_xyz, (std::array<double, 3>{1202434.1303, 252632.2212, 6237772.4351}));
  const SatObs& first = obs->epochs[0].sats[0];
  EXPECT_EQ(first, (SatObs{27, 22265735.555, 22265744.746}));
}
}  // namespace
}  // namespace tv

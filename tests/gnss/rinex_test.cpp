#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "base/lang.h"
#include "fixtures.h"
#include "gnss/rinex.h"
#include "support/realdata.h"

namespace tv {
namespace {

constexpr double kAll0 = -1e300, kAll1 = 1e300;
using Obs = std::optional<double>;

using test::hdr;

std::string version_line(double v, char type = 'O') {
  return hdr(fmt::format("{:9.2f}{:11}{}", v, "", type == 'O' ? "OBSERVATION DATA    M" : "N: GNSS NAV DATA"),
             "RINEX VERSION / TYPE");
}

std::string field(Obs v) { return v ? fmt::format("{:14.3f}  ", *v) : std::string(16, ' '); }

// RINEX 3 header with the given GPS observation types.
std::string v3_header(const std::vector<std::string>& gps_types) {
  std::string s = version_line(3.04);
  s += hdr("  4789028.4701   176610.0133  4195017.0310", "APPROX POSITION XYZ");
  std::string sys = fmt::format("G  {:3d}", gps_types.size());
  for (auto& t : gps_types) sys += " " + t;
  s += hdr(sys, "SYS / # / OBS TYPES");
  s += hdr("R    2 C1C C2C", "SYS / # / OBS TYPES");
  return s + hdr("", "END OF HEADER");
}

std::string v3_epoch(int sec, int flag, int n) {
  return fmt::format("> 2021 12 21 00 00 {:2d}.0000000  {}{:3d}\n", sec, flag, n);
}

std::string v3_sat(const char* id, std::vector<Obs> vals) {
  std::string s = id;
  for (auto& v : vals) s += field(v);
  return s + "\n";
}

// 2021-12-21 00:00:00 on the file's clock.
constexpr double kT0 = 1640044800.0;

TEST(RinexObs, FailuresAndTheirMessages) {
  UI_LANG = 1;
  const std::string v3_hdr = v3_header({"C1C", "C2W"});
  struct Case {
    std::string text;
    const char* en;
  };
  const Case cases[] = {
      {"", "No C1/P1 code in the RINEX v2 header."},
      {version_line(3.04, 'N') + hdr("", "END OF HEADER"), "RINEX file of type “N” (observations expected)."},
      {v3_header({"L1C", "C2W"}), "No GPS C1 code in the RINEX header."},
      // A RINEX 3 header without its version line is read with the RINEX 2 rules.
      {v3_hdr.substr(v3_hdr.find('\n') + 1), "No C1/P1 code in the RINEX v2 header."},
      // Epoch-line checks stop the read even outside the window and on event lines.
      {v3_hdr + "> 2021 xx 21 00 00  0.0000000  0  0\n", "epoch: month"},
      {v3_hdr + "> 2021\n", "epoch: month"},
      {v3_hdr + "> 2021 12 21 00 00\n", "epoch: second"},
      {v3_hdr + "> 2021 02 29 00 00  0.0000000  4  0\n", "epoch: invalid date"},
      {v3_hdr + "> x\n", "epoch: year"},
  };
  for (const Case& c : cases) {
    auto r = read_rinex_obs(c.text, kT0 + 1e6, kT0 + 2e6);
    ASSERT_FALSE(r) << c.en;
    EXPECT_EQ(r.error(), c.en);
  }
  UI_LANG = 0;
  EXPECT_EQ(read_rinex_obs("", 0, 1).error(), "Aucun code C1/P1 dans l'en-tête RINEX v2.");
  EXPECT_EQ(read_rinex_obs(cases[1].text, 0, 1).error(),
            "Fichier RINEX de type « N » (observations attendues).");
  EXPECT_EQ(read_rinex_obs(cases[4].text, 0, 1).error(), "époque : mois");
  EXPECT_EQ(check_epoch_date(2021, 2, 29).error(), "époque : date invalide");
  EXPECT_TRUE(check_epoch_date(2024, 2, 29));
  UI_LANG = 1;
}

TEST(RinexObs, V3CodePreferenceWindowAndEvents) {
  // Types: C1C C1W C2C C2W. L1 order C1C, C1W; L2 order C2W before C2C.
  std::string s = v3_header({"C1C", "L1C", "C1W", "C2C", "C2W"});
  s += v3_epoch(0, 0, 6);
  s += v3_sat("G01", {1.0e7, 5.0, 2.0e7, 3.0e7, 3.5e7});  // C1C wins, C2W wins
  s += v3_sat("G02", {std::nullopt, 5.0, 2.1e7, 3.1e7});  // blank C1C: C1W; C2W missing: C2C
  s += v3_sat("G03", {0.0, 5.0, std::nullopt, 3.2e7, 3.3e7});  // no usable L1 code: dropped
  s += v3_sat("G00", {1.0e7});                            // satellite 0 is no GPS satellite
  s += v3_sat("R05", {1.0e7});                            // other system
  s += "\n";                                              // empty line counted as one of n
  s += v3_epoch(30, 4, 3);  // event: this line and the next three are skipped unparsed
  s += "> this is no epoch\nG07 garbage\nG08\n";
  s += v3_epoch(30, 1, 1);  // flag 1 is read normally
  s += v3_sat("G09", {2.2e7});
  s += v3_epoch(60, 0, 1);  // every satellite dropped: no epoch
  s += v3_sat("G10", {0.0});
  s += v3_epoch(90, 0, 1);  // past the window
  s += v3_sat("G11", {2.3e7});

  auto r = read_rinex_obs(s, kT0, kT0 + 60);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->epochs.size(), 2u);
  const ObsEpoch& e0 = r->epochs[0];
  EXPECT_EQ(e0.t, kT0);
  ASSERT_EQ(e0.sats.size(), 2u);
  EXPECT_EQ(e0.sats[0], (SatObs{1, 1.0e7, 3.5e7}));
  EXPECT_EQ(e0.sats[1], (SatObs{2, 2.1e7, 3.1e7}));
  EXPECT_EQ(r->epochs[1], (ObsEpoch{kT0 + 30, {SatObs{9, 2.2e7, std::nullopt}}}));
  ASSERT_TRUE(r->approx_xyz);
  EXPECT_EQ(*r->approx_xyz, (std::array<double, 3>{4789028.4701, 176610.0133, 4195017.0310}));

  // Both bounds are included; CRLF reads as LF.
  std::string crlf;
  for (char c : s) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  auto w = read_rinex_obs(crlf, kT0 + 30, kT0 + 90);
  ASSERT_TRUE(w) << w.error();
  ASSERT_EQ(w->epochs.size(), 2u);
  EXPECT_EQ(w->epochs[0].t, kT0 + 30);
  EXPECT_EQ(w->epochs[1].sats[0].prn, 11);
}

TEST(RinexObs, HeaderPositionAndMissingEnd) {
  std::string s = version_line(3.04);
  s += hdr("  1.0 2.0 3.0", "APPROX POSITION XYZ");
  s += hdr("  4.0 5.0 x", "APPROX POSITION XYZ");  // two values: no change
  s += hdr("G    1 C1C", "SYS / # / OBS TYPES");
  s += v3_epoch(0, 0, 1) + v3_sat("G01", {2e7});   // no END OF HEADER: all header
  auto r = read_rinex_obs(s, kAll0, kAll1);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->epochs.empty());
  EXPECT_EQ(*r->approx_xyz, (std::array<double, 3>{1, 2, 3}));
  s += hdr(" 7 8 9", "APPROX POSITION XYZ");
  EXPECT_EQ(*read_rinex_obs(s, kAll0, kAll1)->approx_xyz, (std::array<double, 3>{7, 8, 9}));
  // GPS continuation lines of the type list count; another system's do not.
  std::string c = version_line(3.04);
  c += hdr("R    1 C1C", "SYS / # / OBS TYPES");
  c += hdr("       C1W", "SYS / # / OBS TYPES");
  c += hdr("G    2 L1C", "SYS / # / OBS TYPES");
  c += hdr("       C1W", "SYS / # / OBS TYPES");
  c += hdr("", "END OF HEADER") + v3_epoch(0, 0, 1) + v3_sat("G04", {1.0, 2.4e7});
  auto rc = read_rinex_obs(c, kAll0, kAll1);
  ASSERT_TRUE(rc) << rc.error();
  ASSERT_EQ(rc->epochs.size(), 1u);
  EXPECT_EQ(rc->epochs[0].sats[0].c1, 2.4e7);
  EXPECT_FALSE(rc->approx_xyz);
}

// RINEX 2 pieces.
std::string v2_header(const std::vector<std::string>& types) {
  std::string s = version_line(2.11);
  for (std::size_t i = 0; i < types.size(); i += 9) {
    std::string l = i == 0 ? fmt::format("{:6d}", types.size()) : std::string(6, ' ');
    for (std::size_t k = i; k < types.size() && k < i + 9; ++k) l += "    " + types[k];
    s += hdr(l, "# / TYPES OF OBSERV");
  }
  return s + hdr("", "END OF HEADER");
}

std::string v2_epoch(int yy, int mo, int d, int sec, int flag, const std::vector<std::string>& ids,
                     int n = -1) {
  if (n < 0) n = int(ids.size());
  std::string s = fmt::format(" {:02d} {:2d} {:2d}  0  0{:11.7f}  {}{:3d}", yy, mo, d, double(sec), flag, n);
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (k > 0 && k % 12 == 0) s += "\n" + std::string(32, ' ');
    s += ids[k];
  }
  return s + "\n";
}

std::string v2_sat(const std::vector<Obs>& vals) {
  std::string s;
  for (std::size_t i = 0; i < vals.size(); ++i) {
    s += field(vals[i]);
    if (i % 5 == 4 || i + 1 == vals.size()) {
      while (!s.empty() && s.back() == ' ') s.pop_back();
      s += "\n";
    }
  }
  return s;
}

TEST(RinexObs, V2CodesIdentifiersAndSkippedLines) {
  std::string s = v2_header({"L1", "C1", "P1", "P2"});
  s += v2_epoch(21, 1, 1, 0, 0, {"G05", " 06", "R05", "G00", "G07"});
  s += v2_sat({1.0, 2.1e7, 2.2e7, 2.3e7});  // P1 preferred to C1
  s += v2_sat({1.0, 2.1e7, std::nullopt, 2.3e7});  // blank P1: C1
  s += v2_sat({1.0, 2.1e7, 2.2e7});         // R05 dropped
  s += v2_sat({1.0, 2.1e7, 0.0});           // G00 is satellite 0 here; P1 0.000: C1
  s += v2_sat({1.0});                       // G07: no code at all, dropped
  // 31 November: this line is skipped alone and the next lines are tried as epoch lines.
  s += v2_epoch(21, 11, 31, 0, 0, {"G01"});
  s += v2_epoch(21, 1, 1, 30, 3, {}, 2);    // event with two lines to pass over
  s += "  a line of header text\n  another one\n";
  s += v2_epoch(79, 1, 1, 0, 0, {"G08"});   // two-digit year 79 is 2079: outside
  s += v2_sat({1.0, 2.0e7});
  s += v2_epoch(80, 1, 1, 0, 0, {"G09"});   // 80 is 1980
  s += v2_sat({1.0, 2.0e7});

  auto r = read_rinex_obs(s, 0, 3155760000.0);  // up to 2070-01-01
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->epochs.size(), 2u);
  const auto& sats = r->epochs[0].sats;
  ASSERT_EQ(sats.size(), 3u);
  EXPECT_EQ(sats[0], (SatObs{5, 2.2e7, 2.3e7}));
  EXPECT_EQ(sats[1], (SatObs{6, 2.1e7, 2.3e7}));
  EXPECT_EQ(sats[2], (SatObs{0, 2.1e7, std::nullopt}));
  EXPECT_EQ(r->epochs[0].t, 1609459200.0);
  EXPECT_EQ(r->epochs[1].t, 315532800.0);
  EXPECT_EQ(r->epochs[1].sats[0].prn, 9);
}

TEST(RinexObs, V2ContinuationLines) {
  // 30 satellites, 9 observation types: two continuation lines of identifiers, two
  // observation lines per satellite.
  std::vector<std::string> types = {"L1", "L2", "S1", "S2", "D1", "D2", "L5", "C1", "P2"};
  std::string s = v2_header(types);
  std::vector<std::string> ids;
  for (int k = 1; k <= 30; ++k) ids.push_back(fmt::format("G{:02d}", k));
  s += v2_epoch(21, 1, 1, 0, 0, ids);
  for (int k = 1; k <= 30; ++k) {
    std::vector<Obs> v(9, 1.0);
    v[7] = 2.0e7 + k;
    v[8] = 2.1e7 + k;
    s += v2_sat(v);
  }
  s += v2_epoch(21, 1, 1, 30, 0, {"G31"});
  s += v2_sat({1, 1, 1, 1, 1, 1, 1, 2.5e7, std::nullopt});
  auto r = read_rinex_obs(s, kAll0, kAll1);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->epochs.size(), 2u);
  ASSERT_EQ(r->epochs[0].sats.size(), 30u);
  for (int k = 1; k <= 30; ++k)
    EXPECT_EQ(r->epochs[0].sats[k - 1], (SatObs{std::uint8_t(k), 2.0e7 + k, 2.1e7 + k}));
  EXPECT_EQ(r->epochs[1].sats[0], (SatObs{31, 2.5e7, std::nullopt}));
}

TEST(RinexObs, FieldReaders) {
  rnx::Tokens tk("  12 -7 +3 x  ");
  EXPECT_EQ(parse_int_token(tk), 12);
  EXPECT_EQ(parse_int_token(tk), -7);
  EXPECT_EQ(parse_int_token(tk), 3);
  EXPECT_EQ(parse_int_token(tk), std::nullopt);
  EXPECT_EQ(parse_int_token(tk), std::nullopt);
  EXPECT_EQ(parse_int_cols(" 21 12", 3, 6), 12);
  EXPECT_EQ(parse_int_cols(" 21 12", 3, 7), std::nullopt);  // past the end
  EXPECT_EQ(parse_int_cols(" 21  +", 3, 6), std::nullopt);
  EXPECT_EQ(parse_int_cols("9223372036854775808", 0, 19), std::nullopt);
  EXPECT_EQ(parse_int_cols("\xC3\xA9" "5", 1, 3), std::nullopt);  // cuts a character
}

TEST(RinexObsReal, KosgVersion2File) {
  TV_RINEX_OR_SKIP(text, "KOSG0010.95O");
  auto r = read_rinex_obs(text, kAll0, kAll1);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->epochs.size(), 3u);
  EXPECT_EQ(r->epochs[0].t, 788918400.0);  // 1995-01-01
  EXPECT_EQ(r->epochs[0].sats[0], (SatObs{6, 24479975.232, 24479973.678}));
}

TEST(RinexObsReal, SmartphoneFileHasNoL2) {
  TV_RINEX_OR_SKIP(text, "GEOP092I.24o.gz");
  auto r = read_rinex_obs(text, kAll0, kAll1);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->epochs.size(), 599u);
  EXPECT_DOUBLE_EQ(r->epochs[0].t, 1711960276.4427602);
  EXPECT_EQ(r->epochs[0].sats[0].prn, 6);
  EXPECT_EQ(r->epochs[0].sats[0].c1, 23646144.486);
  for (const auto& e : r->epochs)
    for (const auto& s : e.sats) ASSERT_FALSE(s.c2);
}

}  // namespace
}  // namespace tv

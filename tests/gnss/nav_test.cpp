/*
 * Checks the navigation reader by writing records as text and comparing the ephemerides returned
 * for each satellite, then checks gzip unpacking and archive files. The record builder starts from
 * values the reader accepts and tests change single fields, so a rejection points to the field
 * changed. Records of other systems are mixed in to show that the reader steps over them by the
 * right number of lines. Times are seconds since 1970 on the GPS scale, and each satellite's list
 * is ordered by toe.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "base/lang.h"
#include "base/zlib.h"
#include "fixtures.h"
#include "gnss/rinex_nav.h"
#include "support/realdata.h"

namespace tv {
namespace {

using test::hdr;

std::string nav_header(const char* version = "3.04") {
  return hdr(fmt::format("{:>9}{:11}N: GNSS NAV DATA    M: MIXED", version, ""), "RINEX VERSION / TYPE") +
         hdr("", "END OF HEADER");
}

// 1e-5 takes 18 characters and gets one leading blank; a negative number fills all 19, so
// neighbouring fields can touch. The records' values need no more than 13 significant digits,
// which is why the tests can compare them exactly after reading.
std::string f19(double v) { return fmt::format("{:19.12E}", v); }

// The defaults make a record that the reader accepts. cuc is kept as text so that a test can blank
// it.
struct Rec {
  int prn = 5;
  std::string date = " 2021 12 26 02 00 00";
  double af0 = 1e-5, sqrt_a = 5153.7, health = 0.0, toe_sow = 7200.0, week = 2190.0;
  std::string cuc = f19(2.4e-6);
  int lines = 8;  // the record line and its seven continuation lines
};

std::string gps_record(const Rec& r) {
  std::vector<std::string> l(8);
  // Identifier and date take 3 + 20 = 23 columns. A replaced date must also be 20 characters long,
  // or the clock fields shift. Continuation lines start with four blanks instead.
  l[0] = fmt::format("G{:02d}{}{}{}{}", r.prn, r.date, f19(r.af0), f19(6.5e-12), f19(0.0));
  l[1] = "    " + f19(68.0) + f19(49.0) + f19(4.9e-9) + f19(1.8);  // IODE first
  l[2] = "    " + r.cuc + f19(0.016) + f19(9.6e-6) + f19(r.sqrt_a);
  l[3] = "    " + f19(r.toe_sow) + f19(3.4e-7) + f19(2.4) + f19(-4.5e-8);
  l[4] = "    " + f19(0.967) + f19(193.9) + f19(-1.19) + f19(-7.7e-9);
  l[5] = "    " + f19(2.0e-11) + f19(1.0) + (std::isnan(r.week) ? std::string(19, ' ') : f19(r.week)) + f19(0.0);
  // A NAN week is written as 19 blanks, which keeps the next field in its column.
  l[6] = "    " + f19(2.0) + f19(r.health) + f19(-1.8e-8) + f19(68.0);
  l[7] = "    " + f19(7000.0) + f19(4.0);
  std::string s;
  for (int k = 0; k < r.lines; ++k) s += l[std::size_t(k)] + "\n";
  return s;
}

std::string other_record(char sys, int continuation) {
  std::string s = fmt::format("{}07 2021 12 26 02 00 00{}{}{}\n", sys, f19(1e-5), f19(0.0), f19(0.0));
  // Continuation lines that would read as records if they were not counted.
  for (int k = 0; k < continuation; ++k) s += "G09 2021 12 26 02 00 00" + f19(1e-5) + "\n";
  return s;
}

// Seconds of the week, plus whole weeks, plus the seconds from 1970 to the GPS epoch of
// 1980-01-06: 7200 + 1324512000 + 315964800 = 1640484000. No leap seconds enter.
constexpr double kToe = 7200.0 + 2190.0 * 604800.0 + 315964800.0;

TEST(RinexNav, RecordsOfAMixedFile) {
  Rec a;                 // G05, toe 7200 s of week 2190
  Rec b;
  b.toe_sow = 3600.0;    // G05 again, earlier toe, later in the file
  Rec c;
  c.af0 = 2e-5;          // same toe as a: stays after it
  Rec blank_cuc;
  blank_cuc.prn = 6;
  blank_cuc.cuc = std::string(19, ' ');
  std::string s = nav_header();
  // R and S records get three continuation lines, E, C and J seven. Skipping too few would leave a
  // G09 line to be taken for a record; skipping too many would swallow the start of the GPS record
  // that follows.
  s += other_record('R', 3) + gps_record(a) + other_record('E', 7) + other_record('S', 3) + gps_record(b);
  s += other_record('C', 7) + gps_record(c) + other_record('J', 7) + gps_record(blank_cuc);
  auto r = read_rinex_nav(s);
  ASSERT_TRUE(r) << r.error();
  // Satellites 5 and 6, and no 9 from the decoy lines.
  ASSERT_EQ(r->size(), 2u);
  const auto& g5 = r->at(5);
  ASSERT_EQ(g5.size(), 3u);
  // The list is sorted by toe, with file order kept among equals: b, written second, comes first.
  // a and c share a toe and are not merged; af0 tells them apart.
  EXPECT_EQ(g5[0].toe, kToe - 3600.0);
  EXPECT_EQ(g5[1].toe, kToe);
  EXPECT_EQ(g5[1].af0, 1e-5);
  EXPECT_EQ(g5[2].af0, 2e-5);
  EXPECT_EQ(kToe, 1640484000.0);  // 2021-12-26 02:00:00, GPS scale
  const GpsEphemeris& e = g5[1];
  EXPECT_EQ(e.toc, 1640484000.0);
  EXPECT_EQ(e.af1, 6.5e-12);
  EXPECT_EQ(e.crs, 49.0);
  EXPECT_EQ(e.delta_n, 4.9e-9);
  EXPECT_EQ(e.m0, 1.8);
  EXPECT_EQ(e.cuc, 2.4e-6);
  EXPECT_EQ(e.e, 0.016);
  EXPECT_EQ(e.cus, 9.6e-6);
  EXPECT_EQ(e.sqrt_a, 5153.7);
  EXPECT_EQ(e.cic, 3.4e-7);
  EXPECT_EQ(e.omega0, 2.4);
  EXPECT_EQ(e.cis, -4.5e-8);
  EXPECT_EQ(e.i0, 0.967);
  EXPECT_EQ(e.crc, 193.9);
  EXPECT_EQ(e.omega, -1.19);
  EXPECT_EQ(e.omega_dot, -7.7e-9);
  EXPECT_EQ(e.idot, 2.0e-11);
  EXPECT_EQ(e.health, 0.0);
  // A blank cuc becomes NaN and does not cost the record its place.
  EXPECT_TRUE(std::isnan(r->at(6)[0].cuc));
}

TEST(RinexNav, DroppedRecordsAndMessages) {
  Rec sick;
  sick.health = 1.0;
  Rec no_orbit;
  no_orbit.sqrt_a = 0.0;
  Rec no_week;
  no_week.week = NAN;
  Rec fraction;
  // Seconds written as 0.0 in the same 20 columns, so the form of the time is at fault and not the
  // position of the fields.
  fraction.date = " 2021 12 26 02 0 0.0";
  Rec bad_day;
  bad_day.date = " 2021 02 30 02 00 00";
  Rec sat0;
  sat0.prn = 0;
  Rec cut;
  cut.lines = 7;  // the file ends after the sixth continuation line
  std::string body;
  // Each record has one reason to be dropped. cut stays last, so that the text really ends where
  // its final line should be.
  for (const Rec* r : {&sick, &no_orbit, &no_week, &fraction, &bad_day, &sat0, &cut}) body += gps_record(*r);
  for (int lang : {1, 0}) {
    UI_LANG = static_cast<unsigned char>(lang);
    auto r = read_rinex_nav(nav_header() + body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), lang == 1 ? "No sane GPS ephemeris in the navigation file."
                                   : "Aucune éphéméride GPS saine dans le fichier de navigation.");
    // The version message has one wording.
    EXPECT_EQ(read_rinex_nav(nav_header("2.11") + gps_record(Rec{})).error(), "Navigation RINEX v2.11 (v3 attendue).");
    EXPECT_EQ(read_rinex_nav(nav_header("x") + gps_record(Rec{})).error(), "Navigation RINEX v0 (v3 attendue).");
  }
  UI_LANG = 1;
  // Without a version line the file is read.
  auto ok = read_rinex_nav(hdr("", "END OF HEADER") + body + gps_record(Rec{}));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->at(5).size(), 1u);
}

TEST(RinexNav, Fields) {
  // Fields are 19 wide from column 4: field 0 covers 4 to 22, field 1 covers 23 to 41. The minus
  // sign directly follows the first exponent, so fields must be cut by column, not at blanks. Both
  // D and d count as exponent marks.
  const std::string line = "     1.234567890123D-04-1.500000000000d+01 2.0E+00";
  EXPECT_EQ(read_nav_field(line, 0), 0.0001234567890123);
  EXPECT_EQ(read_nav_field(line, 1), -15.0);
  EXPECT_EQ(read_nav_field(line, 2), 2.0);  // cut short by the end of the line
  EXPECT_TRUE(std::isnan(read_nav_field(line, 3)));  // starts past the end
  EXPECT_TRUE(std::isnan(read_nav_field("    not a number", 0)));
}

TEST(RinexNav, Gunzip) {
  const std::string a = "first member", b = "second member";
  auto ga = gzip_deflate({reinterpret_cast<const std::uint8_t*>(a.data()), a.size()});
  auto gb = gzip_deflate({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()});
  // Two gzip members back to back: the result is the first one alone.
  ga.insert(ga.end(), gb.begin(), gb.end());
  auto r = gunzip_to_vec(ga);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(std::string(r->begin(), r->end()), a);

  const std::uint8_t junk[] = {'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'};
  auto j = gunzip_to_vec(junk);
  ASSERT_FALSE(j);
  EXPECT_EQ(j.error(), "gzip : incorrect header check");
  ga.resize(ga.size() / 2);
  // Twelve bytes hold the ten-byte gzip header and two bytes more, so the stream breaks off. Just
  // the prefix is compared, which leaves the rest of the wording open.
  EXPECT_EQ(gunzip_to_vec({ga.data(), 12}).error().rfind("gzip : ", 0), 0u);

  // A small file that unpacks far beyond the cap fails instead of filling memory.
  std::vector<std::uint8_t> zeros(8u << 20, 0);
  auto bomb = gzip_deflate(zeros, 9);
  auto capped = gunzip_to_vec(bomb, 1u << 20);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error(), "gzip : output exceeds 1048576 bytes");
  // The cap is inclusive: output of exactly 8 MiB passes under a cap of 8 MiB.
  EXPECT_TRUE(gunzip_to_vec(bomb, 8u << 20));
}

TEST(RinexNavReal, ArchiveFiles) {
  UI_LANG = 1;
  {
    TV_RINEX_OR_SKIP(text, "cbw10010.21n.gz");
    EXPECT_EQ(read_rinex_nav(text).error(), "Navigation RINEX v2.11 (v3 attendue).");
  }
  {
    TV_RINEX_OR_SKIP(text, "BRDC00GOP_R_20210010000_01D_MN.rnx.gz");
    EXPECT_EQ(read_rinex_nav(text).error(), "No sane GPS ephemeris in the navigation file.");
  }
  struct Want {
    const char* file;
    std::size_t sats, records;
    double toe_min, toe_max;
    int first_prn;
    double toc, af0, sqrt_a, e;
  };
  // toe_min need not fall on a full hour: 1593043184 is 16 s before midnight, while toe_max is the
  // midnight that ends the day.
  const Want wants[] = {
      {"MOJN00DNK_R_20201770000_01D_MN.rnx.gz", 31, 240, 1593043184.0, 1593129600.0, 1, 1593057600.0,
       1.604342833161e-05, 5153.707128525, 0.01000394229777},
      {"NYA100NOR_S_20241240000_01D_GN.rnx.gz", 31, 215, 1714701584.0, 1714780800.0, 2, 1714701600.0,
       -0.0004430012777448, 5153.708194733, 0.01598984096199},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.file);
    TV_RINEX_OR_SKIP(text, w.file);
    auto r = read_rinex_nav(text);
    ASSERT_TRUE(r) << r.error();
    std::size_t n = 0;
    // Starting from the infinities makes an empty result fail the toe checks below.
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& [prn, list] : *r) {
      n += list.size();
      for (std::size_t k = 0; k < list.size(); ++k) {
        lo = std::min(lo, list[k].toe);
        hi = std::max(hi, list[k].toe);
        if (k > 0) {
          // Equal neighbours are allowed, since records with the same toe are all kept.
          EXPECT_LE(list[k - 1].toe, list[k].toe);
        }
      }
    }
    EXPECT_EQ(r->size(), w.sats);
    EXPECT_EQ(n, w.records);
    EXPECT_EQ(lo, w.toe_min);
    EXPECT_EQ(hi, w.toe_max);
    // Looks the satellite up with find, so a missing one fails with its number as the message. The
    // record compared next is its earliest by toe, which relies on the list order checked above.
    const auto first = r->find(std::uint8_t(w.first_prn));
    ASSERT_TRUE(first != r->end() && !first->second.empty()) << w.first_prn;
    const GpsEphemeris& f = first->second[0];
    EXPECT_EQ(f.toc, w.toc);
    EXPECT_EQ(f.af0, w.af0);
    EXPECT_EQ(f.sqrt_a, w.sqrt_a);
    EXPECT_EQ(f.e, w.e);
  }
}

}  // namespace
}  // namespace tv

/*
 * Reads the GPS broadcast ephemerides of a RINEX 3 navigation text into lists by satellite number,
 * and inflates gzip data to bytes or text. The reader checks the version in the header, then goes
 * from record to record, whatever the system, and passes complete GPS records on to be decoded.
 * Records that are unhealthy or lack a key value are dropped, and each remaining list is sorted by
 * reference time. The gzip functions are independent of the reader: each finds the inflated size
 * first, then inflates with that much room.
 */
#include "gnss/rinex_nav.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/lang.h"
#include "base/zlib.h"
#include "gnss/rinex.h"
#include "gnss/rinex_text.h"

namespace tv {

namespace {
// Marks a field that is missing or does not read. Only the fields tested in read_gps_record are
// sure to be numbers; the others may reach the caller as NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kGpsWeek = 604800.0;
// GPS week 0 began on 1980-01-06, 3657 days after 1970-01-01, and 3657 * 86400 is this number. It
// puts `toe` on the same scale as `toc`.
constexpr double kGpsOrigin = 315964800.0;
}  // namespace

// Fields are 19 columns wide after 4 of indent: field 2 starts at 4 + 38 = 42 and ends before 61.
double read_nav_field(std::string_view line, std::size_t k) {
  const std::size_t a = 4 + 19 * k;
  if (line.size() < a) return kNaN;
  auto text = rnx::cols_cut(line, a, a + 19);
  if (!text) return kNaN;
  // Fortran writers use D for the exponent, so "1.5D-05" is read as "1.5E-05". The change needs a
  // copy because the line is a view of the caller's text.
  std::string s(*text);
  for (char& c : s)
    if (c == 'D' || c == 'd') c = 'E';
  return rnx::read_f64(std::string_view(s)).value_or(kNaN);
}

namespace {

// A GPS record of 8 lines, or nothing when a test drops it.
std::optional<std::pair<std::uint8_t, GpsEphemeris>> read_gps_record(const std::string_view* l) {
  auto prn = rnx::read_int<std::uint8_t>(rnx::cols(l[0], 1, 3));
  if (!prn || *prn == 0) return std::nullopt;
  rnx::Tokens tk(rnx::cols(l[0], 3, 23).value_or(""));
  std::int64_t v[6];
  for (auto& x : v) {
    auto t = parse_int_token(tk);
    if (!t) return std::nullopt;
    x = *t;
  }
  if (!rnx::valid_date(v[0], v[1], v[2])) return std::nullopt;
  const double toe_sow = read_nav_field(l[3], 0);
  const double week = read_nav_field(l[5], 2);
  if (!std::isfinite(toe_sow) || !std::isfinite(week)) return std::nullopt;
  GpsEphemeris e;
  e.toc = double(rnx::days_from_civil(v[0], v[1], v[2])) * 86400.0 + double(v[3]) * 3600.0 +
          double(v[4]) * 60.0 + double(v[5]);
  // On the first line the satellite and date fill the columns of field 0, so the clock terms start
  // at field 1.
  e.af0 = read_nav_field(l[0], 1);
  e.af1 = read_nav_field(l[0], 2);
  e.af2 = read_nav_field(l[0], 3);
  e.crs = read_nav_field(l[1], 1);
  e.delta_n = read_nav_field(l[1], 2);
  e.m0 = read_nav_field(l[1], 3);
  e.cuc = read_nav_field(l[2], 0);
  e.e = read_nav_field(l[2], 1);
  e.cus = read_nav_field(l[2], 2);
  e.sqrt_a = read_nav_field(l[2], 3);
  // Week 2300 with 7200 s gives 1391040000 + 7200 + 315964800 = 1707012000.
  e.toe = toe_sow + week * kGpsWeek + kGpsOrigin;
  e.cic = read_nav_field(l[3], 1);
  e.omega0 = read_nav_field(l[3], 2);
  e.cis = read_nav_field(l[3], 3);
  e.i0 = read_nav_field(l[4], 0);
  e.crc = read_nav_field(l[4], 1);
  e.omega = read_nav_field(l[4], 2);
  e.omega_dot = read_nav_field(l[4], 3);
  e.idot = read_nav_field(l[5], 0);
  e.health = read_nav_field(l[6], 1);
  // Written as a negated whole so that a NaN health also drops the record. The bound on `sqrt_a`
  // turns away zero or absurd orbits; GPS values are near 5154.
  if (!(e.health == 0.0 && std::isfinite(e.sqrt_a) && e.sqrt_a > 1000.0)) return std::nullopt;
  return std::pair{*prn, e};
}

}  // namespace

Result<EphemerisMap> read_rinex_nav(std::string_view text) {
  const std::vector<std::string_view> lines = rnx::split_lines(text);
  std::size_t i = 0;
  for (; i < lines.size(); ++i) {
    auto label = rnx::header_label(lines[i]);
    if (!label) continue;
    if (*label == "END OF HEADER") {
      ++i;
      break;
    }
    if (*label == "RINEX VERSION / TYPE") {
      const double version = rnx::read_f64(rnx::cols(lines[i], 0, 9)).value_or(0.0);
      if (version < 3.0)
        return fail(fmt::format("Navigation RINEX v{} (v3 attendue).", rnx::shortest_decimal(version)));
    }
  }
  EphemerisMap map;
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    // A record starts with a system letter and holds at least its date, 23 columns. Anything else,
    // such as a leftover continuation line, is passed over. The size test comes first so that an
    // empty line is never indexed.
    if (line.size() < 23 || line[0] == ' ') {
      ++i;
      continue;
    }
    // GLONASS and SBAS records have 3 lines after the first, the others 7. Records of other
    // systems are measured only to step over them.
    const std::size_t want = line[0] == 'R' || line[0] == 'S' ? 3 : 7;
    const std::size_t have = std::min(want, lines.size() - i - 1);
    const std::size_t first = i;
    i += 1 + have;
    // read_gps_record reads eight lines from the pointer it gets, so a record cut short by the end
    // of the text must stop here.
    if (line[0] != 'G' || have < 7) continue;
    if (auto rec = read_gps_record(&lines[first])) map[rec->first].push_back(rec->second);
  }
  if (map.empty())
    return fail(tr("Aucune éphéméride GPS saine dans le fichier de navigation.",
                   "No sane GPS ephemeris in the navigation file."));
  // The sort is stable, so records with the same `toe` keep their file order. `toe` is always
  // finite here, which the comparison needs to be a valid order.
  for (auto& [prn, list] : map)
    std::stable_sort(list.begin(), list.end(),
                     [](const GpsEphemeris& a, const GpsEphemeris& b) { return a.toe < b.toe; });
  return map;
}

Result<std::vector<std::uint8_t>> gunzip_to_vec(std::span<const std::uint8_t> bytes,
                                                std::uint64_t max_out) {
  // Sized first, then inflated once into exactly that room: a compressed bomb stops at the cap
  // without taking any memory, and a real file costs its own size only.
  auto size = gzip_inflated_size(bytes, max_out);
  if (!size) return fail(fmt::format("gzip : {}", size.error()));
  // One byte of room more than the size, so that the end of the stream is seen without growing.
  auto out = gzip_inflate(bytes, max_out, *size + 1);
  if (!out) return fail(fmt::format("gzip : {}", out.error()));
  return out;
}

// Same two steps as gunzip_to_vec: `max_out` limits both calls, and the size found by the first,
// plus one byte, is the room given to the second.
Result<std::string> gunzip_to_text(std::span<const std::uint8_t> bytes, std::uint64_t max_out) {
  auto size = gzip_inflated_size(bytes, max_out);
  if (!size) return fail(fmt::format("gzip : {}", size.error()));
  auto out = gzip_inflate_text(bytes, max_out, *size + 1);
  if (!out) return fail(fmt::format("gzip : {}", out.error()));
  return out;
}

}  // namespace tv

// RINEX 3 navigation files: the GPS broadcast ephemerides per satellite; and the gzip
// unpacking applied to every downloaded file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"

namespace tv {

// One GPS broadcast ephemeris. Times are seconds since 1970 on the GPS time scale.
struct GpsEphemeris {
  double toc = 0;        // clock reference time, s
  double af0 = 0;        // s
  double af1 = 0;        // s/s
  double af2 = 0;        // s/s²
  double crs = 0;        // m
  double delta_n = 0;    // rad/s
  double m0 = 0;         // rad
  double cuc = 0;        // rad
  double e = 0;
  double cus = 0;        // rad
  double sqrt_a = 0;     // m^½
  double toe = 0;        // ephemeris reference time, s
  double cic = 0;        // rad
  double omega0 = 0;     // rad
  double cis = 0;        // rad
  double i0 = 0;         // rad
  double crc = 0;        // m
  double omega = 0;      // rad
  double omega_dot = 0;  // rad/s
  double idot = 0;       // rad/s
  double health = 0;     // always 0 in a stored record
};

// Satellite number to its records in ascending toe (equal toe in file order).
using EphemerisMap = std::unordered_map<std::uint8_t, std::vector<GpsEphemeris>>;

// Field k of a record line: [4 + 19k, 23 + 19k) cut at the line's end, "D" exponents
// accepted; NaN when absent or unreadable.
double read_nav_field(std::string_view line, std::size_t k);

// The GPS records of a RINEX 3 navigation text that pass the sanity test.
Result<EphemerisMap> read_rinex_nav(std::string_view text);

// Largest content gunzip_to_vec accepts: far above any daily observation file, and a
// compressed bomb stops here instead of exhausting memory.
inline constexpr std::uint64_t kGunzipMaxBytes = 256ull << 20;

// The first member of a gzip file; bytes after its trailer are ignored.
Result<std::vector<std::uint8_t>> gunzip_to_vec(std::span<const std::uint8_t> bytes,
                                                std::uint64_t max_out = kGunzipMaxBytes);
// The same as text, its bytes as they are.
Result<std::string> gunzip_to_text(std::span<const std::uint8_t> bytes,
                                   std::uint64_t max_out = kGunzipMaxBytes);

}  // namespace tv

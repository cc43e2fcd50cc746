// A long logger CSV recording for the frame benchmarks: `hours` at 100 Hz with 50 channels
// (accelerations, rates, GPS and 38 vehicle signals), the car driving a circle 300 m across at
// one lap every 90 s with a little GPS noise. About 140 MB of CSV per hour.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "capture_gen.h"

namespace tv::bench {

inline constexpr int kLongRate = 100;
inline constexpr int kLongChannels = 50;
inline constexpr double kLongLapS = 90.0;
inline constexpr double kLongRadiusM = 150.0;
inline constexpr double kLongLat0 = 45.0, kLongLon0 = 6.0;  // the circle's centre
inline constexpr double kEarthR = 6378137.0;
inline constexpr double kPi = 3.14159265358979323846;

// Degrees of latitude / longitude per metre at the centre.
inline double lat_per_m() { return 180.0 / kPi / kEarthR; }
inline double lon_per_m() { return lat_per_m() / std::cos(kLongLat0 * kPi / 180.0); }

// Where the car is at angle 0: the lap gate crosses the track there, from 0.8 to 1.2 radii.
inline std::array<double, 2> long_gate_end(double radii) {
  return {kLongLat0, kLongLon0 + radii * kLongRadiusM * lon_per_m()};
}

inline void generate_long_recording(const std::filesystem::path& path, double hours) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  static const char* const kFirst[] = {"acc_x",   "acc_y",         "acc_z",      "gyr_x",
                                       "gyr_y",   "gyr_z",         "gps_lat",    "gps_lng",
                                       "gps_alt", "gps_speed_kmh", "gps_course", "gps_valid"};
  constexpr int kFirstN = static_cast<int>(sizeof kFirst / sizeof kFirst[0]);
  std::string s = "time";
  for (const char* n : kFirst) s += std::string(",") + n;
  for (int j = kFirstN; j < kLongChannels; ++j) s += ",sig_" + std::to_string(j);
  s += '\n';
  const long rows = static_cast<long>(hours * 3600.0 * kLongRate);
  const double omega = 2.0 * kPi / kLongLapS;
  const double v = omega * kLongRadiusM;  // m/s
  for (long r = 0; r < rows; ++r) {
    const double t = static_cast<double>(r) / kLongRate;
    const long ms_total = r * (1000 / kLongRate);
    const long sec_total = ms_total / 1000;
    const int ms = static_cast<int>(ms_total % 1000), sec = static_cast<int>(sec_total % 60),
              min = static_cast<int>(sec_total / 60 % 60),
              hour = 8 + static_cast<int>(sec_total / 3600);
    s += "2024-05-01 ";
    put_2(s, hour);
    s += ':';
    put_2(s, min);
    s += ':';
    put_2(s, sec);
    s += '.';
    s.push_back(static_cast<char>('0' + ms / 100));
    put_2(s, ms % 100);
    // A cheap deterministic noise in [-1, 1), per row and channel.
    auto noise = [r](int j) {
      const std::uint32_t m =
          static_cast<std::uint32_t>(r) * 2654435761u ^ static_cast<std::uint32_t>(j) * 40503u;
      return static_cast<double>((m >> 8) % 2001) / 1000.0 - 1.0;
    };
    const double a = omega * t;  // counter-clockwise from east
    const double e = kLongRadiusM * std::cos(a) + 0.4 * noise(100),
                 n = kLongRadiusM * std::sin(a) + 0.4 * noise(101);
    const double course =
        std::fmod(360.0 - std::fmod(a * 180.0 / kPi, 360.0), 360.0);  // clockwise from north
    const double lat_acc = v * omega;                                 // m/s², towards the centre
    s += ',';
    put_fixed(s, 0.3 * std::sin(t * 0.7) + 0.2 * noise(0), 3);  // acc_x (longitudinal)
    s += ',';
    put_fixed(s, lat_acc + 0.3 * noise(1), 3);  // acc_y (lateral)
    s += ',';
    put_fixed(s, -9.81 + 0.2 * noise(2), 3);
    for (int j = 3; j < 6; ++j) {
      s += ',';
      put_fixed(s, (j == 5 ? omega * 180.0 / kPi : 0.0) + 0.5 * noise(j), 2);
    }
    s += ',';
    put_fixed(s, kLongLat0 + n * lat_per_m(), 7);
    s += ',';
    put_fixed(s, kLongLon0 + e * lon_per_m(), 7);
    s += ',';
    put_fixed(s, 300.0 + 2.0 * std::sin(a) + 0.3 * noise(8), 2);
    s += ',';
    put_fixed(s, v * 3.6 + 0.5 * noise(9), 2);
    s += ',';
    put_fixed(s, course, 2);
    s += ",1";
    for (int j = kFirstN; j < kLongChannels; ++j) {
      s += ',';
      switch (j % 4) {
        case 0:
          put_fixed(s, 6000 + 3000 * std::sin(t * (0.05 + 0.01 * j) + j) + 20 * noise(j), 0);
          break;
        case 1:
          put_fixed(s, 50 + 50 * std::sin(t * (0.11 + 0.003 * j)) + noise(j), 2);
          break;
        case 2:
          put_fixed(s, 80 + 10 * std::sin(t * 0.001 * j) + 0.1 * noise(j), 3);
          break;
        default:
          put_fixed(s, std::sin(a * (1 + j % 7)) + 0.05 * noise(j), 4);
          break;
      }
    }
    s += '\n';
    flush_rows(s, f, false);
  }
  flush_rows(s, f, true);
  std::fclose(f);
}

}  // namespace tv::bench

// Small recordings for the fusion engines' tests: constant readings on the standard channels.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "support/dataset_fixture.h"

namespace tv::test {

// Readings in the logger's units: m/s², °/s, degrees, m, km/h, degrees.
struct ConstantReadings {
  std::array<double, 3> acc{0, 0, -9.81};
  std::array<double, 3> gyr{0, 0, 0};
  double lat = 45.0, lon = 5.0, alt = 100.0;
  double speed_kmh = 0.0, course = 0.0;
};

// `n` samples `dt` apart on the channels acc_*, gyr_*, gps_lat, gps_lng, gps_alt,
// gps_speed_kmh and gps_course.
inline Dataset constant_recording(std::size_t n, const ConstantReadings& r = {},
                                  double dt = 0.01) {
  Dataset ds;
  for (std::size_t k = 0; k < n; ++k) ds.time.push_back(dt * static_cast<double>(k));
  const char* axes[] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i)
    ds.channels.push_back(make_channel(std::string("acc_") + axes[i], std::vector<double>(n, r.acc[i])));
  for (int i = 0; i < 3; ++i)
    ds.channels.push_back(make_channel(std::string("gyr_") + axes[i], std::vector<double>(n, r.gyr[i])));
  ds.channels.push_back(make_channel("gps_lat", std::vector<double>(n, r.lat)));
  ds.channels.push_back(make_channel("gps_lng", std::vector<double>(n, r.lon)));
  ds.channels.push_back(make_channel("gps_alt", std::vector<double>(n, r.alt)));
  ds.channels.push_back(make_channel("gps_speed_kmh", std::vector<double>(n, r.speed_kmh)));
  ds.channels.push_back(make_channel("gps_course", std::vector<double>(n, r.course)));
  return ds;
}

inline Channel& channel_named(Dataset& ds, const std::string& name) {
  for (auto& c : ds.channels)
    if (c.name == name) return c;
  throw std::runtime_error("no channel " + name);
}

// A change that spoils a recording, by name.
struct Spoil {
  const char* what;
  std::function<void(Dataset&)> apply;
};

// Unreadable IMU cells an engine bridges: one gyroscope NaN and half a second of accelerometer
// NaN from sample k, an infinite accelerometer value at the start, a NaN time stamp at k.
inline std::vector<Spoil> imu_spoils(std::size_t k) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {
      {"gyroscope NaN", [=](Dataset& d) { channel_named(d, "gyr_z").values[k] = nan; }},
      {"half a second of accelerometer NaN",
       [=](Dataset& d) {
         for (std::size_t i = k; i < k + 50; ++i) channel_named(d, "acc_y").values[i] = nan;
       }},
      {"accelerometer infinite at the start",
       [](Dataset& d) { channel_named(d, "acc_z").values[0] = INFINITY; }},
      {"time stamp NaN", [=](Dataset& d) { d.time[k] = nan; }},
  };
}

}  // namespace tv::test

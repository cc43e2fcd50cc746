// Small recordings for the fusion engines' tests: constant readings on the standard channels.
#pragma once

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/csv.h"
#include "data/dataset.h"
#include "fusion/fusion.h"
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

// The logger recording of the examples folder (10 min at 100 Hz, standing still at first);
// none when it is missing.
inline std::optional<Dataset> example_lapping() {
  const auto path = std::filesystem::path(TV_SOURCE_DIR) / "examples/sample_lapping.csv";
  if (!std::filesystem::exists(path)) return std::nullopt;
  auto read = read_csv_capture(path);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// The share of samples after the first minute, above 30 km/h, whose fused yaw (deg) lies more
// than 5° from the GPS course.
inline double share_off_course(const Dataset& ds, const std::vector<double>& yaw) {
  const Channel* speed = find_exact_channel(ds, "gps_speed_kmh");
  const Channel* course = find_exact_channel(ds, "gps_course");
  std::size_t n = 0, off = 0;
  for (std::size_t k = 0; speed && course && k < ds.time.size(); ++k) {
    if (ds.time[k] <= 60 || !(speed->values[k] > 30)) continue;
    ++n;
    off += !(std::fabs(std::remainder(yaw[k] - course->values[k], 360.0)) <= 5.0);
  }
  return n ? static_cast<double>(off) / static_cast<double>(n) : 1.0;
}

}  // namespace tv::test

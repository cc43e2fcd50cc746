// Settings of the GNSS/INS fusion as they persist in the layout: plain records.
// Body axes are forward, right, down.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "settings/channel_settings.h"
#include "settings/enums.h"

namespace tv {

// One fusion input: a dataset channel times a coefficient that brings it to the input's unit
// (a negative coefficient flips the axis). No channel: the input is not connected.
struct InputRef {
  std::optional<std::string> channel;
  double mult = 0.0;
  bool operator==(const InputRef&) const = default;
};

// Tuning of the mono-antenna filter and smoother; every field has its default.
struct MonoConfig {
  double sigma_acc = 0.08;                         // m/s²/√Hz
  double sigma_gyro = 0.005235987755982988;        // rad/s/√Hz (0.3 °/s)
  double sigma_acc_bias = 0.0005;                  // m/s²/√s
  double sigma_gyro_bias = 0.00017453292519943296; // rad/s/√s (0.01 °/s)
  double sigma_pos_h = 3.0;                        // m
  double sigma_pos_v = 5.0;                        // m
  double sigma_vel_h = 0.3;                        // m/s
  double sigma_vel_v = 0.5;                        // m/s
  double sigma_nhc_lat = 0.1;                      // m/s
  double sigma_nhc_vert = 0.1;                     // m/s
  double sigma_zupt = 0.02;                        // m/s
  double nhc_lat_accel_gate = 3.0;                 // m/s²
  double nhc_lat_inflate = 10000.0;                // variance factor while cornering
  double gate_chi2 = 25.0;                         // per degree of freedom
  double zupt_speed = 0.3;                         // m/s
  bool straight_recal = true;
  double straight_lat_gate = 1.0;                  // m/s²
  double straight_speed = 3.0;                     // m/s
  double sigma_straight_yaw_deg = 2.0;
  double sigma_straight_roll_deg = 2.0;
  bool roll_gyro_only = true;
  bool operator==(const MonoConfig&) const = default;
};

// The fusion settings. Fields without a stated default here are required in a file; their
// in-memory start value (zero, not connected) is only a placeholder until the fusion builds
// its defaults from the dataset's channel names.
struct FusionConfig {
  FusionMode mode = FusionMode::Navigation;
  InputRef ax, ay, az;            // m/s²
  InputRef wx, wy, wz;            // rad/s
  InputRef mx, my, mz;            // µT; not connected by default
  InputRef gps_lat, gps_lon;      // rad
  InputRef gps_alt;               // m
  InputRef gps_speed;             // m/s
  InputRef gps_course;            // degrees
  std::array<double, 3> lever{};  // antenna position, m, forward/right/down
  double gyro_noise = 0.0;        // rad/s
  double accel_noise = 0.0;       // m/s²
  double gyro_bias_std = 0.0;     // rad/s
  double gyro_bias_tau = 0.0;     // s
  double accel_bias_std = 0.0;    // m/s²
  double accel_bias_tau = 0.0;    // s
  double scale_std = 0.0;         // ratio
  double scale_tau = 0.0;         // s
  double gnss_horiz_std = 0.0;    // m
  double gnss_vert_std = 0.0;     // m
  bool gps_exact = true;
  double gnss_vel_std = 0.3;      // m/s; 0 switches the speed measurement off
  double init_speed_gate = 0.0;   // m/s
  bool comp_kinematic = true;
  double accel_gate = 0.1;        // fraction of g
  Filter accel_filter;
  Filter gyro_filter;
  MonoConfig mono;
  bool operator==(const FusionConfig&) const = default;
};

}  // namespace tv

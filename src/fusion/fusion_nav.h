// Loosely coupled GNSS/INS navigation filter: WGS84 strapdown mechanisation in a north-east-down
// frame with a 21-state error-state Kalman filter, run once over a whole recording.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "base/angles.h"
#include "data/dataset.h"
#include "settings/channel_settings.h"
#include "settings/fusion_settings.h"

namespace tv {

// WGS84 constants shared by the fusion and GNSS code (degrees and radians: base/angles.h).
inline constexpr double kWgs84A = 6378137.0;
inline constexpr double kWgs84E2 = 0.0066943799901413165;
inline constexpr double kWgs84AOneMinusE2 = 6335439.3272928195;
inline constexpr double kEarthRate = 7.2921151467e-5;

struct EarthRadii {
  double rn;  // normal (prime vertical) radius, m
  double rm;  // meridian radius, m
};
EarthRadii wgs84_radii(double lat);

// Gravity magnitude (m/s², along +down) at geodetic latitude `lat` (rad) and height `h` (m).
double normal_gravity(double lat, double h);

// Quaternion (x, y, z, w); Hamilton products. Never renormalised by the filter.
struct Quat {
  double x = 0, y = 0, z = 0, w = 1;
};
Quat quat_mul(const Quat& a, const Quat& b);
// Rotation by the vector `v` (rad): the identity when |v/2|² ≤ 2^-104.
Quat quat_from_rotvec(const Eigen::Vector3d& v);
// Z-Y-X Euler angles (rad) to the body-to-navigation quaternion.
Quat quat_from_euler(double roll, double pitch, double yaw);
// Body-to-navigation rotation matrix formed from the components as they stand.
Eigen::Matrix3d quat_to_dcm(const Quat& q);

// Roll, pitch and yaw (rad, yaw in [−π, π]) of the Z-Y-X decomposition: pitch = −asin R20 while
// |R20| < 1; at or beyond ±1 the yaw is 0 and the roll is taken from the first row. All NaN
// when the quaternion is not finite.
struct EulerRad {
  double roll, pitch, yaw;
};
EulerRad euler_rad_from_quat(const Quat& q);

// Roll, pitch and yaw in degrees, yaw in [0, 360) but for rounding; all NaN when the
// quaternion is not finite.
struct EulerDeg {
  double roll, pitch, yaw;
};
EulerDeg euler_from_quat(const Quat& q);

// Nominal state: attitude body→NED, geodetic position (rad, rad, m up), NED velocity, and the
// gyroscope/accelerometer biases and scale-factor errors.
struct NavNominal {
  Quat q;
  double lat = 0, lon = 0, alt = 0;
  double vn = 0, ve = 0, vd = 0;
  Eigen::Vector3d bg = Eigen::Vector3d::Zero();
  Eigen::Vector3d ba = Eigen::Vector3d::Zero();
  Eigen::Vector3d sg = Eigen::Vector3d::Zero();
  Eigen::Vector3d sa = Eigen::Vector3d::Zero();
};

// Error state: position N/E/D (m), velocity N/E/D, attitude about N/E/D (rad), gyroscope bias,
// accelerometer bias, gyroscope scale, accelerometer scale.
using NavError = Eigen::Matrix<double, 21, 1>;
using NavCov = Eigen::Matrix<double, 21, 21>;

// The settings the navigation filter reads (taken from the fusion settings).
struct NavTuning {
  std::array<double, 3> lever{0, 0, 0};  // IMU → antenna, body FRD, m
  double gyro_noise = 0.02;
  double accel_noise = 0.2;
  double gyro_bias_std = 0.0005;
  double gyro_bias_tau = 3600;
  double accel_bias_std = 0.02;
  double accel_bias_tau = 3600;
  double scale_std = 0.001;
  double scale_tau = 3600;
  double gnss_horiz_std = 3;
  double gnss_vert_std = 5;
  double gnss_vel_std = 0.3;
  double init_speed_gate = 1.0;
};

NavTuning nav_tuning(const FusionConfig& cfg);

// Continuous process-noise intensities of one run.
struct NavNoise {
  double qa, qg, qbg, qba, qs;
};
NavNoise nav_process_noise(const NavTuning& t);

NavCov initial_nav_covariance(const NavTuning& t);

// P ← Φ P Φᵀ + Q over `dt`, with the error model evaluated at `s` and the corrected body-frame
// specific force `f` and rate `w` of the sample. dt = 0 leaves P unchanged.
void propagate_nav_covariance(NavCov& P, const NavNominal& s, const Eigen::Vector3d& f,
                              const Eigen::Vector3d& w, double dt, const NavNoise& noise);

// The resolved inputs in engine units, read by master sample index. An absent series reads as 0
// (IMU, altitude, speed, course); a present series shorter than the master axis reads as NaN past
// its end. Absent `gps_valid` makes every sample valid.
struct NavInputs {
  std::optional<std::vector<double>> ax, ay, az, wx, wy, wz;
  std::optional<std::vector<double>> gps_lat, gps_lon, gps_alt, gps_speed, gps_course;
  std::optional<std::vector<double>> gps_valid;
};
// The settings' IMU inputs (through their filters) and GNSS inputs, resolved on the recording;
// the navigation and the mono-antenna engines read the same.
NavInputs resolve_nav_inputs(const Dataset& ds, const FusionConfig& cfg);

// Position of the last fix the update branch ran for (NaN before the first).
struct NavFix {
  double lat = std::numeric_limits<double>::quiet_NaN();
  double lon = std::numeric_limits<double>::quiet_NaN();
  double alt = std::numeric_limits<double>::quiet_NaN();
};

// Subtracts the correction `dx` from the nominal state.
void inject_nav_error(NavNominal& s, const NavError& dx);

// The GNSS position (with lever arm) and horizontal velocity updates for sample `k`, when it
// carries a new valid fix. An update whose innovation is not finite, or whose innovation
// covariance is singular, is skipped.
void apply_gnss_fix(NavNominal& s, NavCov& P, std::size_t k, const NavInputs& in,
                    const NavTuning& t, NavFix& last);

// A run that started at or below the speed gate has no heading: at the first usable fix above
// the gate with a readable course, the attitude is turned about the vertical onto the course,
// the horizontal velocity takes the GNSS one, and the covariance forgets what it held of both.
// True when it did so.
bool align_heading_on_course(NavNominal& s, NavCov& P, std::size_t k, const NavInputs& in,
                             const NavTuning& t);

// The whole run over the master axis `time`: the nine fused channels (fused_lat … fused_yaw),
// or an empty list with fewer than two samples, without latitude/longitude, or without a fix.
std::vector<Channel> run_navigation(const std::vector<double>& time, const NavInputs& in,
                                    const NavTuning& t);

}  // namespace tv

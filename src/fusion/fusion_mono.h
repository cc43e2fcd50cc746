// The mono-antenna engine: a 15-state error-state Kalman filter on a flat local north-east-down
// frame (IMU with one GNSS antenna giving position, speed and course, plus zero-velocity,
// non-holonomic and straight-line pseudo-measurements), run forward over a whole recording,
// then smoothed backwards (Rauch–Tung–Striebel) into fourteen fused channels.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "data/dataset.h"
#include "fusion/fusion_math.h"
#include "fusion/fusion_nav.h"
#include "settings/fusion_settings.h"

namespace tv {

// Error state: δp north/east/down (0–2), δv (3–5), δθ body-frame rotation applied on the right
// (6–8), accelerometer bias (9–11), gyroscope bias (12–14).
using Mat15 = Eigen::Matrix<double, 15, 15>;
using Vec15 = Eigen::Matrix<double, 15, 1>;
using Mat15x3 = Eigen::Matrix<double, 15, 3>;

// Fixed-size kernels of the updates and of the smoother.
Mat15 mat15_mul(const Mat15& a, const Mat15& b);
Vec15 mat15_mul_vec(const Mat15& a, const Vec15& x);
Mat15 mat15_outer(const Vec15& a, const Vec15& b);
Mat15x3 mat15x3_mul_mat3(const Mat15x3& a, const Eigen::Matrix3d& b);

// Nominal state: attitude body → navigation (x, y, z, w), position (m from the first fix) and
// velocity north/east/down, accelerometer and gyroscope biases on the body axes.
struct MonoNominal {
  Quat q;
  Eigen::Vector3d p = Eigen::Vector3d::Zero();
  Eigen::Vector3d v = Eigen::Vector3d::Zero();
  Eigen::Vector3d ba = Eigen::Vector3d::Zero();
  Eigen::Vector3d bg = Eigen::Vector3d::Zero();
};

// One sample of the forward pass: the state after the propagation to the sample and after its
// measurements, and the transition Φ from the previous sample.
struct MonoEpoch {
  MonoNominal x_prior, x_post;
  Mat15 p_prior, p_post, phi;
  bool reseeded = false;  // the sample's fix started the filter again: no smoothing across it
};

// The running filter.
struct MonoFilter {
  MonoConfig cfg;
  MonoNominal x;
  Mat15 P;
};

// Adds the error state `dx` to the nominal state (the attitude part as a right rotation).
void mono_inject_error(MonoNominal& x, const Vec15& dx);

// One 3-D measurement (residual y = z − h(x), rows H, covariance R): refused, with the state
// and P unchanged, when S = H P Hᵀ + R is singular or yᵀ S⁻¹ y / 3 is not finite or exceeds
// `gate`; otherwise the correction is injected and P takes the Joseph form.
void mono_vector_update(MonoFilter& f, const Eigen::Matrix<double, 3, 15>& H,
                        const Eigen::Vector3d& y, const Eigen::Matrix3d& R, double gate);
// One scalar measurement (row h, residual y, variance r), gated by the filter's `gate_chi2`.
void mono_scalar_update(MonoFilter& f, const Vec15& h, double y, double r);

// Fix reference: the first fix (rad, rad, m) and the metres per radian of latitude (k_m) and of
// longitude (k_e) there.
struct MonoFixRef {
  double lat0 = 0, lon0 = 0, h0 = 0, k_m = 0, k_e = 0;
};

// The resolved inputs in engine units, read by master sample index: the navigation engine's
// (`resolve_nav_inputs`).
using MonoInputs = NavInputs;

// What a forward step reads and changes besides the filter: the last fix taken, the IMU axes'
// bridging (wx, wy, wz, ax, ay, az), and whether the heading was taken from a GNSS course yet
// (a run that starts standing still takes it at its first fix above kMonoHeadingSpeed).
struct MonoStepState {
  double last_lat = std::numeric_limits<double>::quiet_NaN();
  double last_lon = std::numeric_limits<double>::quiet_NaN();
  ImuAxisHold imu[6];
  bool heading_set = false;
  // The fixes whose position the gate refused in a row, and the time of the first of them.
  std::size_t refused = 0;
  double refused_since = std::numeric_limits<double>::quiet_NaN();
  // The previous moving fix (m north and east of the origin, time, GNSS velocity), and the
  // time of the last fix whose move from it disagreed with the GNSS velocity (a jump).
  double fix_n = std::numeric_limits<double>::quiet_NaN(), fix_e = 0.0, fix_t = 0.0;
  double fix_vn = 0.0, fix_ve = 0.0;
  double jump_time = std::numeric_limits<double>::quiet_NaN();
};
inline constexpr double kMonoHeadingSpeed = 1.0;  // m/s

// A filter that has refused the position of kMonoReseedFixes fixes in a row over at least
// kMonoReseedSeconds has lost the track (a gate refuses every fix once the state is far off):
// it starts again from the fix (position, GNSS velocity and course, the levelling there, the
// starting covariance and biases).
inline constexpr std::size_t kMonoReseedFixes = 5;
inline constexpr double kMonoReseedSeconds = 3.0;
// It starts again only from fixes it can trust: fixes that agree among themselves, each one's
// move from the previous within kMonoFixAgreement (plus kMonoFixAgreementShare of the distance)
// of what the GNSS velocity gives, for kMonoReseedJumpSeconds since the last that did not (a
// jump of the fixes, from which a transient jump of a few seconds comes back).
inline constexpr double kMonoFixAgreement = 5.0;  // m
inline constexpr double kMonoFixAgreementShare = 0.2;
inline constexpr double kMonoFixAgreementGap = 1.0;  // s
inline constexpr double kMonoReseedJumpSeconds = 15.0;

// The forward filter of one run over the master axis `time`.
struct MonoForward {
  const std::vector<double>* time = nullptr;
  const MonoInputs* in = nullptr;
  std::array<double, 3> lever{0, 0, 0};
  bool gps_exact = true;
  MonoFixRef ref;
  std::size_t k0 = 0;  // master sample of the first fix: epoch j is sample k0 + j
  MonoFilter filter;
  MonoStepState step;
  std::vector<std::size_t> reseeds;  // master samples where the filter started again
};

// The filter initialised at the first usable fix; none with fewer than 3 samples or without a
// usable fix. `time` and `in` must outlive the result.
std::optional<MonoForward> start_mono_forward(const std::vector<double>& time, const MonoInputs& in,
                                              const FusionConfig& cfg);

// The forward step at master sample i (propagation, then the measurements of a new fix);
// `epoch`, when given, receives its prior, Φ and posterior.
void mono_step(MonoForward& fwd, std::size_t i, MonoEpoch* epoch);

// Every epoch of the forward pass, from the first fix to the last sample (about 5.7 kB a
// sample: for short recordings and for checking the smoother).
std::vector<MonoEpoch> record_mono_epochs(MonoForward& fwd);

// The smoothed states of a recorded forward pass, one per epoch. An epoch whose successor's
// p_prior has a zero pivot (or an inverse that is not finite) keeps its filtered state.
std::vector<MonoNominal> smooth_mono_epochs(const std::vector<MonoEpoch>& epochs);

// The same smoothed states from a forward pass that keeps only a checkpoint every
// kMonoCheckpointEvery epochs (state, upper triangle of P, step state: under 100 bytes a
// sample); the epochs between two checkpoints are computed again, by the same step, during the
// backward pass, so the numbers are those of smooth_mono_epochs.
inline constexpr std::size_t kMonoCheckpointEvery = 16;
std::vector<MonoNominal> smooth_mono_run(MonoForward& fwd);

// The fourteen fused channels on the master axis `t` (NaN before k0): fused_lat, fused_lon,
// fused_alt, fused_vn, fused_ve, fused_vd, fused_roll, fused_pitch, fused_yaw, fused_beta,
// fused_yaw_rate, fused_a_long, fused_a_lat, fused_speed. Empty with fewer than 3 epochs.
// With `roll_gyro_only` the roll is the gyroscope's (wx, wy, wz), from the first fix's roll on.
std::vector<Channel> build_mono_channels(const std::vector<MonoNominal>& xs, const MonoFixRef& ref,
                                         const std::vector<double>& t, std::size_t k0,
                                         const std::optional<std::vector<double>>& wx,
                                         bool roll_gyro_only,
                                         const std::optional<std::vector<double>>& wy = {},
                                         const std::optional<std::vector<double>>& wz = {});

}  // namespace tv

// The fused attitude against a known truth: synthetic drives that accelerate, brake, turn on a
// bank, climb a grade, carry the IMU tilted in the car or start standing still, run through
// every mode for what it outputs; and the example recording's pitch against its road grade.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "data/csv.h"
#include "fusion/fusion.h"
#include "fusion/fusion_mono.h"
#include "fusion/fusion_nav.h"
#include "support/fusion_fixture.h"
#include "support/scenario_drive.h"

namespace tv {
namespace {

using testing::accel_segment;
using testing::DriveProfile;
using testing::smooth_step;
using testing::SyntheticDrive;

constexpr double kDeg = kDegToRad;

struct Case {
  const char* name;
  DriveProfile profile;
  // The mono-antenna filter holds the IMU's forward axis to the velocity (no vertical body
  // velocity): an IMU pitched in the car is not its case.
  bool mono = true;
};

// A straight road, level: accelerating and braking at 3 to 5 m/s².
DriveProfile accelerating_and_braking() {
  DriveProfile p;
  p.speed = [](double t) {
    return 12.0 + accel_segment(t, 12, 16, 4.0) + accel_segment(t, 22, 26, -5.0) +
           accel_segment(t, 30, 34, 3.0) + accel_segment(t, 40, 44, -3.0);
  };
  return p;
}

// A right-hand turn of 5 m/s² on a road banked 6° into it.
DriveProfile banked_turn() {
  DriveProfile p;
  p.speed = [](double) { return 20.0; };
  p.yaw_rate = [](double t) { return 0.25 * (smooth_step(t, 15, 18) - smooth_step(t, 35, 38)); };
  p.bank = [](double t) { return 6 * kDeg * (smooth_step(t, 13, 18) - smooth_step(t, 35, 40)); };
  return p;
}

// A climb of 5 % and back down to level, with a gentle curve on the way.
DriveProfile five_percent_grade() {
  DriveProfile p;
  p.speed = [](double) { return 15.0; };
  const double grade = std::atan(0.05);
  p.grade = [grade](double t) { return grade * (smooth_step(t, 12, 17) - smooth_step(t, 40, 45)); };
  p.yaw_rate = [](double t) { return 0.05 * (smooth_step(t, 25, 27) - smooth_step(t, 31, 33)); };
  return p;
}

// The IMU mounted 20° off level, with acceleration and turns.
DriveProfile tilted_imu(double roll, double pitch) {
  DriveProfile p;
  p.mount_roll = roll;
  p.mount_pitch = pitch;
  p.speed = [](double t) {
    return 15.0 + accel_segment(t, 14, 18, 3.0) + accel_segment(t, 36, 40, -3.0);
  };
  p.yaw_rate = [](double t) { return 0.2 * (smooth_step(t, 22, 24) - smooth_step(t, 28, 30)); };
  return p;
}

// Standing still for 15 s facing south-west, then pulling away at 3.5 m/s², a curve, a stop.
DriveProfile standing_start() {
  DriveProfile p;
  p.yaw0 = 215 * kDeg;
  p.speed = [](double t) {
    return accel_segment(t, 15, 21, 3.5) + accel_segment(t, 44, 48.9, -4.0);
  };
  p.yaw_rate = [](double t) { return 0.15 * (smooth_step(t, 28, 30) - smooth_step(t, 34, 36)); };
  return p;
}

std::vector<Case> cases(bool magnetometer) {
  std::vector<Case> c = {{"accelerating and braking", accelerating_and_braking()},
                         {"banked turn", banked_turn()},
                         {"5 % grade", five_percent_grade()},
                         {"IMU rolled 20°", tilted_imu(20 * kDeg, 0)},
                         {"IMU rolled 12°, pitched -16°", tilted_imu(12 * kDeg, -16 * kDeg), false},
                         {"standing start", standing_start()}};
  for (Case& k : c) k.profile.magnetometer = magnetometer;
  return c;
}

const Channel* output(const std::vector<Channel>& out, const char* name) {
  for (const Channel& c : out)
    if (c.name == name) return &c;
  return nullptr;
}

// RMS and largest error after `from` seconds; NaN when an output is missing or not finite.
struct Errors {
  double att_rms = NAN, att_max = NAN, yaw_rms = NAN, yaw_max = NAN, pos_rms = NAN;
};

Errors errors(const std::vector<Channel>& out, const SyntheticDrive& d, double from = 10.0) {
  const Channel* roll = output(out, "fused_roll");
  const Channel* pitch = output(out, "fused_pitch");
  const Channel* yaw = output(out, "fused_yaw");
  const Channel* lat = output(out, "fused_lat");
  const Channel* lon = output(out, "fused_lon");
  if (!roll || !pitch || !yaw) return {};
  double att2 = 0, att_max = 0, yaw2 = 0, yaw_max = 0, pos2 = 0;
  std::size_t n = 0;
  for (std::size_t k = 0; k < d.ds.time.size(); ++k) {
    if (d.ds.time[k] < from) continue;
    const double dr = std::remainder(roll->values[k] - d.truth.roll[k] * kRadToDeg, 360.0);
    const double dp = pitch->values[k] - d.truth.pitch[k] * kRadToDeg;
    const double dy = std::remainder(yaw->values[k] - d.truth.yaw[k] * kRadToDeg, 360.0);
    if (!std::isfinite(dr + dp + dy)) return {};
    att2 += dr * dr + dp * dp;
    att_max = std::max({att_max, std::fabs(dr), std::fabs(dp)});
    yaw2 += dy * dy;
    yaw_max = std::max(yaw_max, std::fabs(dy));
    if (lat && lon) {
      const EarthRadii r = wgs84_radii(d.truth.lat[k]);
      const double dn = (lat->values[k] * kDegToRad - d.truth.lat[k]) * r.rm;
      const double de =
          (lon->values[k] * kDegToRad - d.truth.lon[k]) * r.rn * std::cos(d.truth.lat[k]);
      pos2 += dn * dn + de * de;
    }
    ++n;
  }
  Errors e;
  e.att_rms = std::sqrt(att2 / (2.0 * n));
  e.att_max = att_max;
  e.yaw_rms = std::sqrt(yaw2 / n);
  e.yaw_max = yaw_max;
  e.pos_rms = lat && lon ? std::sqrt(pos2 / n) : 0.0;
  return e;
}

std::string describe(const Errors& e) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "roll/pitch %.2f° RMS %.2f° max, yaw %.2f° RMS %.2f° max, %.2f m RMS", e.att_rms,
                e.att_max, e.yaw_rms, e.yaw_max, e.pos_rms);
  return buf;
}

FusionOutcome run_noted(const Dataset& ds, FusionMode mode) {
  FusionConfig cfg = default_fusion_config(ds);
  cfg.mode = mode;
  return run_fusion(ds, cfg);
}
std::vector<Channel> run(const Dataset& ds, FusionMode mode) {
  return run_noted(ds, mode).channels;
}

// After the first 10 s: navigation and mono within 2° RMS and 5° at most of the true roll,
// pitch and yaw and 3 m RMS of the true position; orientation within 3° RMS of the true roll and
// pitch, with the GPS course on every drive, with the magnetometer on the drives that carry one.
TEST(FusedAttitude, FollowsTheTruthOnEveryDriveInEveryMode) {
  for (bool with_mag : {false, true}) {
    for (const Case& c : cases(with_mag)) {
      const SyntheticDrive d = testing::make_profile_drive(c.profile);
      const std::vector<FusionMode> modes =
          with_mag ? std::vector<FusionMode>{FusionMode::OrientationMag}
                   : std::vector<FusionMode>{FusionMode::Navigation, FusionMode::MonoAntenna,
                                             FusionMode::Orientation};
      for (FusionMode mode : modes) {
        if (mode == FusionMode::MonoAntenna && !c.mono) continue;
        const FusionOutcome o = run_noted(d.ds, mode);
        const Errors e = errors(o.channels, d);
        const std::string what = std::string(c.name) + ", mode " +
                                 std::to_string(static_cast<int>(mode)) + ": " + describe(e);
        EXPECT_TRUE(o.notes.empty()) << what;  // nothing diverged, nothing re-seeded
        if (mode == FusionMode::Navigation || mode == FusionMode::MonoAntenna) {
          EXPECT_LT(e.att_rms, 2.0) << what;
          EXPECT_LT(e.att_max, 5.0) << what;
          EXPECT_LT(e.yaw_rms, 2.0) << what;
          EXPECT_LT(e.yaw_max, 5.0) << what;
          EXPECT_LT(e.pos_rms, 3.0) << what;
        } else {
          EXPECT_LT(e.att_rms, 3.0) << what;
        }
      }
    }
  }
}

// A navigation run that gives the fixes no weight drifts away from them on the IMU alone: the
// run says when, in its mode.
TEST(FusionNotes, ADivergingRunIsReported) {
  const SyntheticDrive d = testing::make_profile_drive(accelerating_and_braking());
  FusionConfig cfg = default_fusion_config(d.ds);
  cfg.mode = FusionMode::Navigation;
  cfg.gnss_horiz_std = cfg.gnss_vert_std = 1e5;
  cfg.gnss_vel_std = 0;
  const FusionOutcome o = run_fusion(d.ds, cfg);
  ASSERT_EQ(o.notes.size(), 1u);
  const FusionNote& n = o.notes[0];
  EXPECT_EQ(n.kind, FusionNote::Kind::Diverged);
  EXPECT_EQ(n.mode, FusionMode::Navigation);
  EXPECT_GT(n.distance, kDivergenceDistance);
  // It started where the fused position first lay that far from a fix.
  const auto lat = output(o.channels, "fused_lat"), lon = output(o.channels, "fused_lon");
  const std::size_t k = static_cast<std::size_t>(std::lround(n.time * 100));
  const double dn = (lat->values[k] * kDegToRad - d.truth.lat[k]) * wgs84_radii(d.truth.lat[k]).rm;
  const double de = (lon->values[k] * kDegToRad - d.truth.lon[k]) * wgs84_radii(d.truth.lat[k]).rn *
                    std::cos(d.truth.lat[k]);
  EXPECT_GT(std::hypot(dn, de), kDivergenceDistance - 5.0);
  EXPECT_NE(fusion_note_text(n, "GNSS/INS navigation").find("30 m"), std::string::npos);

  // The same run with the fixes weighed follows them: no note.
  EXPECT_TRUE(run_noted(d.ds, FusionMode::Navigation).notes.empty());
}

// Twenty seconds of fixes 300 m off: the mono-antenna filter refuses them, starts again from
// them once they have agreed among themselves long enough, and again from the good fixes when
// they come back, says so, and ends on the track.
TEST(FusionNotes, MonoStartsAgainAfterARunOfRefusedFixes) {
  DriveProfile p = banked_turn();
  p.duration = 80.0;
  SyntheticDrive d = testing::make_profile_drive(p);
  Channel& lon = test::channel_named(d.ds, "gps_lng");
  for (std::size_t k = 2000; k < 4000; ++k)
    lon.values[k] += 300.0 / (6.4e6 * std::cos(45 * kDegToRad)) * kRadToDeg;
  const FusionOutcome o = run_noted(d.ds, FusionMode::MonoAntenna);
  bool reseeded = false;
  for (const FusionNote& n : o.notes)
    if (n.kind == FusionNote::Kind::Reseeded) {
      reseeded = true;
      EXPECT_EQ(n.count, 2u);
      EXPECT_GT(n.time, 20.0 + kMonoReseedJumpSeconds - 0.5);
      EXPECT_LT(n.time, 20.0 + kMonoReseedJumpSeconds + 1.0);
    }
  EXPECT_TRUE(reseeded);
  EXPECT_LT(errors(o.channels, d, 60.0).pos_rms, 3.0);

  // Smoothing does not cross a re-seed, and the checkpointed pass does as the full one.
  FusionConfig cfg = default_fusion_config(d.ds);
  const MonoInputs in = resolve_nav_inputs(d.ds, cfg);
  auto full = start_mono_forward(d.ds.time, in, cfg);
  auto marked = start_mono_forward(d.ds.time, in, cfg);
  ASSERT_TRUE(full && marked);
  const std::vector<MonoNominal> a = smooth_mono_epochs(record_mono_epochs(*full));
  const std::vector<MonoNominal> b = smooth_mono_run(*marked);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) ASSERT_EQ(a[k].p, b[k].p) << k;
  EXPECT_EQ(full->reseeds, marked->reseeds);
}

// The fixes jump 50 m for 10 s and come back: the filter refuses them and stays on the track,
// without starting again; a jump of 200 m that stays makes it start again once, onto the new
// fixes.
TEST(FusionNotes, MonoStartsAgainOnlyOntoFixesItCanTrust) {
  const double to_lat = kRadToDeg / 6.37e6;
  for (const auto& [what, metres, until, reseeds] :
       {std::tuple{"50 m for 10 s", 50.0, 90.0, 0u},
        std::tuple{"200 m for good", 200.0, 1e9, 1u}}) {
    SyntheticDrive d = testing::make_profile_drive(testing::hilly_lap(true));
    Channel& lat = test::channel_named(d.ds, "gps_lat");
    for (std::size_t k = 0; k < d.ds.time.size(); ++k)
      if (d.ds.time[k] >= 80.0 && d.ds.time[k] < until) lat.values[k] += metres * to_lat;
    const FusionOutcome o = run_noted(d.ds, FusionMode::MonoAntenna);
    std::size_t count = 0;
    for (const FusionNote& n : o.notes)
      if (n.kind == FusionNote::Kind::Reseeded) {
        count = n.count;
        EXPECT_GT(n.time, 80.0 + kMonoReseedJumpSeconds - 0.5) << what;
        EXPECT_LT(n.time, 80.0 + kMonoReseedJumpSeconds + 1.0) << what;
      }
    EXPECT_EQ(count, reseeds) << what;
    if (reseeds == 0) {
      EXPECT_LT(errors(o.channels, d, 20.0).pos_rms, 3.0) << what;
    }
  }
}

// The road grade under the example recording's car (tools/make_sample.py): the circuit's height
// is 6 sin(2πs/L) + 2.5 cos(4πs/L + 1) m at a distance s along its L = 2600 m, and the distance
// is the GPS ground speed integrated over time. The true pitch in degrees at every sample.
std::vector<double> sample_road_pitch(const Dataset& ds) {
  constexpr double kLength = 2600.0;
  const Channel* speed = find_exact_channel(ds, "gps_speed_kmh");
  std::vector<double> pitch(ds.time.size(), NAN);
  if (!speed) return pitch;
  double s = 0.0;
  for (std::size_t k = 0; k < ds.time.size(); ++k) {
    if (k > 0) s += speed->values[k - 1] / 3.6 * (ds.time[k] - ds.time[k - 1]);
    const double u = 2 * M_PI * s / kLength;
    const double slope =
        6 * 2 * M_PI / kLength * std::cos(u) - 2.5 * 4 * M_PI / kLength * std::sin(2 * u + 1);
    pitch[k] = std::atan(slope) * kRadToDeg;
  }
  return pitch;
}

// On the example recording, standing still for 12 s and then pulling away at 3.5 m/s², the
// fused pitch follows the road grade from the first start on, in every mode.
TEST(FusedAttitude, ExampleRecordingPitchFollowsTheRoadGrade) {
  const auto ds = test::example_lapping();
  if (!ds) GTEST_SKIP() << "no example recording";
  const std::vector<double> truth = sample_road_pitch(*ds);
  for (FusionMode mode : {FusionMode::Navigation, FusionMode::MonoAntenna, FusionMode::Orientation,
                          FusionMode::OrientationMag}) {
    const FusionOutcome o = run_noted(*ds, mode);
    EXPECT_TRUE(o.notes.empty()) << static_cast<int>(mode);
    const Channel* pitch = output(o.channels, "fused_pitch");
    ASSERT_TRUE(pitch);
    double sum2 = 0, worst = 0, worst_t = 0;
    std::size_t n = 0;
    for (std::size_t k = 0; k < ds->time.size(); ++k) {
      if (ds->time[k] < 10.0) continue;
      const double e = pitch->values[k] - truth[k];
      sum2 += e * e;
      ++n;
      if (!(std::fabs(e) <= worst)) {
        worst = std::fabs(e);
        worst_t = ds->time[k];
      }
    }
    const double rms = std::sqrt(sum2 / n);
    const std::string what = "mode " + std::to_string(static_cast<int>(mode)) + ": " +
                             std::to_string(rms) + "° RMS, " + std::to_string(worst) +
                             "° at most (t = " + std::to_string(worst_t) + " s)";
    std::printf("example recording, %s\n", what.c_str());
    if (mode == FusionMode::Navigation || mode == FusionMode::MonoAntenna) {
      EXPECT_LT(rms, 2.0) << what;
      EXPECT_LT(worst, 5.0) << what;
    } else {
      EXPECT_LT(rms, 3.0) << what;
    }
  }
}

}  // namespace
}  // namespace tv

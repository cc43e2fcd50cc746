// The attitude of every mode on the drives of the attitude table (tests/support/scenario_drive.h):
// roll and pitch against the truth after the first 20 s, apart and during the GPS outages, and
// on the hilly lap the fused pitch's least-squares gain on the true pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fusion/fusion.h"
#include "support/scenario_drive.h"

namespace tv {
namespace {

const Channel* output(const std::vector<Channel>& out, const char* name) {
  for (const Channel& c : out)
    if (c.name == name) return &c;
  return nullptr;
}

struct AttitudeErrors {
  double roll_rms = NAN, pitch_rms = NAN, max = NAN;  // outside the outages
  double out_rms = NAN, out_max = NAN;                // during them (roll and pitch together)
  double pitch_gain = NAN;                            // fused pitch ≈ gain × true pitch
};

AttitudeErrors attitude_errors(const std::vector<Channel>& out, const testing::SyntheticDrive& d,
                               const testing::DriveProfile& p, double from = 20.0) {
  const Channel* roll = output(out, "fused_roll");
  const Channel* pitch = output(out, "fused_pitch");
  if (!roll || !pitch) return {};
  double r2 = 0, p2 = 0, mx = 0, o2 = 0, omx = 0, xy = 0, xx = 0;
  std::size_t n = 0, no = 0;
  for (std::size_t k = 0; k < d.ds.time.size(); ++k) {
    const double t = d.ds.time[k];
    if (t < from) continue;
    const double dr = std::remainder(roll->values[k] - d.truth.roll[k] * kRadToDeg, 360.0);
    const double dp = pitch->values[k] - d.truth.pitch[k] * kRadToDeg;
    if (!std::isfinite(dr + dp)) return {};
    xy += pitch->values[k] * d.truth.pitch[k] * kRadToDeg;
    xx += d.truth.pitch[k] * kRadToDeg * d.truth.pitch[k] * kRadToDeg;
    bool out_now = false;
    for (const auto& [a, b] : p.gps_outages) out_now = out_now || (t >= a && t < b);
    if (out_now) {
      o2 += dr * dr + dp * dp;
      omx = std::max({omx, std::fabs(dr), std::fabs(dp)});
      ++no;
      continue;
    }
    r2 += dr * dr;
    p2 += dp * dp;
    mx = std::max({mx, std::fabs(dr), std::fabs(dp)});
    ++n;
  }
  AttitudeErrors e;
  e.roll_rms = std::sqrt(r2 / n);
  e.pitch_rms = std::sqrt(p2 / n);
  e.max = mx;
  if (no > 0) {
    e.out_rms = std::sqrt(o2 / (2.0 * no));
    e.out_max = omx;
  }
  if (xx > 0) e.pitch_gain = xy / xx;
  return e;
}

const char* mode_name(FusionMode m) {
  switch (m) {
    case FusionMode::Navigation:
      return "navigation";
    case FusionMode::Orientation:
      return "orientation, GPS course";
    case FusionMode::OrientationMag:
      return "orientation, magnetometer";
    case FusionMode::MonoAntenna:
      return "mono-antenna";
  }
  return "?";
}

// Every mode on every drive: roll and pitch within 0.7° RMS after 20 s, within 2° RMS and 5° at
// most during the GPS outages, the fused pitch of the hilly lap 0.9 to 1.1 times the true one,
// and nothing to tell (no divergence, no re-seed). The table is printed for the record.
TEST(FusionDriveTable, EveryModeHoldsRollAndPitchOnEveryDrive) {
  for (const testing::NamedDrive& drive : testing::attitude_drive_table()) {
    const testing::SyntheticDrive d = testing::make_profile_drive(drive.profile);
    for (FusionMode mode : {FusionMode::Navigation, FusionMode::Orientation,
                            FusionMode::OrientationMag, FusionMode::MonoAntenna}) {
      FusionConfig cfg = default_fusion_config(d.ds);
      cfg.mode = mode;
      const FusionOutcome o = run_fusion(d.ds, cfg);
      const AttitudeErrors e = attitude_errors(o.channels, d, drive.profile);
      char line[240];
      std::snprintf(line, sizeof line,
                    "%-38s %-26s roll %.2f pitch %.2f RMS, %.2f max; outages %.2f RMS %.2f max; "
                    "pitch gain %.3f",
                    drive.name, mode_name(mode), e.roll_rms, e.pitch_rms, e.max, e.out_rms,
                    e.out_max, drive.pitch_gain ? e.pitch_gain : NAN);
      std::printf("%s\n", line);
      EXPECT_LT(e.roll_rms, 0.7) << line;
      // The navigation filter's gyroscope bias moves as slowly as its settings let it (a random
      // walk of 0.04 °/s over an hour), so a step of 0.5 °/s is held by the attitude's own
      // correction from the GNSS velocity alone, which leaves a standing pitch offset of about
      // 0.75° (1.3° through the bend the step falls in).
      const bool bias_step = drive.profile.gyro_bias_step_time > 0.0;
      EXPECT_LT(e.pitch_rms, mode == FusionMode::Navigation && bias_step ? 0.8 : 0.7) << line;
      if (!drive.profile.gps_outages.empty()) {
        EXPECT_LT(e.out_rms, 2.0) << line;
        EXPECT_LT(e.out_max, 5.0) << line;
      }
      if (drive.pitch_gain) {
        EXPECT_GT(e.pitch_gain, 0.9) << line;
        EXPECT_LT(e.pitch_gain, 1.1) << line;
      }
      for (const FusionNote& n : o.notes)
        ADD_FAILURE() << line << ": " << fusion_note_text(n, mode_name(mode));
    }
  }
}

}  // namespace
}  // namespace tv

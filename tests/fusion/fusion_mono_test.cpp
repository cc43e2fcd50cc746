#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "fusion/fusion.h"
#include "fusion/fusion_mono.h"
#include "support/dataset_fixture.h"
#include "support/synthetic_drive.h"

namespace tv {
namespace {

TEST(MonoProbe, Drive) {
  const auto drive = testing::make_synthetic_drive(120.0);
  FusionConfig cfg = default_fusion_config(drive.ds);
  auto t0 = std::chrono::steady_clock::now();
  const auto out = run_mono_antenna_fusion(drive.ds, cfg);
  auto t1 = std::chrono::steady_clock::now();
  ASSERT_EQ(out.size(), 14u);
  const auto& tr = drive.truth;
  double sp = 0, sy = 0, sb = 0, sr = 0, gp = 0; int cnt = 0;
  for (std::size_t k = 0; k < drive.ds.time.size(); ++k) {
    const EarthRadii r = wgs84_radii(tr.lat[k]);
    const double dn = (out[0].values[k] * kDegToRad - tr.lat[k]) * r.rm;
    const double de = (out[1].values[k] * kDegToRad - tr.lon[k]) * r.rn * std::cos(tr.lat[k]);
    const double dy = std::remainder(out[8].values[k] - tr.yaw[k] * kRadToDeg, 360.0);
    const double dr = out[6].values[k] - tr.roll[k] * kRadToDeg;
    sp += dn * dn + de * de; sy += dy * dy; sb += out[9].values[k] * out[9].values[k]; sr += dr*dr;
    gp += drive.gps_n_err[k]*drive.gps_n_err[k] + drive.gps_e_err[k]*drive.gps_e_err[k];
    ++cnt;
  }
  std::printf("pos %.3f (gps %.3f) yaw %.3f beta %.3f roll %.3f  %.1f ms\n", std::sqrt(sp / cnt),
              std::sqrt(gp / cnt), std::sqrt(sy / cnt), std::sqrt(sb / cnt), std::sqrt(sr / cnt),
              std::chrono::duration<double, std::milli>(t1 - t0).count());
  cfg.mono.roll_gyro_only = false;
  const auto out2 = run_mono_antenna_fusion(drive.ds, cfg);
  double s2 = 0, s3 = 0;
  for (std::size_t k = 0; k < drive.ds.time.size(); ++k) {
    const double dr = out2[6].values[k] - tr.roll[k] * kRadToDeg;
    const double dp = out2[7].values[k] - tr.pitch[k] * kRadToDeg;
    s2 += dr * dr; s3 += dp*dp;
  }
  std::printf("filter roll %.3f pitch %.3f\n", std::sqrt(s2 / cnt), std::sqrt(s3/cnt));
}

}  // namespace
}  // namespace tv

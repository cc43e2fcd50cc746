#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "fusion/fusion.h"
#include "fusion/fusion_orient.h"
#include "support/dataset_fixture.h"
#include "support/synthetic_drive.h"

namespace tv {
namespace {

TEST(OrientationProbe, Drive) {
  const auto drive = testing::make_synthetic_drive(120.0);
  for (bool comp : {true, false}) {
    FusionConfig cfg = default_fusion_config(drive.ds);
    cfg.comp_kinematic = comp;
    const auto out = run_orientation_filter(drive.ds, cfg, false);
    double sr = 0, sp = 0, sy = 0, mr = 0, my = 0; int cnt = 0;
    for (std::size_t k = 0; k < drive.ds.time.size(); ++k) {
      if (drive.ds.time[k] < 20) continue;
      const double dr = out[0].values[k] - drive.truth.roll[k] * kRadToDeg;
      const double dp = out[1].values[k] - drive.truth.pitch[k] * kRadToDeg;
      const double dy = std::remainder(out[2].values[k] - drive.truth.yaw[k] * kRadToDeg, 360.0);
      sr += dr * dr; sp += dp * dp; sy += dy * dy; ++cnt;
      mr = std::max(mr, std::fabs(dr)); my = std::max(my, std::fabs(dy));
    }
    std::printf("comp %d: roll rms %.3f max %.3f pitch rms %.3f yaw rms %.3f max %.3f\n", comp,
                std::sqrt(sr / cnt), mr, std::sqrt(sp / cnt), std::sqrt(sy / cnt), my);
  }
}

}  // namespace
}  // namespace tv

/*
 * Checks positioning from GPS code observations, first the parts of the model against fixed
 * reference numbers, then the solver as a whole. The synthetic constellation, with its records
 * referenced to kT, gives codes built with the solver's own signal model, so the receiver position
 * put in must come out. An error common to both sides could cancel there, which is why the
 * reference numbers matter. Epochs with satellites taken away, low or disturbed then mark where a
 * fix stops being returned, and a recorded day closes the set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gnss/crinex.h"
#include "gnss/rinex_nav.h"
#include "gnss/spp.h"
#include "support/realdata.h"
#include "synthetic.h"

namespace tv {
namespace {

using test::kPi;

constexpr double kT = 1714701600.0;  // 2024-05-03 02:00:00, GPS scale

double dist(const SppSolution& s, const std::array<double, 3>& r) {
  return std::hypot(s.x - r[0], s.y - r[1], s.z - r[2]);
}

TEST(Spp, GeodeticConversion) {
  struct Case {
    std::array<double, 3> xyz;
    double lat_deg, lon_deg, h, tol_h;
  };
  // The axis points have exact answers, the third point is given to 0.1 mm and so gets a 1 mm
  // height tolerance, and the last makes a round trip with southern and western signs.
  const Case cases[] = {
      {{6378137, 0, 0}, 0, 0, 0, 1e-9},
      {{0, 6378137, 0}, 0, 90, 0, 1e-9},
      {{1202434.1303, 252632.2212, 6237772.4351}, 78.92955217, 11.86530357, 84.136, 1e-3},
      {test::geodetic_to_ecef(-33.5, -70.25, 512.0), -33.5, -70.25, 512.0, 1e-6},
  };
  for (const Case& c : cases) {
    Geodetic g = ecef_to_geodetic(c.xyz[0], c.xyz[1], c.xyz[2]);
    EXPECT_NEAR(g.lat * 180 / kPi, c.lat_deg, 1e-8);
    EXPECT_NEAR(g.lon * 180 / kPi, c.lon_deg, 1e-8);
    EXPECT_NEAR(g.h, c.h, c.tol_h);
  }
}

TEST(Spp, SatelliteFromBroadcastRecord) {
  // G02 of 2024-05-03 02:00; reference from an independent evaluation of the orbit equations.
  GpsEphemeris e;
  e.toc = 1714701600.0;
  e.af0 = -4.430012777448E-04;
  e.af1 = 6.593836587854E-12;
  e.crs = 4.915625000000E+01;
  e.delta_n = 4.153744448700E-09;
  e.m0 = 1.828308001670E+00;
  e.cuc = 2.432614564896E-06;
  e.e = 1.598984096199E-02;
  e.cus = 9.641051292419E-06;
  e.sqrt_a = 5.153708194733E+03;
  // Seconds of week, plus 2312 weeks, plus the GPS epoch as a Unix time: 439200 + 1398297600 +
  // 315964800 = 1714701600, the same instant as toc.
  e.toe = 4.392e5 + 2312 * 604800.0 + 315964800.0;
  e.cic = 3.427267074585E-07;
  e.omega0 = 2.437267492260E+00;
  e.cis = -4.470348358154E-08;
  e.i0 = 9.674722672861E-01;
  e.crc = 1.939062500000E+02;
  e.omega = -1.194995669303E+00;
  e.omega_dot = -7.736036522687E-09;
  e.idot = 2.035799084918E-11;
  SatState s = broadcast_sat_state(e, e.toe + 1000.0, 2.2e7, {1202434.1303, 252632.2212, 6237772.4351});
  EXPECT_NEAR(s.pos[0], -14137532.489009, 1e-4);
  EXPECT_NEAR(s.pos[1], 16167148.835480, 1e-4);
  EXPECT_NEAR(s.pos[2], 15918985.298339, 1e-4);
  // The polynomial alone, af0 + af1 * 1000 s, gives about -0.000442994684 s. The expected value is
  // some 33.5 ns lower, which is the relativistic term of this eccentric orbit, so leaving that
  // term out fails here.
  EXPECT_NEAR(s.clock, -0.00044302814449268685, 1e-15);
}

TEST(Spp, PiecesOfTheModel) {
  // Combination bounds are inclusive.
  EXPECT_TRUE(iono_free_range(5e7, 5e7));
  EXPECT_FALSE(iono_free_range(5e7 + 1, 5e7 + 1));
  EXPECT_TRUE(iono_free_range(1.5e7, 1.5e7));
  EXPECT_FALSE(iono_free_range(1.5e7 - 1, 1.5e7 - 1));
  // The delay is 4 m on the first code and 4 * gamma on the second, so (gamma * c1 - c2) / (gamma
  // - 1) cancels it and leaves 2e7.
  EXPECT_DOUBLE_EQ(*iono_free_range(2e7 + 4, 2e7 + 4 * test::kGamma), 2e7);

  // Standard atmosphere, clamped to 0 … 5000 m.
  EXPECT_NEAR(zenith_tropo_delay(0), 2.427584319496176, 1e-12);
  EXPECT_EQ(zenith_tropo_delay(-100), zenith_tropo_delay(0));
  EXPECT_EQ(zenith_tropo_delay(6000), zenith_tropo_delay(5000));
  EXPECT_LT(zenith_tropo_delay(5000), zenith_tropo_delay(1000));

  // Nearest toe within 7500 s, the earlier record on a tie.
  EphemerisMap m;
  GpsEphemeris a, b, c;
  a.toe = kT - 3600;
  b.toe = kT + 3600;
  c.toe = kT + 20000;
  m[3] = {a, b, c};
  EXPECT_EQ(find_ephemeris(m, 3, kT), &m[3][0]);
  // Ten seconds past the tie, b is 3590 s away and a 3610 s, so the choice flips.
  EXPECT_EQ(find_ephemeris(m, 3, kT + 10), &m[3][1]);
  EXPECT_EQ(find_ephemeris(m, 3, kT + 3600 + 7500), &m[3][1]);
  // b is now 7501 s away and c 8899 s, so no record is close enough.
  EXPECT_EQ(find_ephemeris(m, 3, kT + 3600 + 7501), nullptr);
  EXPECT_EQ(find_ephemeris(m, 4, kT), nullptr);
}

TEST(Spp, FindsTheReceiverOfConsistentCodes) {
  const EphemerisMap eph = test::constellation(kT);
  const auto truth = test::geodetic_to_ecef(45.2, 5.7, 212.0);
  std::vector<ObsEpoch> epochs;
  for (int k = 0; k < 4; ++k) epochs.push_back(test::epoch_at(eph, kT + 30.0 * k, truth, 1234.5));
  ASSERT_GE(epochs[0].sats.size(), 6u);
  // Start 2 km away: the first epoch still converges.
  auto sols = solve_base_spp(epochs, eph, {truth[0] + 2000, truth[1] - 1500, truth[2] + 800});
  ASSERT_EQ(sols.size(), 4u);
  for (std::size_t k = 0; k < sols.size(); ++k) {
    EXPECT_EQ(sols[k].t, epochs[k].t);
    EXPECT_LT(dist(sols[k], truth), 1e-3);
    EXPECT_LT(sols[k].rms, 1e-3);
    // epoch_at keeps satellites above 12° only, so the solver has no reason to drop one.
    EXPECT_EQ(sols[k].sat_count, epochs[k].sats.size());
  }
  EXPECT_TRUE(solve_base_spp({}, eph, truth).empty());
}

TEST(Spp, EpochsWithoutAFix) {
  const EphemerisMap eph = test::constellation(kT);
  const auto r = test::geodetic_to_ecef(45.2, 5.7, 212.0);
  // A time when one satellite is low, between 2° and 9°.
  double t = kT;
  std::vector<std::uint8_t> high, low;
  // The search covers at most 119 minutes, 7140 s from toe, which stays inside the 7500 s limit of
  // find_ephemeris. It stops at the first low satellite, so t, high and low all describe the same
  // instant.
  for (int k = 0; k < 120 && low.empty(); ++k) {
    t = kT + 60.0 * k;
    high.clear();
    for (auto [prn, el] : test::elevations(eph, r, t)) {
      if (el > 20 * kPi / 180) high.push_back(prn);
      if (el > 2 * kPi / 180 && el < 9 * kPi / 180) low.push_back(prn);
    }
  }
  ASSERT_GE(high.size(), 6u);
  ASSERT_GE(low.size(), 1u);
  auto epoch_of = [&](std::vector<std::uint8_t> prns) {
    ObsEpoch ep{t, {}};
    for (auto p : prns) ep.sats.push_back(test::observe(eph, p, t, r, 0.0));
    return ep;
  };
  // Five dual-frequency satellites fix; four do not, whatever single-frequency ones add.
  ObsEpoch five = epoch_of({high[0], high[1], high[2], high[3], high[4]});
  EXPECT_EQ(solve_base_spp({five}, eph, r).size(), 1u);
  ObsEpoch four = five;
  // Without its second code this satellite has no ionosphere-free range, which leaves four usable
  // ones.
  four.sats[4].c2.reset();
  EXPECT_TRUE(solve_base_spp({four}, eph, r).empty());
  // A low satellite helps the first two iterations only (started far off, the solver needs
  // more): four high ones and it give no fix, five high ones and it give a fix of five.
  const std::array<double, 3> far = {r[0] + 5000, r[1] + 3000, r[2] - 4000};
  EXPECT_TRUE(solve_base_spp({epoch_of({high[0], high[1], high[2], high[3], low[0]})}, eph, far).empty());
  auto with_low = solve_base_spp({epoch_of({high[0], high[1], high[2], high[3], high[4], low[0]})}, eph, far);
  ASSERT_EQ(with_low.size(), 1u);
  EXPECT_EQ(with_low[0].sat_count, 5u);
  // A satellite without an ephemeris is not used.
  ObsEpoch unknown = five;
  // The constellation numbers its satellites 1 to 48, so 99 has no record and four remain.
  unknown.sats[0].prn = 99;
  EXPECT_TRUE(solve_base_spp({unknown}, eph, r).empty());
  // Residuals beyond 30 m rms reject the epoch.
  ObsEpoch noisy = epoch_of({high[0], high[1], high[2], high[3], high[4], high[5]});
  for (std::size_t k = 0; k < noisy.sats.size(); ++k) {
    // The errors run -200, +400, -600, +800, -1000, +1200 m. An equal error on every satellite
    // would vanish into the receiver clock; alternating, growing ones cannot. Both codes get the
    // same error, so the combination passes it on unchanged.
    const double err = (k % 2 ? 1 : -1) * 200.0 * double(k + 1);
    noisy.sats[k].c1 += err;
    *noisy.sats[k].c2 += err;
  }
  EXPECT_TRUE(solve_base_spp({noisy}, eph, r).empty());
}

TEST(SppReal, Nya1FullDay) {
  TV_NYA1_OR_SKIP(obs);
  TV_RINEX_OR_SKIP(nav, "NYA100NOR_S_20241240000_01D_GN.rnx.gz");
  auto eph = read_rinex_nav(nav);
  ASSERT_TRUE(eph) << eph.error();
  ASSERT_TRUE(obs->approx_xyz);
  const auto approx = *obs->approx_xyz;
  auto sols = solve_base_spp(obs->epochs, *eph, approx);
  ASSERT_EQ(obs->epochs.size(), 2880u);
  // 2880 epochs are one day at 30 s, and each one must give a fix.
  ASSERT_EQ(sols.size(), 2880u);
  // The first fix as an independent implementation of the same rules found it.
  EXPECT_NEAR(sols[0].x, 1202433.671, 2e-3);
  EXPECT_NEAR(sols[0].y, 252631.695, 2e-3);
  EXPECT_NEAR(sols[0].z, 6237773.704, 2e-3);
  EXPECT_EQ(sols[0].sat_count, 11u);
  EXPECT_NEAR(sols[0].rms, 0.72, 0.01);
  double mx = 0, my = 0, mz = 0;
  std::vector<double> d;
  for (const auto& s : sols) {
    mx += s.x - approx[0];
    my += s.y - approx[1];
    mz += s.z - approx[2];
    d.push_back(dist(s, approx));
    EXPECT_LE(s.rms, 30.0);
  }
  const double n = double(sols.size());
  // Signed offsets are averaged, so noise cancels and a constant bias remains.
  EXPECT_LT(std::hypot(mx / n, my / n, mz / n), 2.0);
  std::sort(d.begin(), d.end());
  // Index 2736 of the sorted distances, the 95th percentile, bounds the scatter of single fixes.
  EXPECT_LT(d[std::size_t(0.95 * n)], 6.0);
}

}  // namespace
}  // namespace tv

/*
 * Checks how a base station's position error over time is derived from single point solutions.
 * Most tests hand made-up solutions with a known offset to base_error_from_solutions, which
 * filters them, picks a reference, smooths and adds notes; the later ones start a step earlier,
 * with estimate_base_error solving observations first. Solutions carry GPS time while the request
 * is in UTC, so 18 s separate the two. Messages follow the global UI_LANG, so tests that compare
 * text set it beforehand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/channel.h"
#include "base/lang.h"
#include "gnss/base_error.h"
#include "gnss/crinex.h"
#include "support/realdata.h"
#include "synthetic.h"

namespace tv {
namespace {

// On the equator at longitude 0, east/north/up are exactly +Y/+Z/+X.
const std::array<double, 3> kEq = {6378137.0, 0.0, 0.0};
constexpr double kUtc0 = 1714694400.0;  // session start, UTC

// The defaults of 9 satellites and rms 1.0 pass the quality filter, so a test case is rejected
// only for the value it changes.
SppSolution sol_enu(double t, double e, double n, double u, std::uint64_t sats = 9, double rms = 1.0) {
  return SppSolution{t, kEq[0] + u, kEq[1] + e, kEq[2] + n, sats, rms};
}

// Solutions every 30 s from GPS time kUtc0 + 18 + first, with small errors around an offset.
std::vector<SppSolution> series(std::size_t n, double e0, double n0, double u0, double first = 0) {
  std::vector<SppSolution> v;
  for (std::size_t k = 0; k < n; ++k) {
    // w runs through -0.2, -0.1, 0, 0.1, 0.2 and repeats, so over whole cycles of five the mean
    // stays at the given offset. The cast to int comes before the subtraction because an unsigned
    // 0 - 2 would wrap.
    const double w = 0.1 * double(int(k % 5) - 2);
    v.push_back(sol_enu(kUtc0 + 18 + first + 30.0 * double(k), e0 + w, n0 - w, u0 + 2 * w));
  }
  return v;
}

// The default length of 570 s ends exactly on the last of 20 epochs 30 s apart, so it causes no
// coverage note.
BaseErrorInput input(bool use_official, bool with_official, double t_last = 30.0 * 19) {
  BaseErrorInput in;
  if (with_official) in.official = kEq;
  in.approx = kEq;
  in.request.epoch_utc = kUtc0;
  in.request.t_first = 0;
  in.request.t_last = t_last;
  in.request.smoothing_s = 60;
  in.request.use_official = use_official;
  in.base.id = "NYA1";
  in.base.network = BaseNetwork::Euref;
  in.base.distance_km = 12.5;
  // The seeded note lets tests see that existing notes are kept and stay ahead of new ones.
  in.notes = {"earlier note"};
  return in;
}

TEST(BaseError, Statistics) {
  EXPECT_EQ(median_of({3, 1, 2}), 2);
  // Sorted as 1, 2, 3, 4, index 4 / 2 = 2 holds 3; the two middle values are not averaged.
  EXPECT_EQ(median_of({4, 1, 3, 2}), 3);  // the upper middle
  EXPECT_EQ(median_of({7}), 7);
  EXPECT_TRUE(std::isnan(median_of({})));
  EXPECT_EQ(median_of({NAN, 1, 2}), 2);  // NaN sorts last
  // The mean is 5 and the squared deviations sum to 32; 32 / 8 = 4 gives 2. The divisor is n, not
  // n - 1.
  EXPECT_EQ(std_dev({2, 4, 4, 4, 5, 5, 7, 9}), 2);
  EXPECT_TRUE(std::isnan(std_dev({})));
  // The median is taken per axis: x from 1, 3, 2, y from 9, 7, 8, z from 5, 4, 6. The result (2,
  // 8, 5) is therefore none of the three solutions.
  std::vector<SppSolution> s = {{0, 1, 9, 5, 5, 0}, {0, 3, 7, 4, 5, 0}, {0, 2, 8, 6, 5, 0}};
  EXPECT_EQ(median_position(s), (std::array<double, 3>{2, 8, 5}));
  const double lat = 0.7, lon = -1.2;
  auto enu = ecef_delta_to_enu(1, 2, 3, lat, lon);
  EXPECT_NEAR(enu[0], -std::sin(lon) * 1 + std::cos(lon) * 2, 1e-15);
  // A rotation keeps the length, here sqrt(1 + 4 + 9).
  EXPECT_NEAR(std::hypot(enu[0], enu[1], enu[2]), std::sqrt(14.0), 1e-12);
  EXPECT_EQ(ecef_delta_to_enu(1, 2, 3, 0, 0), (std::array<double, 3>{2, 3, 1}));
}

TEST(BaseError, Smoothing) {
  const std::vector<double> t = {0, 30, 60, 90, 120, 150};
  // W = 60: three-point running median (two at the ends, the larger taken); the mean covers
  // each epoch alone.
  EXPECT_EQ(smooth_error(t, {1, 5, 2, 8, 3, 9}, 60), (std::vector<double>{5, 2, 5, 3, 8, 9}));
  // W = 120: medians over ±60 s, then means over ±30 s.
  auto s = smooth_error(t, {1, 5, 2, 8, 3, 7}, 120);
  // The medians are 2, 5, 3, 5, 7, 7, with the upper middle taken where four values fall in the
  // window. Averaging neighbours then gives (2 + 5) / 2 = 3.5, (2 + 5 + 3) / 3 = 10 / 3 and so on.
  const std::vector<double> want = {3.5, 10.0 / 3, 13.0 / 3, 5, 19.0 / 3, 7};
  ASSERT_EQ(s.size(), want.size());
  for (std::size_t k = 0; k < s.size(); ++k) EXPECT_DOUBLE_EQ(s[k], want[k]) << k;
}

TEST(BaseError, ReferenceAndConsistency) {
  UI_LANG = 1;
  struct Case {
    bool use_official, with_official;
    double up;  // constant up error against the official position
    bool absolute;
    const char* note;  // after "earlier note", or null
    double mean_u;
  };
  // An up error of 14 m still counts as consistent with the official position and 16 m does not.
  // In a relative correction the solutions' own centre is the reference, so the constant 16 m
  // vanishes and mean_u is near 0.
  const Case cases[] = {
      {true, true, 14.0, true, nullptr, 14.0},
      {true, true, 16.0, false, "Official coordinates inconsistent with observations: relative correction.", 0},
      {false, true, 16.0, false, nullptr, 0},
      {true, false, 16.0, false, "No official coordinates: relative correction (drift only).", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.up);
    auto r = base_error_from_solutions(series(20, 0, 0, c.up), 20, input(c.use_official, c.with_official));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->absolute, c.absolute);
    ASSERT_EQ(r->notes.size(), c.note ? 2u : 1u);
    EXPECT_EQ(r->notes[0], "earlier note");
    if (c.note) {
      EXPECT_EQ(r->notes[1], c.note);
    }
    EXPECT_NEAR(r->mean_u, c.mean_u, 0.2);
    EXPECT_EQ(r->epoch_count, 20u);
    EXPECT_EQ(r->site, "NYA1");
    EXPECT_EQ(r->network, "EUREF/EPN");
    EXPECT_EQ(r->distance_km, 12.5);
    EXPECT_EQ(r->t.front(), kUtc0);  // GPS − 18 s
    EXPECT_EQ(r->t.size(), r->de.size());
    // Twenty epochs are four full cycles, so the spread equals that of one cycle, sqrt(0.08) or
    // about 0.283 m. It is taken before smoothing, which would shrink it.
    EXPECT_NEAR(r->sigma_u, std_dev({-0.4, -0.2, 0, 0.2, 0.4}), 1e-9);
  }
}

TEST(BaseError, OutliersAndCounts) {
  UI_LANG = 1;
  auto in = input(true, true);
  std::vector<SppSolution> s = series(10, 0, 0, 0);
  // Each of these is dropped; 10 good ones remain.
  const SppSolution bad[] = {sol_enu(0, 0, 0, 20.0), sol_enu(0, 12.0, 0, 0), sol_enu(0, 0, -12.0, 0),
                             sol_enu(0, 0, 0, 0, 4), sol_enu(0, 0, 0, 0, 9, 8.0)};
  for (SppSolution b : bad) {
    // The time moves past the last good solution so that the series stays in ascending order.
    b.t = s.back().t + 30;
    auto with = s;
    with.push_back(b);
    auto r = base_error_from_solutions(with, 11, in);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->epoch_count, 10u);
  }
  auto kept = s;
  // Just inside each limit: under 12 m east and north, under 20 m up, at least 5 satellites, rms
  // under 8.
  kept.push_back(sol_enu(s.back().t + 30, 11.9, -11.9, -19.9, 5, 7.9));
  EXPECT_EQ(base_error_from_solutions(kept, 11, in)->epoch_count, 11u);

  // Nine retained of ten solutions: too scattered. Nine solutions: too few.
  auto nine = s;
  // Ten solutions pass the first count check, but the 25 m outlier leaves nine, so the second
  // check fails.
  nine[3] = sol_enu(nine[3].t, 0, 0, 25.0);
  EXPECT_EQ(base_error_from_solutions(nine, 10, in).error(), "Base error too scattered (outliers).");
  nine.erase(nine.begin() + 3);
  EXPECT_EQ(base_error_from_solutions(nine, 12, in).error(), "Too few valid SPP solutions (9/12).");
  UI_LANG = 0;
  EXPECT_EQ(base_error_from_solutions(nine, 12, in).error(), "Trop peu de solutions SPP valides (9/12).");
  nine.push_back(sol_enu(nine.back().t + 30, 0, 0, 30.0));
  EXPECT_EQ(base_error_from_solutions(nine, 10, in).error(), "Erreur de base trop dispersée (aberrants).");
  UI_LANG = 1;
}

TEST(BaseError, SmoothingWindowLimitsAndCoverage) {
  UI_LANG = 1;
  auto s = series(20, 1, 2, 3);
  auto with_w = [&](double w) {
    auto in = input(true, true);
    in.request.smoothing_s = w;
    return base_error_from_solutions(s, 20, in)->de;
  };
  EXPECT_EQ(with_w(5), with_w(10));
  EXPECT_EQ(with_w(2000), with_w(900));
  // Without this the two equalities above would also hold if the window were ignored; they show it
  // is clamped to 10 to 900 s.
  EXPECT_NE(with_w(10), with_w(900));

  struct Cover {
    double first;   // first retained epoch after the session start, s
    double t_last;  // session length
    const char* note;
  };
  // A gap of 60 s at either end is tolerated and 61 s is not. The solutions span 570 s, so a 631 s
  // session gives 570 / 631, shown as 90 %.
  const Cover covers[] = {
      {60, 30.0 * 19 + 60, nullptr},
      {61, 30.0 * 19 + 61, "The base only covers part of the session (90 % )."},
      {0, 30.0 * 19 + 61, "The base only covers part of the session (90 % )."},
      {0, 30.0 * 19 + 60, nullptr},
      {500, 0, "The base only covers part of the session (0 % )."},  // zero-length session
  };
  for (const Cover& c : covers) {
    auto in = input(true, true, c.t_last);
    auto r = base_error_from_solutions(series(20, 0, 0, 0, c.first), 20, in);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->notes.size(), c.note ? 2u : 1u) << c.first;
    if (c.note) {
      EXPECT_EQ(r->notes[1], c.note);
    }
  }
}

TEST(BaseError, EstimateFromObservations) {
  UI_LANG = 1;
  const double t0 = 1714701600.0;
  const EphemerisMap eph = test::constellation(t0);
  const auto truth = test::geodetic_to_ecef(48.1, 11.6, 520.0);
  std::vector<ObsEpoch> epochs;
  for (int k = 0; k < 12; ++k) epochs.push_back(test::epoch_at(eph, t0 + 30.0 * k, truth, 55.0));

  auto [tx, rx] = make_channel<RtkMessage>();
  BaseErrorInput in = input(true, false);
  in.approx.reset();
  auto none = estimate_base_error(epochs, eph, in, progress_to(tx));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No approximate base position available.");
  // The progress message was queued before the missing start position was reported, so it is there
  // although the call failed.
  auto msg = rx.try_recv();
  ASSERT_TRUE(msg);
  EXPECT_EQ(std::get<RtkMessage::Progress>(msg->value).text, "Base SPP solve (12 epochs)…");

  // The official position is the solver's start and, 3 m off the truth, the reference.
  in.official = std::array<double, 3>{truth[0] + 3, truth[1], truth[2]};
  // Epoch times are GPS, so taking off 18 s puts the first one at session time 0; the twelfth is
  // at 11 * 30 = 330 s.
  in.request.epoch_utc = t0 - 18;
  in.request.t_last = 330;
  auto r = estimate_base_error(epochs, eph, in, progress_to(tx));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->absolute);
  EXPECT_EQ(r->epoch_count, 12u);
  const Geodetic g = ecef_to_geodetic(truth[0] + 3, truth[1], truth[2]);
  // The error is solution minus reference. The reference lies 3 m further along X than the truth,
  // hence -3.
  auto enu = ecef_delta_to_enu(-3, 0, 0, g.lat, g.lon);
  EXPECT_NEAR(r->mean_e, enu[0], 1e-3);
  EXPECT_NEAR(r->mean_n, enu[1], 1e-3);
  EXPECT_NEAR(r->mean_u, enu[2], 1e-3);
  EXPECT_LT(r->sigma_u, 1e-3);
  EXPECT_EQ(r->notes, std::vector<std::string>{"earlier note"});
  UI_LANG = 0;
  in.approx.reset();
  in.official.reset();
  EXPECT_EQ(estimate_base_error(epochs, eph, in, progress_to(tx)).error(),
            "Position approchée de la base introuvable.");
  UI_LANG = 1;
}

TEST(BaseErrorReal, Nya1AgainstItsHeaderPosition) {
  TV_NYA1_OR_SKIP(obs);
  TV_RINEX_OR_SKIP(nav, "NYA100NOR_S_20241240000_01D_GN.rnx.gz");
  auto eph = read_rinex_nav(nav);
  ASSERT_TRUE(eph) << eph.error();
  auto [tx, rx] = make_channel<RtkMessage>();
  BaseErrorInput in = input(true, true);
  in.official = obs->approx_xyz;
  in.request.epoch_utc = 1714694400.0 - 18;  // the day's first epoch is time 0
  // 86400 - 30: the last epoch of a day sampled every 30 s, which has 2880 epochs. The count below
  // leaves room for some to be dropped.
  in.request.t_last = 86370;
  in.request.smoothing_s = 300;
  auto r = estimate_base_error(obs->epochs, *eph, in, progress_to(tx));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->absolute);
  EXPECT_GT(r->epoch_count, 2800u);
  // Mean fix minus header position: E +0.34, N +0.64, U +0.47 m.
  EXPECT_NEAR(r->mean_e, 0.34, 0.1);
  EXPECT_NEAR(r->mean_n, 0.64, 0.1);
  EXPECT_NEAR(r->mean_u, 0.47, 0.1);
  EXPECT_EQ(r->notes.size(), 1u);
}

TEST(Records, StationsAndCoordinates) {
  StationCoords c{4000000, 300000, 5000000, 0.01, -0.02, 0.005, 2020.0};
  EXPECT_EQ(station_position_at(c, 2020.0), (std::array<double, 3>{4000000, 300000, 5000000}));
  auto later = station_position_at(c, 2021.0);
  // One year at 0.01 m per year moves X by 0.01 m; velocities are per year, as the epochs are in
  // decimal years.
  EXPECT_NEAR(later[0] - 4000000, 0.01, 1e-6);
  EXPECT_NEAR(later[1] - 300000, -0.02, 1e-6);
  EXPECT_NEAR(later[2] - 5000000, 0.005, 1e-6);
  BaseStation caster{BaseNetwork::Centipede, "MOUNT", 45, 5, 0, "NTRIP", false, std::nullopt};
  EXPECT_FALSE(caster.has_archive);
  EXPECT_FALSE(caster.official);
  EXPECT_STREQ(network_display_name(BaseNetwork::Centipede), "Centipede-RTK");
  EXPECT_STREQ(network_display_name(BaseNetwork::NoaaCors), "NOAA CORS");
}

}  // namespace
}  // namespace tv

/*
 * Checks how a recording is split into laps, from manual cuts, a channel crossing a threshold, and
 * a GPS track crossing a gate line. Synthetic recordings spanning 0 to 100 s are built so that the
 * expected cut times can be worked out by hand. Some tests look at the raw candidates from
 * trigger_cuts and gate_cuts; others run compute_laps, which also applies the spacing rules and
 * adds the ends of the span. Those lap lists are mostly compared through expect_bounds, which
 * flattens them into boundary times and checks numbering and continuity on the way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "compute/laps.h"

namespace tv {
namespace {

const double N = std::nan("");

// 0 … 100 s at 10 Hz on the master time.
Dataset recording() {
  Dataset ds;
  // Dividing an integer index keeps rounding errors from adding up, so the last of the 1001
  // samples is exactly 100.
  for (int i = 0; i <= 1000; ++i) ds.time.push_back(i / 10.0);
  return ds;
}

// The two vectors are stored as given and may differ in length, which the trigger cases use to
// test timestamps that end before the values.
Channel own_time_channel(std::string name, std::vector<double> t, std::vector<double> v) {
  Channel c;
  c.name = std::move(name);
  c.time = std::move(t);
  c.values = std::move(v);
  return c;
}

// Flattens n laps into n + 1 boundaries, and no laps into an empty vector. Numbers must run from 1
// and each lap must start exactly where the previous one ended; otherwise a list of shared
// boundaries would hide a gap or an overlap.
std::vector<double> boundaries(const std::vector<Lap>& laps) {
  std::vector<double> b;
  for (std::size_t i = 0; i < laps.size(); ++i) {
    EXPECT_EQ(laps[i].number, i + 1);
    if (i > 0) {
      EXPECT_EQ(laps[i].start, laps[i - 1].end);
    }
    if (i == 0) b.push_back(laps[i].start);
    b.push_back(laps[i].end);
  }
  return b;
}

void expect_bounds(const std::vector<Lap>& laps, const std::vector<double>& want, double tol = 1e-9) {
  const auto got = boundaries(laps);
  // Stops this helper before the loop can index past the shorter vector; the calling test itself
  // carries on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "at " << i;
}

TEST(Laps, ManualCutsAndSpacing) {
  struct Case {
    const char* what;
    std::vector<double> manual;
    double min_lap_s;
    std::vector<double> want;  // boundaries; empty = no lap
  };
  // Cuts are given unsorted on purpose. With {75, 10, 40, 50} and a 30 s minimum, 10 is too near
  // the start, 40 is accepted, 50 is only 10 s after it, and 75 is 35 s after it. The remaining 25
  // s still form a lap.
  const Case cases[] = {
      {"cuts on the span ends only", {0, 100}, 0, {}},
      {"no cut", {}, 5, {}},
      {"one cut", {50}, 5, {0, 50, 100}},
      {"outside the span and not a number", {-3, 150, N, 40}, 5, {0, 40, 100}},
      {"0.2 s floor", {10, 10.1, 10.3}, 0, {0, 10, 10.3, 100}},
      {"minimum not a number counts as the floor", {10, 10.1}, N, {0, 10, 100}},
      {"minimum from the start and from each accepted cut", {75, 10, 40, 50}, 30, {0, 40, 75, 100}},
      {"last lap may be shorter", {95}, 30, {0, 95, 100}},
  };
  const Dataset ds = recording();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LapConfig cfg;
    cfg.manual = c.manual;
    cfg.min_lap_s = c.min_lap_s;
    expect_bounds(compute_laps(ds, cfg, "gps_lat", "gps_lng"), c.want);
  }
}

// A manual cut at 0.5 s must not produce laps when the master time is empty, has one sample, or
// ends before it starts, even though 0.5 lies between the ends of the reversed one.
TEST(Laps, DegenerateMasterTime) {
  LapConfig cfg;
  cfg.manual = {0.5};
  Dataset ds;
  EXPECT_TRUE(compute_laps(ds, cfg, "a", "b").empty());
  ds.time = {3};
  EXPECT_TRUE(compute_laps(ds, cfg, "a", "b").empty());
  ds.time = {1, 0.7, 0};
  EXPECT_TRUE(compute_laps(ds, cfg, "a", "b").empty());
}

TEST(Laps, TriggerCrossings) {
  struct Case {
    const char* what;
    Edge edge;
    double threshold;
    std::vector<double> t, v;
    std::vector<double> want;  // cut candidates
  };
  // A pair crosses when it starts strictly on one side and reaches or passes the threshold. The
  // cut is interpolated linearly: 12 to 8 meets 10 halfway, at 10.5 s. In the last case only the
  // first two values have timestamps, so the second rise is not seen.
  const Case cases[] = {
      {"arriving at the threshold crosses", Edge::Rising, 10, {10, 11, 12}, {9, 10, 11}, {11}},
      {"leaving it does not", Edge::Rising, 10, {10, 11}, {10, 11}, {}},
      {"falling halfway", Edge::Falling, 10, {10, 11}, {12, 8}, {10.5}},
      {"both, touching from below", Edge::Both, 10, {10, 11, 12}, {9, 10, 9}, {11}},
      {"rising ignores falling", Edge::Rising, 10, {10, 11, 12}, {12, 8, 12}, {11.5}},
      {"NaN and flat pairs skipped", Edge::Both, 10, {10, 11, 12, 13}, {9, N, 11, 11}, {}},
      {"timestamps shorter than values", Edge::Rising, 10, {10, 11}, {9, 11, 9, 11}, {10.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Dataset ds = recording();
    ds.channels.push_back(own_time_channel("speed", c.t, c.v));
    const auto cuts = trigger_cuts(ds, TriggerConfig{"speed", c.threshold, c.edge});
    ASSERT_EQ(cuts.size(), c.want.size());
    for (std::size_t i = 0; i < cuts.size(); ++i) EXPECT_DOUBLE_EQ(cuts[i], c.want[i]);
  }
}

TEST(Laps, TriggerUsesCalibrationFilterAndExactName) {
  Dataset ds = recording();
  Channel c = own_time_channel("speed", {20, 21, 22, 23}, {0, 0, 10, 10});
  // With calibration the rise from 0 to 20 meets 5 after a quarter of the step, at 21.25 s; raw
  // values would give 21.5 s.
  c.cal = ChannelCal{2.0, 0.0, "km/h"};  // 0, 0, 20, 20
  ds.channels.push_back(c);
  LapConfig cfg;
  cfg.min_lap_s = 0;
  cfg.trigger = TriggerConfig{"speed", 5, Edge::Rising};
  expect_bounds(compute_laps(ds, cfg, "", ""), {0, 21.25, 100});

  // Centred 2 s mean: 0, 6.67, 13.3, 20 → the crossing moves to 3/4 of the first step.
  ds.channels[0].filter = Filter::moving_average(2000);
  expect_bounds(compute_laps(ds, cfg, "", ""), {0, 20.75, 100});

  ds.channels[0].name = "ecu:speed";  // no prefix match inside lap detection
  // Without a matching channel there are no cuts, and a recording without cuts yields no laps
  // rather than one lap over the whole span.
  EXPECT_TRUE(compute_laps(ds, cfg, "", "").empty());
}

TEST(Laps, TriggerBothOnASine) {
  Dataset ds = recording();
  Channel c;
  c.name = "wave";
  for (double t : ds.time) c.values.push_back(std::sin(2 * M_PI * t / 20.0 + 0.3));
  ds.channels.push_back(c);
  LapConfig cfg;
  cfg.trigger = TriggerConfig{"wave", 0.0, Edge::Both};
  const auto laps = compute_laps(ds, cfg, "", "");
  // Zero crossings every 10 s, shifted by 0.3 rad: 10 - 0.955, 20 - 0.955, … inside 0 … 100.
  ASSERT_EQ(laps.size(), 11u);
  // Starts at 1 because the first lap begins at the start of the recording, not at a crossing. The
  // ten crossings run from about 9.045 to 99.045 s.
  for (std::size_t k = 1; k < laps.size(); ++k)
    EXPECT_NEAR(laps[k].start, 10.0 * k - 0.3 / (2 * M_PI) * 20.0, 2e-3);
}

// A northward track along longitude 2.0 from 48.0 to 48.01 over 0 … 100 s; the gate lies
// between two samples so that no track point sits on it.
Dataset gps_recording() {
  Dataset ds = recording();
  Channel lat, lon;
  lat.name = "gps_lat";
  lon.name = "gps_lng";
  for (double t : ds.time) {
    lat.values.push_back(48.0 + 0.0001 * t);
    lon.values.push_back(2.0);
  }
  // The order matters: later tests reach latitude as channel 0, longitude as channel 1, and an
  // appended channel as 2.
  ds.channels = {lat, lon};
  return ds;
}

// Points are latitude, longitude. The track climbs 0.0001 degrees per second, so it reaches
// 48.005025 at 50.25 s, between the samples at 50.2 and 50.3 s.
const GateConfig kAcross{{48.005025, 1.999}, {48.005025, 2.001}};

TEST(Laps, GateCrossings) {
  struct Case {
    const char* what;
    GateConfig gate;
    std::vector<double> want;
  };
  const Case cases[] = {
      {"across the track", kAcross, {50.25}},
      {"touching a gate end", {{48.005025, 2.0}, {48.005025, 2.001}}, {50.25}},
      {"gate beside the track", {{48.005025, 2.0001}, {48.005025, 2.001}}, {}},
      {"gate along the track", {{48.004, 2.0}, {48.006, 2.0}}, {}},
  };
  const Dataset ds = gps_recording();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cuts = gate_cuts(ds, c.gate, "gps_lat", "gps_lng");
    ASSERT_EQ(cuts.size(), c.want.size());
    for (std::size_t i = 0; i < cuts.size(); ++i) EXPECT_NEAR(cuts[i], c.want[i], 1e-6);
  }
}

TEST(Laps, GateTrackPoints) {
  // Validity below 0.5 everywhere, or (0, 0) fixes only: fewer than two track points.
  Dataset ds = gps_recording();
  Channel valid;
  valid.name = "gps_valid";
  valid.values.assign(ds.time.size(), 0.4);
  ds.channels.push_back(valid);
  EXPECT_TRUE(gate_cuts(ds, kAcross, "gps_lat", "gps_lng").empty());
  // Valid only around the gate, with a rejected stretch in between: the step spans it.
  for (std::size_t i = 0; i < ds.time.size(); ++i)
    ds.channels[2].values[i] = (i == 400 || i == 600) ? 1.0 : 0.0;
  // Only the fixes at 40 s and 60 s remain, at latitudes 48.004 and 48.006. The gate lies 0.5125
  // of the way along that step, giving 40 + 0.5125 * 20 = 50.25 s.
  const auto cuts = gate_cuts(ds, kAcross, "gps_lat", "gps_lng");
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_NEAR(cuts[0], 50.25, 1e-6);

  Dataset zeros = gps_recording();
  for (auto& ch : zeros.channels) ch.values.assign(ch.values.size(), 0.0);
  // One real fix among the zeros is still a single track point, so there is no step that could
  // cross the gate.
  zeros.channels[0].values[10] = 48.0;
  zeros.channels[1].values[10] = 2.0;
  EXPECT_TRUE(gate_cuts(zeros, kAcross, "gps_lat", "gps_lng").empty());

  // A missing longitude channel: no gate source.
  EXPECT_TRUE(gate_cuts(gps_recording(), kAcross, "gps_lat", "lon").empty());
}

TEST(Laps, GateOnTheLatitudeTimeBase) {
  // Latitude at 1 Hz on its own timestamps, longitude on the 10 Hz master time.
  Dataset ds = gps_recording();
  std::vector<double> t, v;
  for (int i = 0; i <= 100; ++i) t.push_back(i), v.push_back(48.0 + 0.0001 * i);
  ds.channels[0] = own_time_channel("gps_lat", t, v);
  // The crossing falls in the latitude step from 50 to 51 s, where the shortened longitude has no
  // samples left.
  ds.channels[1].values.resize(500);  // a short longitude: no track beyond 49.9 s
  const auto cuts = gate_cuts(ds, kAcross, "gps_lat", "gps_lng");
  EXPECT_TRUE(cuts.empty());
  ds.channels[1].values.assign(ds.time.size(), 2.0);
  const auto cuts2 = gate_cuts(ds, kAcross, "gps_lat", "gps_lng");
  ASSERT_EQ(cuts2.size(), 1u);
  EXPECT_NEAR(cuts2[0], 50.25, 1e-6);
}

TEST(Laps, SourcesMergeIntoTheEarlierCut) {
  Dataset ds = gps_recording();
  LapConfig cfg;
  // Zero still leaves the 0.2 s floor, which is what merges the sources here: 50.25 and 50.3 are
  // 0.05 s apart, so the later one is dropped whether it came from the gate or from a manual cut.
  cfg.min_lap_s = 0;
  cfg.gate = kAcross;
  cfg.manual = {50.3, 80};
  expect_bounds(compute_laps(ds, cfg, "gps_lat", "gps_lng"), {0, 50.25, 80, 100}, 1e-6);
  cfg.manual = {50.2};
  expect_bounds(compute_laps(ds, cfg, "gps_lat", "gps_lng"), {0, 50.2, 100}, 1e-6);
}

}  // namespace
}  // namespace tv

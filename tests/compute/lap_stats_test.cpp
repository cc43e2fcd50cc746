#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compute/lap_stats.h"
#include "data/csv.h"

namespace tv {
namespace {

const double N = std::nan("");

Dataset recording() {
  Dataset ds;
  for (int i = 0; i <= 10; ++i) ds.time.push_back(i);  // 0 … 10 s at 1 Hz
  Channel c;
  c.name = "v";
  c.values = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ds.channels.push_back(c);
  return ds;
}

LapStatCurve curve_on(std::size_t ch) { return LapStatCurve{ch, 0.0, 1.0, nullptr, 0}; }

TEST(LapStats, InclusiveBoundsFiniteSamplesAndMissingChannels) {
  Dataset ds = recording();
  Channel own;  // own timestamps, a value series shorter than its times
  own.name = "own";
  own.time = std::vector<double>{0.5, 2.5, 4.5, 6.5, 8.5};
  own.values = {100, 200, 300};
  ds.channels.push_back(own);
  Channel nan_ch;
  nan_ch.name = "nan";
  nan_ch.values = {1, 1, 1, N, N, N, N, 5, N, N, N};
  ds.channels.push_back(nan_ch);

  const std::vector<Lap> laps{{1, 0, 3}, {2, 3, 6}, {3, 6, 10}};
  const std::vector<LapStatCurve> curves{curve_on(0), curve_on(1), curve_on(2), curve_on(9)};
  const LapTable t = collect_lap_statistics(curves, ds, laps);
  ASSERT_EQ(t.size(), 4u);
  // The sample at 3 s counts in laps 1 and 2, the one at 6 s in laps 2 and 3.
  EXPECT_EQ(t[0][0].count, 4u);
  EXPECT_EQ(t[0][1].count, 4u);
  EXPECT_DOUBLE_EQ(t[0][1].min, 3);
  EXPECT_DOUBLE_EQ(t[0][1].max, 6);
  EXPECT_DOUBLE_EQ(t[0][1].avg, 4.5);
  EXPECT_EQ(t[0][2].count, 5u);
  // Own timestamps cut the lap; reading stops at the last value.
  EXPECT_EQ(t[1][0].count, 2u);
  EXPECT_DOUBLE_EQ(t[1][0].avg, 150);
  EXPECT_EQ(t[1][1].count, 1u);
  EXPECT_DOUBLE_EQ(t[1][1].min, 300);
  EXPECT_TRUE(std::isnan(t[1][2].avg));
  EXPECT_EQ(t[1][2].count, 0u);
  // All NaN in lap 2 except nothing; lap 3 holds one finite sample.
  EXPECT_TRUE(std::isnan(t[2][1].min) && std::isnan(t[2][1].max) && std::isnan(t[2][1].avg));
  EXPECT_EQ(t[2][1].count, 0u);
  EXPECT_EQ(t[2][2].count, 1u);
  EXPECT_DOUBLE_EQ(t[2][2].min, 5);
  EXPECT_DOUBLE_EQ(t[2][2].max, 5);
  // A channel missing from the dataset gives the empty result everywhere.
  for (const LapStat& s : t[3]) EXPECT_TRUE(std::isnan(s.avg) && s.count == 0);
  // Displayed values replace the raw ones.
  const std::vector<double> shown(11, 2.0);
  LapStatCurve d = curve_on(0);
  d.display = &shown;
  EXPECT_DOUBLE_EQ(collect_lap_statistics({&d, 1}, ds, laps)[0][2].avg, 2.0);
  // No laps: one empty list per curve.
  const LapTable none = collect_lap_statistics(curves, ds, {});
  ASSERT_EQ(none.size(), 4u);
  EXPECT_TRUE(none[0].empty());
}

TEST(LapStats, KeyFollowsLapsCurvesAndGenerations) {
  const Dataset ds = recording();
  const std::vector<Lap> laps{{1, 0, 3}, {2, 3, 6}};
  std::vector<LapStatCurve> curves{curve_on(0)};
  const std::uint64_t k = lap_stats_key(laps, curves, ds);
  EXPECT_EQ(k, lap_stats_key(laps, curves, ds));
  // The lap number is not part of the key.
  const std::vector<Lap> renumbered{{7, 0, 3}, {8, 3, 6}};
  EXPECT_EQ(k, lap_stats_key(renumbered, curves, ds));
  const std::vector<Lap> moved{{1, 0, 3}, {2, 3, 6.5}};
  EXPECT_NE(k, lap_stats_key(moved, curves, ds));
  curves[0].values_generation = 1;
  EXPECT_NE(k, lap_stats_key(laps, curves, ds));
  curves[0] = curve_on(0);
  curves[0].value_max = 2.0;
  EXPECT_NE(k, lap_stats_key(laps, curves, ds));
  // No laps, no curves: the FNV-1a offset basis.
  EXPECT_EQ(lap_stats_key({}, {}, ds), 0xcbf29ce484222325ull);
}

TEST(LapStats, TrendValuesScaleAndPoints) {
  const LapStat s{2, 5, 3, 4};
  EXPECT_EQ(trend_value(s, TrendStat::Max), 5);
  EXPECT_EQ(trend_value(s, TrendStat::Min), 2);
  EXPECT_EQ(trend_value(s, TrendStat::Avg), 3);
  EXPECT_EQ(trend_value(s, TrendStat::Range), 3);
  EXPECT_TRUE(std::isnan(trend_value(LapStat{N, N, N, 0}, TrendStat::Range)));

  // Four laps over 0 … 400: slots centred at 50, 150, 250, 350; a NaN lap is left out.
  const std::vector<double> v{1, 3, N, 2};
  const auto pts = trend_points(v, 0, 400, 0, 100);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_DOUBLE_EQ(pts[0][0], 50);
  EXPECT_DOUBLE_EQ(pts[0][1], 100);
  EXPECT_DOUBLE_EQ(pts[1][0], 150);
  EXPECT_DOUBLE_EQ(pts[1][1], 0);
  EXPECT_DOUBLE_EQ(pts[2][0], 350);
  EXPECT_DOUBLE_EQ(pts[2][1], 50);
  // A constant curve sits at mid-height; no finite value gives [0, 1].
  const std::vector<double> flat{4, 4};
  EXPECT_DOUBLE_EQ(trend_points(flat, 0, 400, 0, 100)[1][1], 50);
  EXPECT_EQ(trend_scale(flat), (std::array<double, 2>{3.5, 4.5}));
  const std::vector<double> big{100, 100};
  EXPECT_EQ(trend_scale(big), (std::array<double, 2>{95, 105}));
  const std::vector<double> nans{N, N};
  EXPECT_EQ(trend_scale(nans), (std::array<double, 2>{0, 1}));
  // Hover: clamped at both ends; 400 px over 4 laps.
  EXPECT_EQ(trend_hovered_lap(-50, 0, 400, 4), 0u);
  EXPECT_EQ(trend_hovered_lap(120, 0, 400, 4), 1u);
  EXPECT_EQ(trend_hovered_lap(900, 0, 400, 4), 3u);
}

// The sample recording, cut at sample times so that each boundary sample sits in two laps,
// against numpy masks over the same inclusive bounds.
TEST(LapStats, SampleRecordingMatchesNumpyMasks) {
  namespace fs = std::filesystem;
  const fs::path csv = fs::path(TV_SOURCE_DIR) / "examples" / "sample_lapping.csv";
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  auto loaded = read_csv_capture(csv);
  ASSERT_TRUE(loaded) << loaded.error();
  const Dataset& ds = *loaded;
  ASSERT_GT(ds.time.size(), 50000u);
  const std::vector<std::size_t> cut{0, 12345, 30000, 41234, ds.time.size() - 1};
  std::vector<double> bounds;
  for (std::size_t k : cut) bounds.push_back(ds.time[k]);
  const std::vector<Lap> laps = laps_from_boundaries(bounds);
  ASSERT_EQ(laps.size(), 4u);

  const std::vector<std::string> names{"acc_x", "gyr_z", "gps_speed_kmh", "gps_lat"};
  std::vector<LapStatCurve> curves;
  for (const std::string& n : names) {
    const auto idx = exact_channel_index(ds, n);
    ASSERT_TRUE(idx) << n;
    curves.push_back(curve_on(*idx));
  }
  const LapTable table = collect_lap_statistics(curves, ds, laps);

  const fs::path dir = fs::temp_directory_path() / ("tv_lapstats_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path script = dir / "masks.py";
  {
    std::ofstream py(script);
    py << R"(import csv, sys
import numpy as np
path, bounds, names = sys.argv[1], [float(b) for b in sys.argv[2].split(',')], sys.argv[3].split(',')
with open(path, newline='') as f:
    rows = list(csv.reader(f))
head, body = rows[0], rows[1:]
stamps = np.array([r[0].replace(' ', 'T') for r in body], dtype='datetime64[us]')
t = (stamps - stamps[0]).astype(np.int64) / 1e6
def num(s):
    try:
        return float(s)
    except ValueError:
        return float('nan')
for name in names:
    col = np.array([num(r[head.index(name)]) for r in body])
    for a, b in zip(bounds[:-1], bounds[1:]):
        v = col[(t >= a) & (t <= b)]
        v = v[np.isfinite(v)]
        print(repr(float(v.min())), repr(float(v.max())), repr(float(v.mean())), v.size)
)";
  }
  std::ostringstream cmd;
  cmd.precision(17);
  cmd << "/usr/bin/python3 " << script << " " << csv << " ";
  for (std::size_t i = 0; i < bounds.size(); ++i) cmd << (i ? "," : "") << bounds[i];
  cmd << " ";
  for (std::size_t i = 0; i < names.size(); ++i) cmd << (i ? "," : "") << names[i];
  FILE* pipe = ::popen(cmd.str().c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  const int rc = ::pclose(pipe);
  fs::remove_all(dir);
  if (rc != 0 && out.empty()) GTEST_SKIP() << "numpy is not available";
  std::istringstream in(out);
  for (std::size_t c = 0; c < names.size(); ++c)
    for (std::size_t l = 0; l < laps.size(); ++l) {
      double mn = 0, mx = 0, avg = 0;
      std::uint64_t count = 0;
      ASSERT_TRUE(in >> mn >> mx >> avg >> count) << names[c] << " lap " << l;
      const LapStat& s = table[c][l];
      EXPECT_EQ(s.count, count) << names[c] << " lap " << l;
      EXPECT_EQ(s.min, mn) << names[c] << " lap " << l;
      EXPECT_EQ(s.max, mx) << names[c] << " lap " << l;
      EXPECT_NEAR(s.avg, avg, 1e-9 * std::max(1.0, std::abs(avg))) << names[c] << " lap " << l;
    }
  // The shared boundary samples count twice.
  std::uint64_t total = 0;
  for (const LapStat& s : table[0]) total += s.count;
  EXPECT_EQ(total, ds.time.size() + 3);
}

}  // namespace
}  // namespace tv

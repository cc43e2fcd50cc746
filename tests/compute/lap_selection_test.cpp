#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "compute/lap_selection.h"

namespace tv {
namespace {

// 0 … 100 s at 100 Hz; "idx" holds the sample index on the master time, "gps" has its own 1 Hz
// timestamps, "short" stops after 1500 master samples.
Dataset recording() {
  Dataset ds;
  ds.source = "/data/run.csv";
  ds.epoch_utc = 1.7e9;
  ds.epoch_hint_utc = 1.7e9;
  ds.info = {"header"};
  Channel idx, gps, shrt;
  idx.name = "idx";
  idx.cal = ChannelCal{2.0, 1.0, "m"};
  idx.filter = Filter::low_pass(3);
  idx.formula = "a + b";
  gps.name = "gps";
  gps.time.emplace();
  gps.is_virtual = true;
  shrt.name = "short";
  for (int i = 0; i <= 10000; ++i) {
    ds.time.push_back(i / 100.0);
    idx.values.push_back(i);
    if (i < 1500) shrt.values.push_back(i);
  }
  for (int i = 0; i <= 100; ++i) gps.time->push_back(i), gps.values.push_back(1000 + i);
  ds.channels = {idx, gps, shrt};
  return ds;
}

const Dataset kRec = recording();

TEST(LapSelection, JoinsSortedLapsWithoutTheGaps) {
  const std::vector<Lap> laps{{3, 50, 60}, {1, 10, 20}};
  const LapSelection sel = concat_lap_intervals(kRec, laps);
  EXPECT_EQ(sel.intervals, (std::vector<KeptInterval>{{10, 20, 0}, {50, 60, 10}}));
  EXPECT_EQ(sel.laps, (std::vector<Lap>{{1, 0, 10}, {3, 10, 20}}));
  EXPECT_EQ(sel.length, 20);

  const Dataset& j = sel.dataset;
  ASSERT_EQ(j.time.size(), 2002u);
  EXPECT_EQ(j.time.front(), 0);
  EXPECT_EQ(j.time.back(), 20);
  // The samples of 20 s and of 50 s both sit at 10 s.
  EXPECT_EQ(j.time[1000], 10);
  EXPECT_EQ(j.time[1001], 10);
  EXPECT_NEAR(j.time[1002], 10.01, 1e-9);

  const Channel& idx = j.channels[0];
  ASSERT_EQ(idx.values.size(), 2002u);
  EXPECT_EQ(idx.values[0], 1000);
  EXPECT_EQ(idx.values[1000], 2000);
  EXPECT_EQ(idx.values[1001], 5000);
  EXPECT_EQ(idx.values[2001], 6000);
  EXPECT_FALSE(idx.time);

  const Channel& gps = j.channels[1];
  ASSERT_TRUE(gps.time);
  ASSERT_EQ(gps.values.size(), 22u);
  ASSERT_EQ(gps.time->size(), 22u);
  EXPECT_EQ((*gps.time)[0], 0);
  EXPECT_EQ((*gps.time)[10], 10);
  EXPECT_EQ((*gps.time)[11], 10);
  EXPECT_EQ((*gps.time)[21], 20);
  EXPECT_EQ(gps.values[10], 1020);
  EXPECT_EQ(gps.values[11], 1050);

  // A channel shorter than the master time gets NaN for the samples it lacks.
  const Channel& shrt = j.channels[2];
  ASSERT_EQ(shrt.values.size(), 2002u);
  EXPECT_EQ(shrt.values[499], 1499);
  EXPECT_TRUE(std::isnan(shrt.values[500]));

  // Settings are carried over, the header and the clocks are not.
  EXPECT_EQ(idx.cal, kRec.channels[0].cal);
  EXPECT_EQ(idx.filter, kRec.channels[0].filter);
  EXPECT_EQ(idx.formula, kRec.channels[0].formula);
  EXPECT_TRUE(gps.is_virtual);
  EXPECT_EQ(j.source, kRec.source);
  EXPECT_FALSE(j.epoch_utc);
  EXPECT_FALSE(j.epoch_hint_utc);
  EXPECT_TRUE(j.info.empty());
}

// What a formula naming its own channel reads is cut with its channel: a recorded series on
// its own times, and nothing for a channel its formula made.
TEST(LapSelection, ValuesBeforeAFormulaAreCutToo) {
  Dataset ds = recording();
  ds.channels[0].before_formula = std::make_shared<const RecordedSeries>(
      RecordedSeries{ds.channels[1].values, ds.channels[1].time});
  ds.channels[1].formula = "gps";
  ds.channels[1].before_formula = std::make_shared<const RecordedSeries>();
  const LapSelection sel = concat_lap_intervals(ds, std::vector<Lap>{{1, 10, 20}});
  const Channel& idx = sel.dataset.channels[0];
  ASSERT_TRUE(idx.before_formula);
  ASSERT_TRUE(idx.before_formula->time);
  EXPECT_EQ(idx.before_formula->values.size(), idx.before_formula->time->size());
  EXPECT_EQ(idx.before_formula->values.front(), 1010);
  EXPECT_EQ(idx.before_formula->time->front(), 0);
  ASSERT_TRUE(sel.dataset.channels[1].before_formula);
  EXPECT_TRUE(sel.dataset.channels[1].before_formula->values.empty());
  EXPECT_FALSE(sel.dataset.channels[2].before_formula);
}

TEST(LapSelection, SharedBoundaryIsKeptTwice) {
  const std::vector<Lap> laps{{1, 10, 20}, {2, 20, 30}};
  const LapSelection sel = concat_lap_intervals(kRec, laps);
  ASSERT_EQ(sel.dataset.time.size(), 2002u);
  EXPECT_EQ(sel.dataset.time[1000], 10);
  EXPECT_EQ(sel.dataset.time[1001], 10);
  EXPECT_EQ(sel.dataset.channels[0].values[1000], 2000);
  EXPECT_EQ(sel.dataset.channels[0].values[1001], 2000);
}

TEST(LapSelection, EmptyAndReversedLaps) {
  const LapSelection none = concat_lap_intervals(kRec, {});
  EXPECT_TRUE(none.intervals.empty());
  EXPECT_EQ(none.length, 0);
  EXPECT_EQ(none.dataset.time, (std::vector<double>{0, 2.220446049250313e-16}));
  for (const Channel& c : none.dataset.channels) EXPECT_TRUE(c.values.empty());

  // A reversed (or unusable) lap keeps no sample and does not move the offset.
  const std::vector<Lap> laps{{1, 30, 5}, {2, 40, 41}, {3, std::nan(""), 90}};
  const LapSelection sel = concat_lap_intervals(kRec, laps);
  ASSERT_EQ(sel.laps.size(), 3u);
  EXPECT_EQ(sel.laps[0], (Lap{1, 0, 0}));
  EXPECT_EQ(sel.laps[1], (Lap{2, 0, 1}));
  EXPECT_EQ(sel.laps[2], (Lap{3, 1, 1}));
  EXPECT_EQ(sel.length, 1);
  EXPECT_EQ(sel.dataset.time.size(), 101u);
  EXPECT_EQ(sel.dataset.channels[1].values, (std::vector<double>{1040, 1041}));

  // A single kept sample: two-entry master time, one value.
  const std::vector<Lap> one{{1, 40.001, 40.009}};
  const LapSelection tiny = concat_lap_intervals(kRec, one);
  EXPECT_EQ(tiny.dataset.time.size(), 2u);
  EXPECT_EQ(tiny.dataset.channels[0].values, (std::vector<double>{}));
}

TEST(LapSelection, JoinedTimeToRecordingTime) {
  const std::vector<KeptInterval> iv{{10, 20, 0}, {50, 60, 10}};
  const struct {
    double tau, want;
  } cases[] = {{15, 55}, {10, 20}, {12.5, 52.5}, {25, 60}, {-1, 10}, {0, 10}, {20, 60}};
  for (const auto& c : cases)
    EXPECT_EQ(selection_time_to_recording_time(c.tau, iv), c.want) << "tau " << c.tau;
  EXPECT_EQ(selection_time_to_recording_time(7.5, {}), 7.5);
}

}  // namespace
}  // namespace tv

/*
 * Builds small datasets, runs compute_virtual_channels and checks what it writes back into them.
 * The virtual channels are computed in list order from the calibrated values of the channels their
 * expressions name, resampled onto the time base of the referenced channel with the most samples.
 * A result on the master time has no time of its own. Since results stay in the dataset, a channel
 * can read what an earlier run left in one further down the list.
 */
#include <gtest/gtest.h>

#include "support/dataset_fixture.h"

#include "support/series_expect.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "compute/vchan.h"

namespace tv {
namespace {

const double N = std::numeric_limits<double>::quiet_NaN();

std::vector<double> ramp(std::size_t n, double step, double start = 0) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = start + step * static_cast<double>(i);
  return v;
}

void expect_values(const std::vector<double>& got, const std::vector<double>& want) {
  test::expect_series(got, want);
}

TEST(VirtualChannels, TimeBaseIsTheLongestReferencedChannel) {
  Dataset ds;
  ds.time = ramp(11, 1.0);                                                            // 0..10 s
  ds.channels.push_back(test::make_channel("slow", ramp(100, 1.0), ramp(100, 0.1)));  // 0..9.9 s
  ds.channels.push_back(
      test::make_channel("fast", ramp(1000, 0.5), ramp(1000, 0.01)));  // 0..9.99 s
  ds.channels.push_back(make_virtual_channel("sum", "slow + fast", ""));
  EXPECT_EQ(compute_virtual_channels(ds), (std::vector<std::size_t>{2}));
  const Channel& out = ds.channels[2];
  ASSERT_TRUE(out.time);
  // ds.time has 11 samples and is not referenced, so the choice is between slow with 100 and fast
  // with 1000.
  EXPECT_EQ(*out.time, *ds.channels[1].time);
  ASSERT_EQ(out.values.size(), 1000u);
  // slow = 10 t resampled, fast = 50 t on its own samples.
  EXPECT_NEAR(out.values[500], 60 * 5.0, 1e-9);
  EXPECT_TRUE(std::isnan(out.values[995]));  // past the slow channel's last time

  // The same 1000 samples on the master time: the output is on the master time.
  ds.time = ramp(1000, 0.01);
  ds.channels[1].time.reset();
  compute_virtual_channels(ds);
  // The time left by the first run must be cleared, or the new values would stay tied to the old
  // axis.
  EXPECT_FALSE(ds.channels[2].time);
  ASSERT_EQ(ds.channels[2].values.size(), 1000u);
  EXPECT_NEAR(ds.channels[2].values[500], 60 * 5.0, 1e-9);
}

TEST(VirtualChannels, EqualCountsTheLaterReferenceWins) {
  Dataset ds;
  ds.time = {0, 1};
  ds.channels.push_back(test::make_channel("a", {0, 10, 20}, std::vector<double>{0, 1, 2}));
  ds.channels.push_back(test::make_channel("b", {5, 5, 5}, std::vector<double>{0.5, 1.5, 2.5}));
  ds.channels.push_back(make_virtual_channel("ab", "a + b", ""));
  // A repeated name keeps its first place: the order here is b, a, so a counts as the later one
  // and gives the times.
  ds.channels.push_back(make_virtual_channel("ba", "b + a + b", ""));
  compute_virtual_channels(ds);
  EXPECT_EQ(*ds.channels[2].time, *ds.channels[1].time);
  expect_values(ds.channels[2].values, {10, 20, N});
  EXPECT_EQ(*ds.channels[3].time, *ds.channels[0].time);
  expect_values(ds.channels[3].values, {N, 20, 30});
}

TEST(VirtualChannels, ConstantsAndMasterTimeInputs) {
  Dataset ds;
  ds.time = {0, 1, 2, 3};
  ds.channels.push_back(test::make_channel("m", {1, 2, 3}));  // shorter than the master time
  ds.channels.push_back(test::make_channel("own", {4, 4}, std::vector<double>{10, 11}));
  ds.channels.push_back(make_virtual_channel("k", "2 * pi", "rad"));
  ds.channels.push_back(make_virtual_channel("mt", "m * t", ""));
  ds.channels.push_back(make_virtual_channel("far", "own + 1", ""));
  compute_virtual_channels(ds);
  EXPECT_FALSE(ds.channels[2].time);
  expect_values(ds.channels[2].values, std::vector<double>(4, 6.283185307179586));
  EXPECT_EQ(ds.channels[2].cal->unit, "rad");
  // m stops one sample short of the master time, so the last product has no input and is NaN.
  expect_values(ds.channels[3].values, {0, 2, 6, N});
  // On its own two-sample axis, however short.
  EXPECT_EQ(*ds.channels[4].time, (std::vector<double>{10, 11}));
  expect_values(ds.channels[4].values, {5, 5});

  Dataset empty;
  empty.channels.push_back(make_virtual_channel("k", "1", ""));
  compute_virtual_channels(empty);
  EXPECT_TRUE(empty.channels[0].values.empty());
}

TEST(VirtualChannels, InputsAreCalibrated) {
  Dataset ds;
  ds.time = {0, 1, 2};
  ds.channels.push_back(test::make_channel("raw", {0, 1, 2}));
  ds.channels[0].cal = ChannelCal{2.0, 1.0, "bar"};
  ds.channels.push_back(test::make_channel("own", {0, 1, 2}, std::vector<double>{0, 2, 4}));
  ds.channels[1].cal = ChannelCal{10.0, 0.0, ""};
  ds.channels.push_back(make_virtual_channel("v", "own + raw", ""));
  compute_virtual_channels(ds);
  EXPECT_FALSE(ds.channels[2].time);
  // raw is read as 2·raw + 1, giving 1, 3, 5; own becomes 0, 10, 20 at times 0, 2, 4 and is 0, 5,
  // 10 on the master time, chosen because raw is the later of two equal counts.
  expect_values(ds.channels[2].values, {1 + 0, 3 + 5, 5 + 10});
  // The stored values of the inputs are untouched.
  expect_values(ds.channels[0].values, {0, 1, 2});
}

TEST(VirtualChannels, ListOrderAndFailures) {
  Dataset ds;
  ds.time = {0, 1, 2};
  ds.channels.push_back(test::make_channel("x", {1, 2, 3}));
  ds.channels.push_back(make_virtual_channel("b", "a * 10", ""));  // a comes later: old values
  ds.channels.push_back(make_virtual_channel("a", "x + 1", ""));
  ds.channels.push_back(make_virtual_channel("c", "a * 10", ""));  // sees a's new values
  ds.channels.push_back(make_virtual_channel("bad", "x + nothing", ""));
  // Stale time and values, there to show that a failing expression replaces both with NaN on the
  // master time.
  ds.channels[4].time = std::vector<double>{7, 8};
  ds.channels[4].values = {1, 2};
  ds.channels.push_back(make_virtual_channel("self", "self + x", ""));
  ds.channels[5].values = {100, 100, 100};

  EXPECT_EQ(compute_virtual_channels(ds), (std::vector<std::size_t>{1, 2, 3, 4, 5}));
  // First run: a had no values yet, so b is an empty input spread over the master time.
  expect_values(ds.channels[1].values, {N, N, N});
  expect_values(ds.channels[2].values, {2, 3, 4});
  expect_values(ds.channels[3].values, {20, 30, 40});
  expect_values(ds.channels[4].values, {N, N, N});
  EXPECT_FALSE(ds.channels[4].time);
  expect_values(ds.channels[5].values, {101, 102, 103});

  // On this run b still reads a's 2, 3, 4, while c reads the new 1, 1, 1. self starts again from
  // 100, not from the 101, 102, 103 it last gave, so repeated runs do not add up.
  ds.channels[0].values = {0, 0, 0};
  compute_virtual_channels(ds);
  expect_values(ds.channels[1].values, {20, 30, 40});  // the previous a
  expect_values(ds.channels[3].values, {10, 10, 10});
  expect_values(ds.channels[5].values, {100, 100, 100});  // its recorded values, plus x
}

TEST(VirtualChannels, SelfReferenceOnOwnTime) {
  // The channel's own time is the time base and is replaced by the computation itself.
  Dataset ds;
  ds.time = {0, 1};
  Channel v = make_virtual_channel("v", "v * 2 + deriv(t)", "");
  v.values = {1, 2, 3};
  v.time = std::vector<double>{0, 0.5, 1};
  ds.channels.push_back(v);
  compute_virtual_channels(ds);
  EXPECT_EQ(*ds.channels[0].time, (std::vector<double>{0, 0.5, 1}));
  // deriv(t) is 1 at the ends too, so the result is 2v + 1; on the master time there would be two
  // values, not three.
  expect_values(ds.channels[0].values, {3, 5, 7});
}

}  // namespace
}  // namespace tv

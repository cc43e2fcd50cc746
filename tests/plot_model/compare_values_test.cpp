/*
 * Checks that a store of filtered channel values serves a result just for the dataset and channel
 * settings it was made from. A pass runs from begin through prepare to finish, and find then reads
 * what it made. A later pass drops entries it did not prepare again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "data/dataset.h"
#include "plot_model/compare_values.h"

using namespace tv;

namespace {

Dataset spike_recording() {
  Dataset ds;
  for (int i = 0; i <= 100; ++i) ds.time.push_back(i * 0.01);
  Channel c;
  c.name = "speed";
  c.values.assign(101, 0.0);
  c.values[50] = 100.0;
  // The window has to reach a neighbouring sample, or the spike at index 50 would not raise index
  // 49 as the first test expects.
  c.filter = Filter::moving_average(100.0);
  ds.channels.push_back(c);
  c.name = "raw";
  c.filter = {};
  ds.channels.push_back(c);
  return ds;
}

void prepare_all(CompareValueStore& store, const Dataset& ds) {
  store.begin();
  for (const Channel& ch : ds.channels) store.prepare(ds, ch);
  store.finish();
}

}  // namespace

TEST(CompareValues, HoldsTheFilteredChannelsUntilTheirDataOrSettingsChange) {
  Dataset ds = spike_recording();
  CompareValueStore store;
  prepare_all(store, ds);
  EXPECT_EQ(store.size(), 1u);  // an unfiltered channel is read as it is
  const std::vector<double>* v = store.find(ds, ds.channels[0]);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->size(), 101u);
  EXPECT_LT((*v)[50], 100.0);  // smoothed
  EXPECT_GT((*v)[49], 0.0);
  EXPECT_EQ(store.find(ds, ds.channels[1]), nullptr);

  // Another recording whose channel has the same name, length and filter is not served.
  const Dataset other = spike_recording();
  EXPECT_EQ(store.find(other, other.channels[0]), nullptr);

  // A filter or calibration edit, or a channel replaced in place, asks for new values.
  Channel edited = ds.channels[0];
  edited.filter = Filter::moving_average(200.0);
  EXPECT_EQ(store.find(ds, edited), nullptr);
  edited = ds.channels[0];
  edited.cal = ChannelCal{3.6, 0.0, "km/h"};
  EXPECT_EQ(store.find(ds, edited), nullptr);
  // The call adds another channel, yet the lookup for channel 0 has to miss as well: a hit depends
  // on the dataset's state, not just on the channel's own fields.
  add_derived_channel(ds, "derived", std::vector<double>(101, 1.0), std::nullopt, "");
  EXPECT_EQ(store.find(ds, ds.channels[0]), nullptr);
}

TEST(CompareValues, APassLetsGoWhatItDidNotAskFor) {
  const Dataset a = spike_recording(), b = spike_recording();
  CompareValueStore store;
  store.begin();
  store.prepare(a, a.channels[0]);
  store.prepare(b, b.channels[0]);
  store.finish();
  EXPECT_EQ(store.size(), 2u);
  // This pass prepares b alone, and b's unfiltered channel adds no entry, so the count falls from
  // 2 to 1.
  prepare_all(store, b);
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(store.find(a, a.channels[0]), nullptr);
  EXPECT_NE(store.find(b, b.channels[0]), nullptr);
}

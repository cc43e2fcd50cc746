#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <string>
#include <vector>

#include "data/channel_change.h"
#include "data/dataset.h"

namespace tv {
namespace {

Channel named(std::string name, bool is_virtual = false) {
  Channel c;
  c.name = std::move(name);
  c.is_virtual = is_virtual;
  return c;
}

Dataset with_channels(const std::vector<std::string>& names) {
  Dataset ds;
  for (const auto& n : names) ds.channels.push_back(named(n));
  return ds;
}

std::vector<std::string> names_of(const Dataset& ds) {
  std::vector<std::string> out;
  for (const auto& c : ds.channels) out.push_back(c.name + (c.is_virtual ? "*" : ""));
  return out;
}

TEST(FindChannel, ExactBeforeSuffixThenFirstSuffix) {
  struct Case {
    std::vector<std::string> names;
    std::string query;
    std::optional<std::size_t> want;
  };
  const Case cases[] = {
      {{"a:speed", "speed"}, "speed", 1},
      {{"a:speed", "b:speed"}, "speed", 0},
      {{"xspeed"}, "speed", std::nullopt},
      {{"speed:"}, "speed", std::nullopt},
      {{"Speed"}, "speed", std::nullopt},
      {{"a:b:speed"}, "b:speed", 0},
      {{"a", "", "x:"}, "", 1},
      {{"a", "x:", "b"}, "", 1},
      {{"a", "b"}, "", std::nullopt},
      {{}, "speed", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query + " in " + testing::PrintToString(c.names));
    EXPECT_EQ(find_channel(with_channels(c.names), c.query), c.want);
  }
}

TEST(DerivedChannels, AddKeepsRecordedAndReplacesOnlyDerived) {
  Dataset ds = with_channels({"speed", "rpm"});
  ds.time = {0, 1};
  // A recorded channel of the name stays, alone: the derived one is refused.
  add_derived_channel(ds, "speed", {1, 2}, std::nullopt, "");
  EXPECT_EQ(names_of(ds), (std::vector<std::string>{"speed", "rpm"}));
  EXPECT_TRUE(ds.channels[0].values.empty());

  add_derived_channel(ds, "gps_speed", {1, 2}, std::nullopt, "");
  EXPECT_FALSE(ds.channels[2].cal);
  add_derived_channel(ds, "alt", {5, 6}, std::vector<double>{0.5, 1.5}, "m");
  add_derived_channel(ds, "gps_speed", {3, 4}, std::nullopt, "");
  EXPECT_EQ(names_of(ds), (std::vector<std::string>{"speed", "rpm", "alt*", "gps_speed*"}));
  EXPECT_EQ(ds.channels[3].values, (std::vector<double>{3, 4}));
  const Channel& alt = ds.channels[2];
  ASSERT_TRUE(alt.cal);
  EXPECT_EQ(alt.cal->scale, 1.0);
  EXPECT_EQ(alt.cal->offset, 0.0);
  EXPECT_EQ(alt.cal->unit, "m");
  EXPECT_EQ(alt.time, (std::vector<double>{0.5, 1.5}));
  EXPECT_EQ(alt.filter.kind, Filter{}.kind);
  EXPECT_FALSE(alt.formula);
}

TEST(DerivedChannels, ReplaceVirtualKeepsOrderOfRecorded) {
  Dataset ds;
  ds.channels = {named("a"), named("fused_yaw", true), named("b"), named("altitude", true)};
  std::vector<Channel> fresh = {named("fused_roll"), named("fused_pitch", true)};
  replace_virtual_channels(ds, fresh);
  EXPECT_EQ(names_of(ds), (std::vector<std::string>{"a", "b", "fused_roll*", "fused_pitch*"}));
  replace_virtual_channels(ds, {});
  EXPECT_EQ(names_of(ds), (std::vector<std::string>{"a", "b"}));
}

TEST(ChannelChanges, DropRemoveReplaceInPlaceThenAppend) {
  Dataset ds;
  ds.channels = {named("a"), named("old", true), named("alias"), named("f"), named("alt", true)};
  const std::uint64_t generation = ds.generation;
  ChannelChange change;
  change.removed = {"alias"};
  Channel g = named("g");
  g.formula = "a * 2";
  change.replaced = {{"f", g}, {"missing", named("x")}};
  change.added = {named("alt", true), named("a"), named("alias")};
  const ChannelChangeOutcome outcome = change_channels(ds, change);
  // A derived one replaces the derived channel of its name; another of a taken name is refused.
  EXPECT_EQ(names_of(ds), (std::vector<std::string>{"a", "old*", "g", "alt*", "alias"}));
  EXPECT_EQ(ds.channels[2].formula, "a * 2");
  EXPECT_EQ(outcome.renames, (std::vector<std::pair<std::string, std::string>>{{"f", "g"}}));
  EXPECT_EQ(outcome.messages.size(), 1u);
  EXPECT_NE(ds.generation, generation);

  ChannelChange fusion;
  fusion.drop_derived = true;
  fusion.added = {named("fused_yaw", true)};
  const ChannelChangeOutcome fused = change_channels(ds, fusion);
  EXPECT_TRUE(fused.renames.empty());
  EXPECT_TRUE(fused.messages.empty());
  EXPECT_EQ(names_of(ds), (std::vector<std::string>{"a", "g", "alias", "fused_yaw*"}));
}

// Whatever arrives, and in whatever order, the list never holds two channels of one name; a
// formula channel given up or an arriving channel refused is told.
TEST(ChannelChanges, OneChannelPerName) {
  auto formula = [](std::string name, bool own_values) {
    Channel c = named(std::move(name));
    c.formula = "5";
    c.values = {5, 5};
    c.before_formula = std::make_shared<const RecordedSeries>(
        RecordedSeries{own_values ? std::vector<double>{1, 2} : std::vector<double>{}, {}});
    return c;
  };
  struct Case {
    const char* what;
    Channel present;
    Channel arriving;
    std::vector<std::string> want;  // names, derived ones starred
    double first_value;             // of the channel of that name afterwards
    bool told;
  };
  Channel derived = named("altitude", true);
  derived.values = {3, 3};
  Channel alias = named("altitude");
  alias.values = {7, 7};
  const Case cases[] = {
      {"a lookup after a formula",
       formula("altitude", false),
       derived,
       {"x", "altitude*"},
       3,
       true},
      {"a formula after a lookup",
       derived,
       formula("altitude", false),
       {"altitude*", "x"},
       3,
       true},
      {"a lookup after a recorded channel with a formula",
       formula("altitude", true),
       derived,
       {"altitude", "x"},
       5,
       true},
      {"an alias after a formula", formula("altitude", false), alias, {"altitude", "x"}, 5, true},
      {"a lookup after a lookup", derived, derived, {"x", "altitude*"}, 3, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Dataset ds;
    ds.time = {0, 1};
    ds.channels = {k.present, named("x")};
    ChannelChange change;
    change.added = {k.arriving};
    const ChannelChangeOutcome outcome = change_channels(ds, change);
    EXPECT_EQ(names_of(ds), k.want);
    EXPECT_EQ(find_exact_channel(ds, "altitude")->values.at(0), k.first_value);
    EXPECT_EQ(outcome.messages.size(), k.told ? 1u : 0u);
  }

  // An edit may not rename a channel to a name in use.
  Dataset ds = with_channels({"a", "f"});
  ChannelChange rename;
  Channel to_a = named("a");
  to_a.formula = "1";
  rename.replaced = {{"f", to_a}};
  const ChannelChangeOutcome refused = change_channels(ds, rename);
  EXPECT_EQ(names_of(ds), (std::vector<std::string>{"a", "f"}));
  EXPECT_TRUE(refused.renames.empty());
  EXPECT_EQ(refused.messages.size(), 1u);
}

// A worker reading a channel's column in place under a lease while the recording goes, is
// replaced or loses that channel: each change waits for the worker, which stops at its next
// look; under the address sanitizer a read of the freed column would fail here.
TEST(ReadGate, AWorkerReadingInPlaceEndsBeforeItsColumnsGo) {
  enum class Change { Replaced, Destroyed, ChannelRemoved, Copied };
  for (Change change : {Change::Replaced, Change::Destroyed, Change::ChannelRemoved, Change::Copied}) {
    SCOPED_TRACE(static_cast<int>(change));
    std::optional<Dataset> ds{Dataset{}};
    ds->channels.push_back(named("a"));
    ds->channels[0].values.assign(1 << 16, 1.0);
    std::atomic<bool> reading{false}, done{false};
    std::thread worker([column = std::span<const double>(ds->channels[0].values),
                        lease = ds->readers.lease(), &reading, &done]() mutable {
      double sum = 0.0;
      while (!lease.stale()) {
        for (double v : column) sum += v;
        reading = true;
      }
      EXPECT_GT(sum, 0.0);
      done = true;  // before the lease goes: the change may return as soon as it is given back
      lease.release();
    });
    while (!reading) std::this_thread::yield();
    EXPECT_EQ(ds->readers.readers(), 1);
    if (change == Change::Copied) {  // a copy's columns are other memory: it waits for nobody
      {
        Dataset copy = *ds;
        EXPECT_EQ(copy.readers.readers(), 0);
      }  // its end does not wait for the worker (which would never stop)
      EXPECT_FALSE(done);
      ds.reset();
    } else if (change == Change::Replaced) {
      ds = Dataset{};
    } else if (change == Change::Destroyed) {
      ds.reset();
    } else {
      ChannelChange c;
      c.removed = {"a"};
      change_channels(*ds, std::move(c));
      EXPECT_TRUE(ds->channels.empty());
      // A lease taken after the change belongs to the new columns.
      ReadLease fresh = ds->readers.lease();
      EXPECT_FALSE(fresh.stale());
    }
    EXPECT_TRUE(done);  // the change returned only once the worker had given its lease back
    worker.join();
  }
}

TEST(SampleRate, MedianOfCentredPositiveSteps) {
  struct Case {
    std::vector<double> t;
    double want;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {{0, 0.01, 0.02, 0.03}, 100},
      {{0, 1, 1, 2}, 1},
      {{5}, 0},
      {{}, 0},
      {{3, 3, 3}, 0},
      {{0, 0.01, 0.04}, 1 / 0.03},  // two steps: the upper middle one
      {{0, nan, 1, 0.5, 1, 1.5}, 2},  // NaN and negative steps dropped
      {{2, 1, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.t));
    Dataset ds;
    ds.time = c.t;
    ds.channels.push_back(named("x"));
    EXPECT_DOUBLE_EQ(estimate_sample_rate(ds, ds.channels[0]), c.want);
  }
}

TEST(SampleRate, LooksOnlyAtTheCentralWindowOfOwnTime) {
  // 1000 samples: the steps i = 435 … 563 are examined. 65 of them (both edges of the window)
  // are 0.5 s, the 64 between them and every step outside are 0.001 s, so the median is 0.5 s
  // only if the window is exactly in place. The master axis is ignored for a channel with its
  // own time.
  std::vector<double> t(1000);
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    const bool slow = (i >= 435 && i <= 467) || (i >= 532 && i <= 563);
    t[i + 1] = t[i] + (slow ? 0.5 : 0.001);
  }
  Dataset ds;
  ds.time = {0, 0.1, 0.2};
  Channel c = named("own");
  c.time = t;
  ds.channels.push_back(c);
  EXPECT_DOUBLE_EQ(estimate_sample_rate(ds, ds.channels[0]), 2.0);
}

TEST(TwoPointAxis, DurationFloor) {
  EXPECT_EQ(two_point_master_axis(12.5), (std::vector<double>{0, 12.5}));
  EXPECT_EQ(two_point_master_axis(0), (std::vector<double>{0, 1e-6}));
  EXPECT_EQ(two_point_master_axis(std::nan("")), (std::vector<double>{0, 1e-6}));
  EXPECT_EQ(two_point_master_axis(-3), (std::vector<double>{0, 1e-6}));
}

}  // namespace
}  // namespace tv

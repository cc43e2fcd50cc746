/*
 * Checks how several recordings are merged into one Dataset. Small sources made by the helper go
 * through merge_sources, which prefixes each channel name with its source's name, shifts the times
 * onto a common origin and reports how the sources were placed. A source with a UTC clock is
 * placed by that clock, one without by its manual offset. The tests compare names, times, master
 * axis and report texts; the texts depend on the global UI_LANG, set to 1 for English before each
 * test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/lang.h"
#include "data/merge.h"

namespace tv {
namespace {

// Stands for a clock that is present but unusable.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class Merge : public ::testing::Test {
 protected:
  void SetUp() override { UI_LANG = 1; }
};

// A source with one channel "speed" on the master axis `master`, values 0, 1, 2, …
MergeInput source(std::string name, std::optional<double> clock, std::vector<double> master,
                  double offset = 0) {
  MergeInput in;
  in.name = std::move(name);
  in.offset = offset;
  in.dataset.epoch_utc = clock;
  Channel c;
  c.name = "speed";
  // Must run before the axis is moved into the dataset, since it takes the number of values from
  // it.
  for (std::size_t i = 0; i < master.size(); ++i) c.values.push_back(static_cast<double>(i));
  in.dataset.time = std::move(master);
  in.dataset.channels.push_back(std::move(c));
  return in;
}

TEST_F(Merge, PrefixesFromNames) {
  // Outer white space goes, including the Unicode kinds U+00A0 and U+3000. A colon becomes an
  // underscore because the colon separates prefix and channel name. When nothing is left, the
  // prefix is "source".
  EXPECT_EQ(source_prefix_from_name("  gps\t"), "gps");
  EXPECT_EQ(source_prefix_from_name(":gps:"), "_gps_");
  EXPECT_EQ(source_prefix_from_name("\u00a0 \u3000"), "source");
  EXPECT_EQ(source_prefix_from_name(""), "source");

  auto r = merge_sources({source("gps", {}, {0}), source("gps", {}, {0}), source(":gps:", {}, {0}),
                          source("gps", {}, {0}), source(" ", {}, {0})});
  ASSERT_TRUE(r) << r.error();
  std::vector<std::string> names;
  for (const Channel& c : r->dataset.channels) names.push_back(c.name);
  // Sources of one name would give channels of one name, so repeats are numbered per prefix: the
  // fourth source is the third "gps" and becomes "gps (3)".
  EXPECT_EQ(names, (std::vector<std::string>{"gps:speed", "gps (2):speed", "_gps_:speed", "gps (3):speed",
                                             "source:speed"}));
  // The first source's name and the number of the others.
  EXPECT_EQ(r->dataset.source, "gps + 4 source(s)");
}

TEST_F(Merge, SourcesWithClocksSitAtTheirDistanceFromTheEarliest) {
  auto r = merge_sources({source("a", 100.0, {0, 1}), source("b", 112.5, {0, 1})});
  ASSERT_TRUE(r) << r.error();
  const Dataset& ds = r->dataset;
  // The earliest clock becomes time 0 of the result and is kept as its epoch, so b starts at 112.5
  // - 100 = 12.5.
  EXPECT_EQ(ds.epoch_utc, 100.0);
  EXPECT_FALSE(ds.epoch_hint_utc);
  EXPECT_EQ(*ds.channels[0].time, (std::vector<double>{0, 1}));
  EXPECT_EQ(*ds.channels[1].time, (std::vector<double>{12.5, 13.5}));
  // Two points are enough for the master axis, as each channel carries its own time; they span
  // from the earliest to the latest sample.
  EXPECT_EQ(ds.time, (std::vector<double>{0, 13.5}));
  EXPECT_EQ(r->report, std::vector<std::string>{"Common origin (earliest UTC): 1970-01-01 00:01:40 UTC."});
  EXPECT_EQ(ds.source, "a + 1 source(s)");
}

TEST_F(Merge, SourcesWithoutClockUseTheirManualOffset) {
  // A (clock 100), B (no clock, −2), C (clock 90): origin 90.
  auto r = merge_sources({source("A", 100.0, {0}), source("B", {}, {0}, -2), source("C", 90.0, {0}, 55)});
  ASSERT_TRUE(r) << r.error();
  const Dataset& ds = r->dataset;
  // A lands at 100 - 90 = 10 and C at 0: the offset 55 of C is ignored because it has a clock. B
  // is put 2 s before the common origin.
  EXPECT_EQ(ds.epoch_utc, 90.0);
  EXPECT_EQ(*ds.channels[0].time, std::vector<double>{10});
  EXPECT_EQ(*ds.channels[1].time, std::vector<double>{-2});
  EXPECT_EQ(*ds.channels[2].time, std::vector<double>{0});
  EXPECT_EQ(r->report, (std::vector<std::string>{
                           "“B” has no UTC clock: placed at -2.000 s from the start (adjustable).",
                           "Common origin (earliest UTC): 1970-01-01 00:01:30 UTC."}));

  // No clock anywhere: manual offsets, one line.
  auto none = merge_sources({source("run", {}, {0, 1}, 0), source("logger", {}, {0, 1}, 3.25)});
  ASSERT_TRUE(none) << none.error();
  // Without any clock there is no moment in UTC that time 0 could stand for.
  EXPECT_FALSE(none->dataset.epoch_utc);
  EXPECT_EQ(*none->dataset.channels[1].time, (std::vector<double>{3.25, 4.25}));
  EXPECT_EQ(none->report,
            std::vector<std::string>{"No common UTC clock: files aligned at the start (manual offsets)."});
  EXPECT_EQ(none->dataset.source, "run + 1 source(s)");

  // A clock that is not a number places nothing: that source counts as one without a clock.
  auto nan_clock = merge_sources({source("a", 100.0, {0}), source("b", kNaN, {0}, 4)});
  ASSERT_TRUE(nan_clock) << nan_clock.error();
  // Had the NaN entered the search for the earliest clock or the subtraction, the times would be
  // NaN too.
  EXPECT_EQ(*nan_clock->dataset.channels[1].time, std::vector<double>{4});
  EXPECT_EQ(nan_clock->report.front(), "“b” has no UTC clock: placed at +4.000 s from the start (adjustable).");
}

TEST_F(Merge, ChannelsKeepTheirSamplesAndOwnTimes) {
  MergeInput a = source("a", {}, {0, 1, 2, 3});
  // The fifth value has no time on the axis. The merge continues at the last step, 3 + 1 = 4,
  // which the offset of 10 turns into 14.
  a.dataset.channels[0].values.push_back(4);  // 5 values on a 4-sample axis
  Channel own;
  own.name = "lat";
  own.values = {7, 8};
  // A channel with its own time is shifted by the offset of its source: 3 and 40 become 13 and 50,
  // and the master axis of the source plays no part.
  own.time = std::vector<double>{3, 40};
  own.cal = ChannelCal{2, 1, "deg"};
  own.filter = Filter{Filter::Kind::LowPass, 5};
  own.formula = "x*2";
  own.is_virtual = true;
  a.dataset.channels.push_back(own);
  MergeInput b = source("b", {}, {-1, 25}, 0);
  a.offset = 10;

  auto r = merge_sources({a, b});
  ASSERT_TRUE(r) << r.error();
  const Dataset& ds = r->dataset;
  ASSERT_EQ(ds.channels.size(), 3u);
  EXPECT_EQ(*ds.channels[0].time, (std::vector<double>{10, 11, 12, 13, 14}));
  const Channel& lat = ds.channels[1];
  EXPECT_EQ(lat.name, "a:lat");
  EXPECT_EQ(lat.values, (std::vector<double>{7, 8}));
  EXPECT_EQ(*lat.time, (std::vector<double>{13, 50}));
  ASSERT_TRUE(lat.cal);
  EXPECT_EQ(lat.cal->unit, "deg");
  EXPECT_EQ(lat.filter.kind, Filter::Kind::LowPass);
  // Calibration and filter travel with the channel, but the formula and the virtual mark are
  // dropped: the merged channel counts as recorded, with its values as they are.
  EXPECT_FALSE(lat.formula);
  EXPECT_FALSE(lat.is_virtual);
  // The start comes from b and the end from a's "lat", so the whole result is searched, not only
  // the first source.
  EXPECT_EQ(ds.time, (std::vector<double>{-1, 50}));
  EXPECT_TRUE(ds.info.empty());
  // The inputs are left as they were.
  EXPECT_EQ(a.dataset.channels[1].name, "lat");
}

TEST_F(Merge, MasterAxisAndFailures) {
  // Having no source and having sources without channels are separate failures, each with its own
  // message.
  auto empty = merge_sources({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "No source to merge.");
  MergeInput bare;
  bare.name = "x";
  auto no_channel = merge_sources({bare, bare});
  ASSERT_FALSE(no_channel);
  EXPECT_EQ(no_channel.error(), "The sources contain no channel.");

  // Only empty channels: the fallback axis.
  MergeInput hollow;
  // A channel without samples still counts as a channel, so the merge succeeds although there is
  // no time to span.
  hollow.dataset.channels.push_back(Channel{});
  auto r = merge_sources({hollow});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dataset.time, (std::vector<double>{0, 1e-6}));

  UI_LANG = 0;
  auto fr = merge_sources({});
  ASSERT_FALSE(fr);
  EXPECT_EQ(fr.error(), "Aucune source à fusionner.");
}

TEST_F(Merge, OriginIsShownInWholeSecondsOfUtc) {
  struct Case {
    double origin;
    std::string text;
  };
  // Dropping .9 gives :20 where rounding would give :21, and -1.5 becomes -1, where rounding down
  // would show 23:59:58. 1e300 is no representable date: the text stays empty and the merge still
  // succeeds.
  const std::vector<Case> cases{
      {1700000000.9, "2023-11-14 22:13:20 UTC"},
      {-0.5, "1970-01-01 00:00:00 UTC"},  // truncated toward zero
      {-1.5, "1969-12-31 23:59:59 UTC"},
      {1e300, ""},
  };
  for (const Case& c : cases) {
    // With a single source its clock is the origin, which the last line of the report shows.
    auto r = merge_sources({source("a", c.origin, {0})});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->report.back(), "Common origin (earliest UTC): " + c.text + ".") << c.origin;
  }
}

}  // namespace
}  // namespace tv

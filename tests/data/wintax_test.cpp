/*
 * Checks the WinTAX reader from the outside: fixture helpers build small archives or temporary
 * folders, the reader turns them into a Dataset, a channel set or an error, and the tests compare
 * exact times, counts and message texts. Whole runs go in through open_wintax_run or
 * read_wintax_run, single segments through read_wintax_dltable and read_wintax_cable_file.
 * Expected values are worked out by hand from durations and frame counters, so a change to the
 * timing rules has to be carried into these numbers. The language global UI_LANG is the state the
 * tests share, and it decides which texts the messages use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/lang.h"
#include "data/wintax.h"
#include "support/wintax_fixture.h"

namespace tv {
namespace {

using namespace tv::test;
using Props = std::vector<std::pair<std::string, std::optional<std::string>>>;

// UI_LANG is global and outlives a test, so it is set again before each one. The expected messages
// are English, which is value 1; RunLevelFailures switches to 0 and relies on this reset instead
// of restoring the value itself.
class Wintax : public ::testing::Test {
 protected:
  void SetUp() override { UI_LANG = 1; }
};

// Returns the first channel of that name, or null if there is none. The pointer aims into
// ds.channels, so it is valid only while the dataset lives and its vector is left unchanged.
const Channel* channel(const Dataset& ds, const std::string& name) {
  for (const Channel& c : ds.channels)
    if (c.name == name) return &c;
  return nullptr;
}

// A zip holding the run header and the given segment archives, every name under `prefix`.
Bytes8 run_zip(const std::string& prefix, const std::vector<LapSpec>& laps,
               const std::vector<std::pair<std::string, Bytes8>>& segments) {
  std::vector<ZipMember> members{zip_member(prefix + "RunLapHeader.xml", to_bytes(run_header(laps)), 8)};
  // The laps and the archives are not checked against each other. A lap listed in the header
  // without an entry here is how the tests make a missing segment.
  for (const auto& [folder, bytes] : segments)
    members.push_back(zip_member(prefix + folder + "/cableData.ztx", bytes));
  return build_zip(members);
}

// A segment archive of one channel "speed" holding `n` samples 0, 1, 2, …
Bytes8 speed_segment(std::size_t n) { return cable_zip({{"speed", ramp(n)}}); }

// The name is compared after any folder part, without case, and must match as a whole.
// "unLapHeader.xml" is one character short and ".bak" adds a suffix, so both are refused; the "é"
// folder shows that non-ASCII bytes before the name do no harm.
TEST_F(Wintax, RunHeaderNamesMatchWithoutCase) {
  EXPECT_TRUE(is_runlapheader_name("RunLapHeader.xml"));
  EXPECT_TRUE(is_runlapheader_name("data/runlapheader.XML"));
  EXPECT_TRUE(is_runlapheader_name("é/RunLapHeader.xml"));
  EXPECT_FALSE(is_runlapheader_name("unLapHeader.xml"));
  EXPECT_FALSE(is_runlapheader_name("RunLapHeader.xml.bak"));
}

TEST_F(Wintax, RunInsideAZipFolderIsReadFromItsPrefix) {
  // 100 s at 20 frames/s; 2000 samples give 20 Hz.
  auto lap = lap_spec("Lap_003\\cableData.ztx", 100, 1000, 2999,
                      {{"StartTime", "1700000030"}, {"StartTimeNs", "500000000"}});
  // The header says Lap_003\cableData.ztx while the member is stored as
  // Data/Run_7/Lap_003/cableData.ztx. The segment is found only if backslashes become slashes and
  // the folder of the header is put in front.
  const Bytes8 zip = run_zip("Data/Run_7/", {lap},
                             {{"Lap_003", cable_zip({{"speed", ramp(2001)}, {"rpm", ramp(10005)}})}});
  auto ds = open_wintax_run(zip, "/tmp/run.zip");
  ASSERT_TRUE(ds) << ds.error();
  EXPECT_EQ(ds->source, "/tmp/run.zip");
  // The start time from the header is offered only as a hint, never as the dataset's epoch. It
  // joins both properties: 1700000030 s + 500000000 ns = 1700000030.5.
  EXPECT_FALSE(ds->epoch_utc);
  ASSERT_TRUE(ds->epoch_hint_utc);
  EXPECT_DOUBLE_EQ(*ds->epoch_hint_utc, 1700000030.5);
  // The dataset's own time holds just the start and end of the run; the sample times are kept per
  // channel.
  EXPECT_EQ(ds->time, (std::vector<double>{0.0, 100.0}));
  EXPECT_TRUE(ds->info.empty());
  ASSERT_EQ(ds->channels.size(), 2u);
  const Channel* speed = channel(*ds, "speed");
  const Channel* rpm = channel(*ds, "rpm");
  ASSERT_TRUE(speed && rpm);
  // 20.01 Hz rounds to 20; samples past 100 s are dropped.
  ASSERT_EQ(speed->values.size(), 2000u);
  ASSERT_TRUE(speed->time);
  EXPECT_DOUBLE_EQ((*speed->time)[1], 0.05);
  EXPECT_DOUBLE_EQ(speed->values[1999], 1999.0);
  // 10005 samples over 100 s are 100.05 Hz, which rounds to 100. The range excludes its end, so
  // indices 0 to 9999 stay and the last sample lies at 99.99 s.
  EXPECT_EQ(rpm->values.size(), 10000u);
  EXPECT_DOUBLE_EQ((*rpm->time)[100], 1.0);
  EXPECT_EQ(speed->filter.kind, Filter::Kind::None);
  EXPECT_FALSE(speed->cal);
  EXPECT_FALSE(speed->is_virtual);
}

TEST_F(Wintax, SegmentsFollowTheirAbsoluteNumbersAndAMissingOneLeavesAGap) {
  // Header order: third, first, second (missing). 20 frames/s each.
  std::vector<LapSpec> laps{
      lap_spec("Lap_3/cableData.ztx", 30, 0, 599, {{"Abs", "3"}, {"StartTime", "5000"}}),
      lap_spec("Lap_1/cableData.ztx", 10, 0, 199, {{"Abs", "1"}, {"StartTime", "1000"}}),
      lap_spec("Lap_2/cableData.ztx", 20, 0, 399,
               {{"Abs", "2"}, {"Lap", "7"}, {"LapMarker", "pit in"}, {"LapSize", "3145728"}}),
  };
  // Lap_2 is left out of the archive. By Abs the axis is Lap_1 at 0–10 s, Lap_2 at 10–30 s and
  // Lap_3 at 30–60 s, whatever the order in the header.
  const Bytes8 zip = run_zip("", laps, {{"Lap_3", speed_segment(600)}, {"Lap_1", speed_segment(200)}});
  auto ds = open_wintax_run(zip, "run.zip");
  ASSERT_TRUE(ds) << ds.error();
  ASSERT_EQ(ds->info.size(), 1u);
  // The share is measured against the whole run, gap included: 20 / (10 + 20 + 30) = 33.3%. The
  // size is in units of 1024 × 1024 bytes, so 3145728 gives 3.0 MB, and "segment 7" comes from the
  // Lap property.
  EXPECT_EQ(ds->info[0],
            "Segment missing from the archive: Lap_2 (segment 7, Abs 2, « pit in ») — 20.000 s and 3.0 MB "
            "missing, i.e. 33.3% of the run.");
  EXPECT_EQ(ds->time, (std::vector<double>{0.0, 60.0}));
  const Channel* speed = channel(*ds, "speed");
  ASSERT_TRUE(speed);
  // 200 samples of Lap_1 and 600 of Lap_3 are joined without filler for the gap; only the jump in
  // the times, from 9.95 to 30, shows it. Index 200 is thus the first sample of Lap_3, whose ramp
  // restarts at 0.
  ASSERT_EQ(speed->values.size(), 800u);
  EXPECT_DOUBLE_EQ((*speed->time)[0], 0.0);
  EXPECT_DOUBLE_EQ((*speed->time)[199], 9.95);
  EXPECT_DOUBLE_EQ((*speed->time)[200], 30.0);  // the third starts after the gap of the second
  EXPECT_DOUBLE_EQ(speed->values[200], 0.0);
  // The hint comes from the first segment on the time axis.
  EXPECT_DOUBLE_EQ(*ds->epoch_hint_utc, 1000.0);
}

TEST_F(Wintax, EpochHintIsBackedOffToTimeZero) {
  std::vector<LapSpec> laps{
      lap_spec("Lap_1/cableData.ztx", 30, 0, 599),
      lap_spec("Lap_2/cableData.ztx", 10, 0, 199, {{"StartTime", "1000"}, {"StartTimeNs", "5e8"}}),
  };
  auto ds = open_wintax_run(run_zip("", laps, {{"Lap_2", speed_segment(200)}}), "run.zip");
  ASSERT_TRUE(ds) << ds.error();
  // Lap_1 is given no StartTime and is missing, yet its 30 s still count. Lap_2 starts at 1000 +
  // 5e8 ns = 1000.5 and sits at 30 s on the axis, so time zero is 1000.5 − 30 = 970.5. Without the
  // subtraction the hint would be 30 s late.
  EXPECT_DOUBLE_EQ(*ds->epoch_hint_utc, 1000.0 - 29.5);
  EXPECT_EQ(ds->time, (std::vector<double>{0.0, 40.0}));
}

// Properties of one probe block, seen through its missing-segment report line; a present
// segment with Abs 100 comes last so that the run has a channel.
TEST_F(Wintax, SegmentFolderAbsAndLapFromTheHeader) {
  struct Case {
    std::string path;
    Props props;
    std::string expected;  // start of the report line
  };
  // Without a usable Abs the number comes from a leading "Lap_" in the folder path, else it is 0:
  // Lap_012_B gives 12, but Run/Lap_003 gives 0. Numbers are trimmed, cut to whole (9.7 gives 9)
  // and clamped to 32 unsigned bits, so -3 gives 0 and 1e400 gives 4294967295. NaN counts as 0,
  // while "0x10" is no number and falls back to the folder name.
  const std::vector<Case> cases{
      {"Lap_003\\cableData.ztx", {}, "Lap_003 (segment 1, Abs 3)"},
      {"Run\\Lap_003\\", {}, "Run/Lap_003 (segment 1, Abs 0)"},
      {"Lap_012_B/cableData.ztx", {}, "Lap_012_B (segment 1, Abs 12)"},
      {"Lap_X/cableData.ztx", {}, "Lap_X (segment 1, Abs 0)"},
      {"Seg_5/cableData.ztx", {}, "Seg_5 (segment 1, Abs 0)"},
      {"Lap_4/cableData.ztx", {{"Abs", std::nullopt}}, "Lap_4 (segment 1, Abs 4)"},  // self-closing
      {"Lap_4/cableData.ztx", {{"Abs", " 9.7 "}, {"Lap", "-3"}}, "Lap_4 (segment 0, Abs 9)"},
      {"Lap_4/cableData.ztx", {{"Abs", "1e400"}, {"Lap", "nan"}}, "Lap_4 (segment 0, Abs 4294967295)"},
      {"Lap_4/cableData.ztx", {{"Abs", "5."}, {"Lap", "+.5e1"}}, "Lap_4 (segment 5, Abs 5)"},
      {"Lap_4/cableData.ztx", {{"Abs", "0x10"}, {"Lap", "Infinity"}}, "Lap_4 (segment 4294967295, Abs 4)"},
  };
  for (const Case& c : cases) {
    // The probed block stands first in the header because a block without a Lap property is
    // numbered by its position, counted from 1. The expected "segment 1" depends on that.
    std::vector<LapSpec> laps{lap_spec(c.path, 10, 0, 199, c.props),
                              lap_spec("Present/cableData.ztx", 10, 0, 199, {{"Abs", "100"}})};
    auto ds = open_wintax_run(run_zip("", laps, {{"Present", speed_segment(200)}}), "run.zip");
    ASSERT_TRUE(ds) << c.path << ": " << ds.error();
    ASSERT_EQ(ds->info.size(), 1u) << c.path;
    // The fixed prefix is 34 characters long; the 35th is the space after the expected text.
    // Including that space makes the match end right after the closing bracket, so extra text
    // inside the brackets would fail.
    EXPECT_EQ(ds->info[0].substr(0, 35 + c.expected.size()),
              "Segment missing from the archive: " + c.expected + " ")
        << c.path;
  }
}

TEST_F(Wintax, EqualAbsKeepHeaderOrderAndTheFirstPropertyCounts) {
  // Both blocks say Abs 5: B stays after A. A's second CronoTime (50) is ignored.
  std::vector<LapSpec> laps{
      lap_spec("A/cableData.ztx", 10, 0, 199, {{"Abs", "5"}, {"CronoTime", "50"}}),
      lap_spec("B/cableData.ztx", 10, 0, 199, {{"Abs", "5"}}),
  };
  // The two segments use different channel names so that the start of each can be read on its own.
  // Under a shared name the samples would be joined into one channel.
  const Bytes8 zip = run_zip("", laps,
                             {{"A", cable_zip({{"a", ramp(200)}})}, {"B", cable_zip({{"b", ramp(200)}})}});
  auto ds = open_wintax_run(zip, "run.zip");
  ASSERT_TRUE(ds) << ds.error();
  EXPECT_DOUBLE_EQ((*channel(*ds, "a")->time)[0], 0.0);
  // B starting at 10 s proves two things at once: the sort keeps equal numbers in header order,
  // and A lasts its first CronoTime of 10 s.
  EXPECT_DOUBLE_EQ((*channel(*ds, "b")->time)[0], 10.0);
  EXPECT_EQ(ds->time, (std::vector<double>{0.0, 20.0}));
}

TEST_F(Wintax, BadRunHeadersAreRefused) {
  struct Case {
    std::string header;
    std::string message;
  };
  // Wraps one lap into a full header. Cases that need a property to be absent build LapSpec
  // directly, since lap_spec supplies the duration and the counters itself.
  auto one = [](LapSpec l) { return run_header({std::move(l)}); };
  // The folder is the path without its last part, whatever that part is called, so "L/c" names
  // segment L and a bare "cableData.ztx" leaves no folder at all. Messages quote the folder with
  // slashes but otherwise as written: .\Lap_1\\cableData.ztx becomes "./Lap_1/", although the
  // duplicate check sees the same folder as Lap_1. In Lap_1/../../x the second ".." is the one
  // that climbs out of the run.
  const std::vector<Case> cases{
      {"<Run></Run>", "RunLapHeader.xml: no segment declared."},
      {"<Lap><Path>x/cableData.ztx</Path>", "RunLapHeader.xml: no segment declared."},  // unclosed
      {one(lap_spec("cableData.ztx", 10, 0, 199)), "RunLapHeader.xml: <Lap> block without <Path>."},
      {one(lap_spec("", 10, 0, 199)), "RunLapHeader.xml: <Lap> block without <Path>."},
      {"<Lap><Name>CronoTime</Name><Data>10</Data></Lap>", "RunLapHeader.xml: <Lap> block without <Path>."},
      {one(LapSpec{"L/c", {{"AbsFreeCountStart", "0"}, {"AbsFreeCountEnd", "9"}}}),
       "RunLapHeader.xml: segment “L” has no usable CronoTime."},
      {one(LapSpec{"L/c", {{"CronoTime", "0"}, {"AbsFreeCountStart", "0"}, {"AbsFreeCountEnd", "9"}}}),
       "RunLapHeader.xml: segment “L” has no usable CronoTime."},
      {one(LapSpec{"L/c", {{"CronoTime", "NaN"}, {"AbsFreeCountStart", "0"}, {"AbsFreeCountEnd", "9"}}}),
       "RunLapHeader.xml: segment “L” has no usable CronoTime."},
      {one(LapSpec{"L/c", {{"CronoTime", "10 s"}, {"AbsFreeCountStart", "0"}, {"AbsFreeCountEnd", "9"}}}),
       "RunLapHeader.xml: segment “L” has no usable CronoTime."},
      {one(LapSpec{"L/c", {{"CronoTime", "10"}, {"AbsFreeCountStart", "0"}}}),
       "RunLapHeader.xml: segment “L” has no frame counter (AbsFreeCount*)."},
      {one(LapSpec{"L/c", {{"CronoTime", "10"}, {"AbsFreeCountStart", "0"}, {"AbsFreeCountEnd", std::nullopt}}}),
       "RunLapHeader.xml: segment “L” has no frame counter (AbsFreeCount*)."},
      // A segment folder must stay inside the run.
      {one(lap_spec("..\\outside\\cableData.ztx", 10, 0, 199)),
       "RunLapHeader.xml: segment “../outside” lies outside the run folder."},
      {one(lap_spec("Lap_1/../../x/cableData.ztx", 10, 0, 199)),
       "RunLapHeader.xml: segment “Lap_1/../../x” lies outside the run folder."},
      {one(lap_spec("/etc/cableData.ztx", 10, 0, 199)), "RunLapHeader.xml: segment “/etc” lies outside the run folder."},
      // Each folder once, however it is spelt.
      {run_header({lap_spec("Lap_1/cableData.ztx", 10, 0, 199), lap_spec(".\\Lap_1\\\\cableData.ztx", 10, 0, 199)}),
       "RunLapHeader.xml: segment “./Lap_1/” is declared twice."},
  };
  for (const Case& c : cases) {
    // The archive holds nothing but the header. A header that wrongly passed would still fail for
    // want of channels, so the exact message has to be compared, not just the failure.
    auto ds = open_wintax_run(build_zip({zip_member("RunLapHeader.xml", to_bytes(c.header))}), "run.zip");
    ASSERT_FALSE(ds) << c.header;
    EXPECT_EQ(ds.error(), c.message) << c.header;
  }
}

TEST_F(Wintax, RunLevelFailures) {
  // No header at all, in a zip and in a folder.
  auto no_header = open_wintax_run(build_zip({zip_member("data.mat", {1, 2, 3})}), "x.zip");
  ASSERT_FALSE(no_header);
  EXPECT_EQ(no_header.error(), "No RunLapHeader.xml found: this is not a WinTAX run.");
  TempDir empty;
  auto no_header_dir = read_wintax_run(WintaxSource::folder(empty.path()), empty.path());
  ASSERT_FALSE(no_header_dir);
  EXPECT_EQ(no_header_dir.error(), "No RunLapHeader.xml found: this is not a WinTAX run.");

  // Every segment missing: nothing to show.
  auto none = open_wintax_run(run_zip("", {lap_spec("Lap_1/cableData.ztx", 10, 0, 199)}, {}), "x.zip");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No usable channel in this WinTAX run.");

  // A segment archive that is not a zip passes the zip reader's message on.
  auto bad = open_wintax_run(run_zip("", {lap_spec("Lap_1/cableData.ztx", 10, 0, 199)}, {{"Lap_1", {1, 2}}}),
                             "x.zip");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "File too short to be a zip.");

  // The French texts are built when the message is.
  UI_LANG = 0;
  // A CronoTime of 0 is used as a quick way to get a header error whose text contains a name,
  // which also covers the French quotation marks and spacing.
  auto fr = open_wintax_run(run_zip("", {lap_spec("L/cableData.ztx", 0, 0, 199)}, {}), "x.zip");
  ASSERT_FALSE(fr);
  EXPECT_EQ(fr.error(), "RunLapHeader.xml : segment « L » sans CronoTime exploitable.");
}

TEST_F(Wintax, HeaderWithManyUnfinishedPropertiesIsReadQuickly) {
  // Tens of thousands of data elements whose ">" or "</Data>" lie only at the very end: a search
  // from each of them to the end would take minutes.
  std::string block = "<Lap><Path>Lap_1/cableData.ztx</Path>";
  for (int i = 0; i < 40000; ++i) block += "<Name>p</Name><Data ";
  block += ">";
  for (int i = 0; i < 40000; ++i) block += "<Name>q</Name><Data>";
  block += "</Lap>";
  auto ds = open_wintax_run(build_zip({zip_member("RunLapHeader.xml", to_bytes(block))}), "run.zip");
  ASSERT_FALSE(ds);
  // The block has a path but none of its properties is a CronoTime, so the scan must get through
  // the whole block before this message can be given.
  EXPECT_EQ(ds.error(), "RunLapHeader.xml: segment “Lap_1” has no usable CronoTime.");
}

// read_wintax_dltable on one segment of 100 s whose frame counters run 1000 … 2999 (20 frames/s,
// D = 100 s) unless the case says otherwise.
TEST_F(Wintax, RateIsDeducedFromTheFrameCounters) {
  struct Case {
    std::uint32_t frame_start, frame_end;
    double crono;
    std::size_t samples;
    double rate;       // expected step 1 / rate, or 0 for a failure
    std::size_t kept;  // expected count, or the failure message below
    std::string message;
  };
  // The rate is samples / D with D = (F + 1) / R: 2000 frames at 20 per second give 100 s. It may
  // differ from the nearest whole rate by 0.05 or by 1% of that rate, whichever is larger. 2060
  // samples give 20.6 Hz, which is 0.4 from 21 where 0.21 is allowed, so they are refused. With
  // equal counters, 100 samples in 0.05 s give 2000 Hz.
  const std::vector<Case> cases{
      {1000, 2999, 100, 2001, 20, 2000, ""},
      {1000, 2999, 100, 10005, 100, 10000, ""},
      {1000, 2999, 100, 10090, 101, 10090, ""},  // r = 100.9 passes (0.1 ≤ 1.01)
      {1000, 2999, 100, 304, 3, 300, ""},        // r = 3.04 passes (0.04 ≤ 0.05)
      {1000, 2999, 100, 2060, 0, 0,
       "Channel “speed”: deduced rate 20.6000 Hz is not an integer — the segment duration is probably wrong."},
      {1000, 2999, 100, 40, 0, 0, "Channel “speed”: deduced rate 0.4000 Hz — below 1 Hz, unsupported."},
      // Equal counters: F = 0, R = 20, D = 0.05 s.
      {500, 500, 1, 100, 2000, 100, ""},
      // Counters running backwards count as equal ones.
      {600, 500, 1, 100, 2000, 100, ""},
  };
  for (const Case& c : cases) {
    WintaxSegment seg;
    seg.name = "Lap_1";
    seg.crono_time = c.crono;
    seg.frame_start = c.frame_start;
    seg.frame_end = c.frame_end;
    WintaxChannelSet set;
    // The last argument is where the segment starts on the run's time axis. A value other than 0
    // shows that it is added to the sample times.
    auto r = read_wintax_dltable(cable_zip({{"speed", ramp(c.samples)}}), seg, set, 5.0);
    if (c.rate == 0) {
      ASSERT_FALSE(r) << c.samples;
      EXPECT_EQ(r.error(), c.message);
      continue;
    }
    ASSERT_TRUE(r) << c.samples << ": " << r.error();
    ASSERT_EQ(set.names, std::vector<std::string>{"speed"});
    ASSERT_EQ(set.values[0].size(), c.kept) << c.samples;
    ASSERT_EQ(set.times[0].size(), c.kept);
    EXPECT_DOUBLE_EQ(set.times[0][0], 5.0);
    // Subtracting two times that are both shifted by 5 s loses a few digits, so the step is
    // compared with a tolerance instead of exactly.
    EXPECT_NEAR(set.times[0][1] - set.times[0][0], 1.0 / c.rate, 1e-9) << c.samples;
  }
}

TEST_F(Wintax, ChannelTableChecks) {
  WintaxSegment seg;
  seg.name = "Lap_1";
  seg.crono_time = 10;
  seg.frame_end = 199;
  auto with_table = [](Bytes8 table) {
    return build_zip({zip_member("dltable.t04", table), zip_member("speed.sar", sar(ramp(200)))});
  };
  Bytes8 good = dltable({"speed"});
  // Copies the good table and overwrites one big-endian field, 4 bytes if wide and 2 if not, so a
  // case breaks one thing at a time. The offsets used are 2 for the number of directory entries, 4
  // for the declared file size, and 20, 24 and 28 for the size, offset and id of the channel
  // section.
  auto patched = [&](std::size_t off, std::uint32_t v, bool wide) {
    Bytes8 t = good;
    wide ? put_be32(t, off, v) : put_be16(t, off, v);
    return t;
  };
  Bytes8 cut_dir = good;  // the table ends inside the second directory entry
  cut_dir.resize(25);
  // The declared size has to follow the cut. Otherwise the size comparison would fail first and
  // the directory check would never be reached.
  put_be32(cut_dir, 4, 25);
  Bytes8 no_id4 = patched(28, 7, false);
  // One channel makes a section of 24 bytes. Starting at size − 23 it ends at size + 1, a single
  // byte too far, which tests the exact limit.
  Bytes8 outside = patched(24, static_cast<std::uint32_t>(good.size()) - 23, true);  // offset + 24 > size
  Bytes8 odd = patched(20, 23, true);
  Bytes8 huge = patched(20, 0xFFFFFFF0u, true);  // offset + size wraps around in 32 bits
  // In 32 bits 0xFFFFFFF0 + 0x20 is 0x10, which would seem to lie inside the file. 0xFFFFFFF0 is
  // also a multiple of 24, so the length rule cannot catch this case and only a bounds check in
  // wider arithmetic does.
  put_be32(huge, 24, 0x20);
  struct Case {
    const char* what;
    Bytes8 zip;
    std::string message;
  };
  const std::vector<Case> cases{
      {"no table", build_zip({zip_member("speed.sar", sar(ramp(200)))}), "Lap_1: dltable.t04 missing."},
      {"7 bytes", with_table(Bytes8(7, 0)), "dltable.t04: truncated header."},
      {"declared size", with_table(patched(4, 1234, true)),
       "dltable.t04: declared size 1234 ≠ actual size " + std::to_string(good.size()) + " — unrecognised file."},
      {"no entries", with_table(patched(2, 0, false)), "dltable.t04: channel section (id 4) not found."},
      {"cut directory", with_table(cut_dir), "dltable.t04: truncated header."},
      {"no id 4", with_table(no_id4), "dltable.t04: channel section (id 4) not found."},
      {"outside", with_table(outside), "dltable.t04: channel section lies outside the file."},
      {"huge", with_table(huge), "dltable.t04: channel section lies outside the file."},
      {"not 24", with_table(odd), "dltable.t04: channel section is 23 B, not a multiple of 24."},
      {"no sar", build_zip({zip_member("dltable.t04", good)}),
       "Lap_1: channel “speed” declared in dltable.t04 but speed.sar is missing."},
  };
  for (const Case& c : cases) {
    WintaxChannelSet set;
    auto r = read_wintax_dltable(c.zip, seg, set, 0);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.message) << c.what;
  }
}

TEST_F(Wintax, ChannelRecordsAndSampleFiles) {
  WintaxSegment seg;
  seg.name = "Lap_1";
  seg.crono_time = 10;
  seg.frame_end = 199;
  // A 16-byte name without NUL, a padded one, a repeated one, a 7-byte file and an empty one;
  // the later of two entries of a name is the one read.
  const Bytes8 zip = build_zip({
      zip_member("dltable.t04", dltable({"ABCDEFGHIJKLMNOPQ", " gear ", "gear", "short", "empty"})),
      zip_member("ABCDEFGHIJKLMNOP.sar", sar(ramp(20))),
      zip_member("gear.sar", sar(std::vector<double>(20, 9.0))),
      zip_member("gear.sar", sar(std::vector<double>(20, 3.0))),
      zip_member("short.sar", Bytes8(7, 0)),
      zip_member("empty.sar", {}),
  });
  WintaxChannelSet set;
  auto r = read_wintax_dltable(zip, seg, set, 0);
  ASSERT_TRUE(r) << r.error();
  // The first name has 17 letters, but its field holds 16 bytes, so the Q is lost and the sample
  // file is looked up under the shorter name. " gear " is trimmed and then equals "gear", giving
  // one channel. The short and the empty file yield no channel and no error, whereas a file that
  // is absent altogether is an error.
  EXPECT_EQ(set.names, (std::vector<std::string>{"ABCDEFGHIJKLMNOP", "gear"}));
  EXPECT_EQ(set.values[1], std::vector<double>(20, 3.0));  // read once, from the later entry
  EXPECT_DOUBLE_EQ(set.times[1][1], 0.5);                    // 20 samples in 10 s: 2 Hz

  // A later segment appends to the channels it shares.
  auto again = read_wintax_dltable(zip, seg, set, 10.0);
  ASSERT_TRUE(again) << again.error();
  // Channels are matched by name across calls on the same set, so 20 samples become 40. They would
  // be 80 if the repeated table entry were read twice.
  ASSERT_EQ(set.values[1].size(), 40u);
  EXPECT_DOUBLE_EQ(set.times[1][20], 10.0);
}

TEST_F(Wintax, StandaloneCableFile) {
  const auto channels = std::vector<std::pair<std::string, std::vector<double>>>{{"speed", ramp(2001)}};
  // 100 … 2100: 100 s at 20 frames/s, D = 100.05 s.
  auto ds = read_wintax_cable_file(cable_zip(channels, {zip_member("index.seu", index_seu(100, 2100))}),
                                   "/data/lap12.ztx");
  ASSERT_TRUE(ds) << ds.error();
  EXPECT_EQ(ds->source, "/data/lap12.ztx");
  EXPECT_FALSE(ds->epoch_hint_utc);
  EXPECT_TRUE(ds->info.empty());
  EXPECT_EQ(ds->time, (std::vector<double>{0.0, 100.0}));
  ASSERT_EQ(ds->channels.size(), 1u);
  EXPECT_EQ(ds->channels[0].values.size(), 2000u);
  EXPECT_DOUBLE_EQ((*ds->channels[0].time)[1], 0.05);

  // 100 … 300: a 10 s segment.
  auto ten = read_wintax_cable_file(cable_zip({{"speed", ramp(201)}}, {zip_member("index.seu", index_seu(100, 300))}),
                                    "lap.ztx");
  ASSERT_TRUE(ten) << ten.error();
  // (300 − 100) / 20 = 10, so the length follows the counters and is not fixed at 100 s.
  EXPECT_EQ(ten->time, (std::vector<double>{0.0, 10.0}));

  struct Case {
    const char* what;
    Bytes8 file;
    std::string message;
  };
  Bytes8 eleven = index_seu(100, 2100);
  eleven.resize(11);
  // Equal counters are refused here although a segment of a run accepts them: there CronoTime
  // still gives a duration, here nothing else does. The 30 zero bytes are longer than the 22 bytes
  // of a minimal zip end record, so they get past the length check and fail in the search for that
  // record. Without a header the messages name the segment after the file, "lap.ztx".
  const std::vector<Case> cases{
      {"no counter", cable_zip(channels), "index.seu missing from cableData.ztx."},
      {"11 bytes", cable_zip(channels, {zip_member("index.seu", eleven)}), "index.seu: unreadable frame counter."},
      {"equal", cable_zip(channels, {zip_member("index.seu", index_seu(7, 7))}), "index.seu: unreadable frame counter."},
      {"not a zip", Bytes8(30, 0), "Invalid zip (end of central directory not found)."},
      {"no table", build_zip({zip_member("index.seu", index_seu(0, 200))}), "lap.ztx: dltable.t04 missing."},
  };
  for (const Case& c : cases) {
    auto r = read_wintax_cable_file(c.file, "/data/lap.ztx");
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.message) << c.what;
  }
}

TEST_F(Wintax, FolderRun) {
  TempDir dir;
  std::vector<LapSpec> laps{lap_spec("Lap_1\\cableData.ztx", 10, 0, 199, {{"Abs", "1"}}),
                            lap_spec("Sub\\Lap_2\\cableData.ztx", 10, 0, 199, {{"Abs", "2"}}),
                            lap_spec("Lap_3\\cableData.ztx", 5, 0, 99, {{"Abs", "3"}})};
  dir.write("RunLapHeader.xml", to_bytes(run_header(laps)));
  dir.write("Lap_1/cableData.ztx", speed_segment(200));
  dir.write("Sub/Lap_2/cableData.ztx", speed_segment(200));
  // The path exists but is a directory, so a mere test for existence would take the segment as
  // present.
  std::filesystem::create_directories(dir.path() / "Lap_3" / "cableData.ztx");  // a folder: not present
  auto ds = read_wintax_run(WintaxSource::folder(dir.path()), dir.path());
  ASSERT_TRUE(ds) << ds.error();
  ASSERT_EQ(ds->info.size(), 1u);
  EXPECT_TRUE(ds->info[0].starts_with("Segment missing from the archive: Lap_3 (segment 3, Abs 3)"));
  EXPECT_EQ(ds->channels[0].values.size(), 400u);
  EXPECT_DOUBLE_EQ((*ds->channels[0].time)[200], 10.0);
  // The missing Lap_3 comes last and its 5 s do not lengthen the axis: the run ends at 20 s, not
  // 25. Missing segments take up time only when a present one follows.
  EXPECT_EQ(ds->time, (std::vector<double>{0.0, 20.0}));

  auto file = read_wintax_file(WintaxSource::folder(dir.path()), "Lap_1/cableData.ztx");
  // The result has two layers: the outer one tells whether reading failed, the inner one whether
  // the file exists. An absent file is therefore a success with an empty inner value, as the Lap_9
  // check below expects.
  ASSERT_TRUE(file && *file);
  EXPECT_EQ(**file, speed_segment(200));
  auto absent = read_wintax_file(WintaxSource::folder(dir.path()), "Lap_9/cableData.ztx");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
}

TEST_F(Wintax, FolderRunNeverReadsOutsideItsFolder) {
  TempDir dir;
  // A readable segment really exists at the outside path. If the folder rule were dropped, the run
  // would open and the test would fail, instead of passing merely because the file was not found.
  dir.write("outside/cableData.ztx", speed_segment(200));
  dir.write("run/RunLapHeader.xml", to_bytes(run_header({lap_spec("..\\outside\\cableData.ztx", 10, 0, 199)})));
  auto ds = read_wintax_run(WintaxSource::folder(dir.path() / "run"), dir.path() / "run");
  ASSERT_FALSE(ds);
  EXPECT_EQ(ds.error(), "RunLapHeader.xml: segment “../outside” lies outside the run folder.");
  // The file reader applies the folder limit by itself, without relying on the header check. It
  // reports such a path as absent rather than as an error.
  auto direct = read_wintax_file(WintaxSource::folder(dir.path() / "run"), "../outside/cableData.ztx");
  ASSERT_TRUE(direct);
  EXPECT_FALSE(*direct);
}

}  // namespace
}  // namespace tv

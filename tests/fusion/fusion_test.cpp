/*
 * Checks the fusion layer around its filters: how a FusionConfig picks its inputs from a Dataset,
 * what a run returns or notes when inputs are missing, and how recompute_fusion swaps the results
 * into the dataset. The input tests go from default settings through resolved and filtered inputs
 * to whole runs, and compare runs that must agree value by value. The step tests share a fixture
 * whose channel positions are fixed, so curve lists can be followed as indices before and after a
 * run. The last test runs the navigation engine on a recorded drive and skips itself when the file
 * is absent. Tests that read note texts switch the global UI_LANG and must set it back to 0.
 */
#include <gtest/gtest.h>

#include "support/dataset_fixture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "base/lang.h"
#include "compute/dsp.h"
#include "compute/vchan.h"
#include "data/csv.h"
#include "fusion/fusion.h"
#include "fusion/fusion_nav.h"
#include "settings/fusion_settings_json.h"
#include "support/synthetic_drive.h"

namespace tv {
namespace {

// Returns the first channel with exactly this name, so a later duplicate is never reached. The
// index holds only until channels are added or removed; the step tests look it up again after each
// run.
std::optional<std::size_t> exact(const Dataset& ds, const std::string& name) {
  for (std::size_t i = 0; i < ds.channels.size(); ++i)
    if (ds.channels[i].name == name) return i;
  return std::nullopt;
}

// ---- defaults and inputs ------------------------------------------------------------------

const char* const kStandard[14] = {"acc_x",   "acc_y",   "acc_z",         "gyr_x",     "gyr_y",
                                   "gyr_z",   "mag_x",   "mag_y",         "mag_z",     "gps_lat",
                                   "gps_lng", "gps_alt", "gps_speed_kmh", "gps_course"};

// The order must match kStandard and the mult table below, which are read with the same index. The
// pointers refer into c, so the config has to outlive the returned vector; a temporary would leave
// them dangling.
std::vector<const InputRef*> inputs_of(const FusionConfig& c) {
  return {&c.ax, &c.ay, &c.az,      &c.wx,      &c.wy,      &c.wz,        &c.mx,
          &c.my, &c.mz, &c.gps_lat, &c.gps_lon, &c.gps_alt, &c.gps_speed, &c.gps_course};
}

TEST(FusionDefaults, StandardChannelNamesOnly) {
  // Expected factors in kStandard order: rates and latitude/longitude go from degrees to radians
  // and the speed from km/h to m/s (36 becomes 10), while the course keeps a factor of 1 and so
  // stays in degrees.
  const double mult[14] = {1, 1, 1,         kDegToRad, kDegToRad, kDegToRad, 1,
                           1, 1, kDegToRad, kDegToRad, 1,         1 / 3.6,   1};
  Dataset all;
  for (const char* n : kStandard) all.channels.push_back(test::make_channel(n, {1}));
  const FusionConfig c = default_fusion_config(all);
  auto in = inputs_of(c);
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(in[i]->channel, std::optional<std::string>(kStandard[i]));
    EXPECT_DOUBLE_EQ(in[i]->mult, mult[i]) << kStandard[i];
  }
  EXPECT_EQ(c.mode, FusionMode::Navigation);
  EXPECT_EQ(c.gnss_horiz_std, 3.0);
  EXPECT_EQ(c.gyro_bias_tau, 3600.0);
  EXPECT_EQ(c.init_speed_gate, 1.0);
  EXPECT_EQ(c.mono, MonoConfig{});

  // Other letter case, a merged source's prefix: not taken. The factor stays.
  Dataset other;
  // Three near misses: upper case, a source prefix and a trailing space. Each must leave its input
  // without a channel, since the match is on the whole name.
  other.channels = {test::make_channel("ACC_X", {1}), test::make_channel("a:acc_x", {1}),
                    test::make_channel("gyr_x ", {1})};
  const FusionConfig d = default_fusion_config(other);
  for (const InputRef* r : inputs_of(d)) EXPECT_FALSE(r->channel);
  EXPECT_DOUBLE_EQ(d.wx.mult, kDegToRad);
  EXPECT_EQ(d.mx.mult, 1.0);
  // An input without a channel is still written out, as null together with its factor, so the
  // factor is not lost from the settings.
  const std::string json = to_json(d);
  EXPECT_NE(json.find(R"("mx":{"channel":null,"mult":1)"), std::string::npos) << json;
}

TEST(FusionInputs, ResolvedFromRawValuesByExactName) {
  Dataset ds;
  ds.time = {0, 1, 2};
  // The prefixed name comes first and "speed" appears twice, so 2, 4, 6 can only come from the
  // first exact match, 1, 2, 3 times 2. A partial match would give 18s, the last duplicate 14s.
  ds.channels = {test::make_channel("a:speed", {9, 9, 9}), test::make_channel("speed", {1, 2, 3}),
                 test::make_channel("speed", {7, 7, 7}),
                 test::make_channel("own", {1, 2}, std::vector<double>{5, 6}),
                 test::make_channel("empty", {})};
  // A calibration and a filter on the channel that gets picked. Either one would change the
  // numbers if resolve_input applied it, so the plain 2, 4, 6 below proves that raw values are
  // read.
  ds.channels[1].cal = ChannelCal{10, 1, "km/h"};
  ds.channels[1].filter = Filter::moving_average(5000);
  EXPECT_EQ(resolve_input({"speed", 2.0}, ds), (std::vector<double>{2, 4, 6}));
  // A channel with its own time axis comes back at its own length, here two values against three
  // master samples. Callers can't assume that the result is as long as ds.time.
  EXPECT_EQ(resolve_input({"own", -1.0}, ds), (std::vector<double>{-1, -2}));
  // An existing channel without samples resolves to an empty vector, which differs from the
  // nullopt of an unknown name or an unset input.
  EXPECT_EQ(resolve_input({"empty", 1.0}, ds), std::vector<double>{});
  EXPECT_FALSE(resolve_input({"spee", 1.0}, ds));
  EXPECT_FALSE(resolve_input({std::nullopt, 1.0}, ds));
}

TEST(FusionInputs, PreFilterOnlyOnTheMasterAxisLength) {
  Dataset ds;
  ds.time = {0, 0.1, 0.2, 0.3, 0.4};
  // Only "a" has as many values as the five time stamps. With three or six values there is no time
  // stamp for each value, so those two must come back unfiltered rather than fail.
  ds.channels = {test::make_channel("a", {0, 10, 0, 10, 0}),
                 test::make_channel("short", {0, 10, 0}),
                 test::make_channel("long", {0, 10, 0, 10, 0, 10})};
  const Filter lp = Filter::low_pass(1.0);
  const auto a = resolve_filtered_input(ds, {"a", 1.0}, lp);
  ASSERT_TRUE(a);
  // Shows that the filter really changes this signal; without it the next comparison would also
  // hold for a filter that does nothing.
  EXPECT_NE(*a, (std::vector<double>{0, 10, 0, 10, 0}));
  EXPECT_EQ(*a, apply_channel_filter(lp, ds.time, std::vector<double>{0, 10, 0, 10, 0}));
  EXPECT_EQ(resolve_filtered_input(ds, {"short", 1.0}, lp), (std::vector<double>{0, 10, 0}));
  EXPECT_EQ(resolve_filtered_input(ds, {"long", 1.0}, lp),
            (std::vector<double>{0, 10, 0, 10, 0, 10}));
  EXPECT_EQ(resolve_filtered_input(ds, {"a", 1.0}, Filter::none()),
            (std::vector<double>{0, 10, 0, 10, 0}));
  EXPECT_FALSE(resolve_filtered_input(ds, {"none", 1.0}, lp));
}

TEST(FusionInputs, NavigationIgnoresTheOtherModesSettings) {
  Dataset ds = testing::make_synthetic_drive(5.0).ds;
  // Gives the drive a real mag_x channel, so that the altered magnetometer input below resolves to
  // data and could influence the run if navigation read it.
  ds.channels.push_back(test::make_channel("mag_x", std::vector<double>(ds.time.size(), 20.0)));
  const FusionConfig base = default_fusion_config(ds);
  FusionConfig other = base;
  // The flags are inverted rather than set, so they differ from the base config whatever the
  // defaults are.
  other.gps_exact = !other.gps_exact;
  other.comp_kinematic = !other.comp_kinematic;
  other.accel_gate = 0.7;
  other.mx = {std::nullopt, 3.0};
  other.my = {"mag_x", -1.0};
  other.mono.sigma_acc = 5;
  const auto a = run_navigation_eskf(ds, base), b = run_navigation_eskf(ds, other);
  ASSERT_EQ(a.size(), 9u);
  // Exact equality is intended: both runs must do the same arithmetic. A NaN in the output would
  // fail here too, because NaN is not equal to itself.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i].values, b[i].values) << a[i].name;
}

TEST(FusionInputs, CopiedInputsGiveTheSameRunInEveryMode) {
  Dataset ds = testing::make_synthetic_drive(5.0).ds;
  ds.channels.push_back(test::make_channel("unrelated", std::vector<double>(ds.time.size(), 1.0)));
  if (!find_exact_channel(ds, "gps_valid")) {
    std::vector<double> valid(ds.time.size(), 1.0);
    std::fill(valid.begin(), valid.begin() + 100, 0.0);  // no fix during the first second
    ds.channels.push_back(test::make_channel("gps_valid", valid));
  }
  FusionConfig cfg = default_fusion_config(ds);
  cfg.mx = {"acc_x", 1.0};  // a channel used by two inputs is copied once
  const Dataset copy = fusion_input_copy(ds, cfg);
  EXPECT_EQ(copy.time, ds.time);
  EXPECT_FALSE(find_exact_channel(copy, "unrelated"));
  // gps_valid is none of the fourteen configured inputs, yet it must travel with the copy;
  // otherwise the stretch without a fix would be treated differently in the two runs.
  EXPECT_TRUE(find_exact_channel(copy, "gps_valid"));
  EXPECT_EQ(std::count_if(copy.channels.begin(), copy.channels.end(),
                          [](const Channel& c) { return c.name == "acc_x"; }),
            1);
  for (FusionMode mode : {FusionMode::Orientation, FusionMode::OrientationMag,
                          FusionMode::Navigation, FusionMode::MonoAntenna}) {
    cfg.mode = mode;
    const std::vector<Channel> want = run_fusion_engine(ds, cfg);
    // Each mode runs once on the full dataset and once on the reduced copy. An input that
    // fusion_input_copy left out would show up as a difference in a mode that reads it.
    const FusionRun got = run_fusion_on_copy(fusion_input_copy(ds, cfg), cfg);
    EXPECT_EQ(got.time, ds.time);
    ASSERT_EQ(got.channels.size(), want.size()) << static_cast<int>(mode);
    EXPECT_FALSE(want.empty());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got.channels[i].name, want[i].name);
      ASSERT_EQ(got.channels[i].values.size(), want[i].values.size());
      for (std::size_t k = 0; k < want[i].values.size(); ++k) {
        const double a = got.channels[i].values[k], b = want[i].values[k];
        // Two NaNs count as equal here, which a plain vector comparison would refuse. The loop
        // stops at a channel's first difference to keep the failure output short.
        if (!(a == b || (std::isnan(a) && std::isnan(b)))) {
          ADD_FAILURE() << want[i].name << "[" << k << "] " << a << " vs " << b;
          break;
        }
      }
    }
  }
}

// ---- a mode that lacks its inputs ----------------------------------------------------------

// Each mode on a recording without some of its inputs: what runs, and what the note says, in
// both languages. The drive carries no magnetometer.
TEST(FusionInputs, AModeThatLacksItsInputsSaysSo) {
  const Dataset full = testing::make_synthetic_drive(20.0).ds;
  // Returns a reduced copy and leaves full untouched, so the cases do not affect each other.
  auto without = [&](std::initializer_list<const char*> names) {
    Dataset d = full;
    std::erase_if(d.channels, [&](const Channel& c) {
      return std::find(names.begin(), names.end(), c.name) != names.end();
    });
    return d;
  };
  Dataset empty_course = full;
  // The channel stays in the dataset but holds nothing usable. It must be reported as missing just
  // like an absent one.
  for (Channel& c : empty_course.channels)
    if (c.name == "gps_course") std::fill(c.values.begin(), c.values.end(), NAN);
  // One expectation per recording. missing is a bit mask that must match exactly, while fr and en
  // need only occur somewhere in the note's text.
  struct Case {
    const char* what;
    Dataset ds;
    FusionMode mode;
    std::optional<FusionNote::Kind> kind;  // none: no note
    unsigned missing;
    bool channels;  // fused channels come out
    const char* fr;
    const char* en;
  };
  // The cases separate three outcomes. A missing magnetometer falls back to the GPS course; with
  // no course either, the run continues without heading correction; without an input the mode
  // can't do without, it is refused and yields no channels. One absent component is enough to
  // report the whole group: dropping gyr_z reports the gyroscope, dropping gps_lat the GPS
  // position.
  const Case cases[] = {
      {"magnetometer mode, no magnetometer", full, FusionMode::OrientationMag,
       FusionNote::Kind::FellBack, kMagnetometerInput, true,
       "⚠ Orientation + magnétomètre : absent de l'enregistrement : magnétomètre. Le cap est "
       "pris de la route GPS.",
       "⚠ Orientation + magnetometer: not in the recording: magnetometer. The heading is taken "
       "from the GPS course."},
      {"magnetometer mode, no magnetometer, course empty", empty_course, FusionMode::OrientationMag,
       FusionNote::Kind::NoHeading, kMagnetometerInput | kGpsCourseInput, true,
       "magnétomètre, route GPS. Le cap n'est pas corrigé",
       "magnetometer, GPS course. The heading is not corrected"},
      {"course mode, no course", without({"gps_course"}), FusionMode::Orientation,
       FusionNote::Kind::NoHeading, kGpsCourseInput, true, "route GPS", "GPS course"},
      {"navigation, no gyroscope z", without({"gyr_z"}), FusionMode::Navigation,
       FusionNote::Kind::Refused, kGyroscopeInput, false,
       "⚠ Navigation GNSS/INS : absent de l'enregistrement : gyroscope. La fusion n'est pas "
       "calculée",
       "⚠ GNSS/INS navigation: not in the recording: gyroscope. The fusion is not computed"},
      {"mono, no GPS speed nor position", without({"gps_speed_kmh", "gps_lat"}),
       FusionMode::MonoAntenna, FusionNote::Kind::Refused, kGpsPositionInput | kGpsSpeedInput,
       false, "position GPS, vitesse GPS", "GPS position, GPS speed"},
      {"course mode, no accelerometer", without({"acc_x", "acc_y", "acc_z"}),
       FusionMode::Orientation, FusionNote::Kind::Refused, kAccelerometerInput, false,
       "accéléromètre", "accelerometer"},
      {"course mode, everything there", full, FusionMode::Orientation, std::nullopt, 0, true, "",
       ""},
  };
  for (const Case& c : cases) {
    FusionConfig cfg = default_fusion_config(c.ds);
    cfg.mode = c.mode;
    const FusionOutcome o = run_fusion(c.ds, cfg);
    EXPECT_EQ(!o.channels.empty(), c.channels) << c.what;
    if (!c.kind) {
      EXPECT_TRUE(o.notes.empty()) << c.what;
      continue;
    }
    // Fatal, because the next line reads notes[0]. It comes before UI_LANG is touched, so leaving
    // early here can't leak the language into another test.
    ASSERT_EQ(o.notes.size(), 1u) << c.what;
    const FusionNote& n = o.notes[0];
    EXPECT_EQ(n.kind, *c.kind) << c.what;
    EXPECT_EQ(n.mode, c.mode) << c.what;
    EXPECT_EQ(n.missing, c.missing) << c.what;
    // Names the mode as the panel's mode list does.
    const char* label[] = {"Orientation (IMU + cap GPS)", "Orientation + magnétomètre",
                           "Navigation GNSS/INS", "Mono-antenne (RTS, dérapage β)"};
    const char* label_en[] = {"Orientation (IMU + GPS heading)", "Orientation + magnetometer",
                              "GNSS/INS navigation", "Mono-antenna (RTS, sideslip β)"};
    // The mode's numeric value indexes both label arrays, so their order has to follow the
    // FusionMode enumerators.
    const int m = static_cast<int>(c.mode);
    UI_LANG = 0;
    EXPECT_NE(fusion_note_text(n, label[m]).find(c.fr), std::string::npos)
        << c.what << ": " << fusion_note_text(n, label[m]);
    UI_LANG = 1;
    EXPECT_NE(fusion_note_text(n, label_en[m]).find(c.en), std::string::npos)
        << c.what << ": " << fusion_note_text(n, label_en[m]);
    // UI_LANG is global, so it goes back to 0 for whatever runs next. The checks in between are
    // non-fatal, which guarantees that this line is reached.
    UI_LANG = 0;
  }
  // Falling back, the run is the GPS-course mode's.
  FusionConfig cfg = default_fusion_config(full);
  // The full drive has no magnetometer, so this run takes the fallback path; its values must equal
  // those of the course mode exactly, not just closely.
  cfg.mode = FusionMode::OrientationMag;
  const std::vector<Channel> fell = run_fusion(full, cfg).channels;
  cfg.mode = FusionMode::Orientation;
  const std::vector<Channel> course = run_fusion(full, cfg).channels;
  ASSERT_EQ(fell.size(), course.size());
  for (std::size_t i = 0; i < fell.size(); ++i) EXPECT_EQ(fell[i].values, course[i].values);
}

// The re-seed count's noun agrees with it.
TEST(FusionInputs, ReseedNoteCountsInBothLanguages) {
  FusionNote n;
  n.kind = FusionNote::Kind::Reseeded;
  n.time = 83.0;
  for (auto [count, fr, en] : {std::tuple{1, "(1 fois en tout)", "(1 time in all)"},
                               std::tuple{3, "(3 fois en tout)", "(3 times in all)"}}) {
    // English needs "time" for 1 and "times" for 3, while the French "fois" is the same for both,
    // so the pair covers both branches of the English wording.
    n.count = static_cast<std::size_t>(count);
    UI_LANG = 0;
    EXPECT_NE(fusion_note_text(n, "Mono").find(fr), std::string::npos) << fusion_note_text(n, "M");
    UI_LANG = 1;
    EXPECT_NE(fusion_note_text(n, "Mono").find(en), std::string::npos) << fusion_note_text(n, "M");
    UI_LANG = 0;
  }
}

// ---- the fusion step ----------------------------------------------------------------------

struct FakeCurves : FusionCurveHost {
  // One inner vector per curve list, holding channel positions. Tests fill it before a run and
  // read the rebound positions afterwards.
  std::vector<std::vector<std::size_t>> lists;
  int refits = 0;
  std::vector<std::vector<std::size_t>> curve_positions() const override { return lists; }
  // pos has one entry per former curve: its new position, or nullopt when its channel is gone.
  // Dropping the empty entries keeps the remaining curves in order. The bound check requires that
  // ds already holds its final channels when this is called.
  void rebind_curves(std::size_t list, const std::vector<std::optional<std::size_t>>& pos,
                     const Dataset& ds) override {
    std::vector<std::size_t> kept;
    for (const auto& p : pos)
      if (p) {
        EXPECT_LT(*p, ds.channels.size());
        kept.push_back(*p);
      }
    lists[list] = kept;
  }
  void refit_fixed_ranges() override { ++refits; }
};

// A drive with a formula on the fused heading, an earlier run's channels, an elevation series
// and a kept correction channel.
struct FusionStep : ::testing::Test {
  Dataset ds = testing::make_synthetic_drive(5.0).ds;
  std::optional<FusionConfig> settings = default_fusion_config(ds);
  std::optional<std::vector<double>> elevation = std::vector<double>(ds.time.size(), 123.0);
  std::vector<double> rtk_values{1, 2, 3}, rtk_time{0, 1, 2};
  // The view keeps a pointer to rtk_time, so both vectors are declared before it and have to live
  // as long as the fixture.
  std::vector<KeptChannelView> kept{{"gps_rtk_lat", rtk_values, &rtk_time, "deg"}};
  FakeCurves curves;

  FusionStep() {
    const std::size_t n = ds.time.size();
    // The drive supplies positions 0 to 10, which puts this formula channel at 11. The indices in
    // the tests depend on that count.
    ds.channels.push_back(make_virtual_channel("yaw2", "fused_yaw * 2", ""));  // 11
    for (const char* name : {"fused_yaw", "altitude", "gps_rtk_lat", "fused_old"}) {
      // The old results are all -1, so leftovers from the earlier run are easy to tell from fresh
      // values.
      Channel c = test::make_channel(name, std::vector<double>(n, -1.0));
      c.is_virtual = true;
      ds.channels.push_back(c);  // 12 … 15
    }
    // Evaluates yaw2 on the old heading first. A run that failed to recompute formulas would leave
    // these outdated values behind.
    compute_virtual_channels(ds);
    // Active tab: fused_yaw, gyr_x, fused_old; a window showing a position past the list; a
    // stored tab: yaw2, fused_yaw.
    curves.lists = {{12, 3, 15}, {999}, {11, 12}};
  }
};

TEST_F(FusionStep, RunReplacesTheFusedChannelsAndRebindsCurvesByName) {
  ASSERT_TRUE(recompute_fusion(true, &ds, settings, elevation, kept, &curves));
  std::vector<std::string> names;
  for (const Channel& c : ds.channels) names.push_back(c.name);
  // Old run channels are removed and the new ones appended: nine fused channels, then the
  // altitude, then the kept correction channel. yaw2 stays at 11, and fused_old disappears because
  // the new run makes no channel of that name.
  const std::vector<std::string> want = {
      "acc_x",      "acc_y",       "acc_z",     "gyr_x",         "gyr_y",      "gyr_z",
      "gps_lat",    "gps_lng",     "gps_alt",   "gps_speed_kmh", "gps_course", "yaw2",
      "fused_lat",  "fused_lon",   "fused_alt", "fused_vn",      "fused_ve",   "fused_vd",
      "fused_roll", "fused_pitch", "fused_yaw", "altitude",      "gps_rtk_lat"};
  EXPECT_EQ(names, want);
  for (std::size_t i = 12; i < ds.channels.size(); ++i) EXPECT_TRUE(ds.channels[i].is_virtual);
  EXPECT_FALSE(ds.channels[11].is_virtual);

  const Channel& yaw = ds.channels[20];
  const Channel& yaw2 = ds.channels[11];
  ASSERT_EQ(yaw2.values.size(), yaw.values.size());
  // Every 50th sample is enough to show that the formula was evaluated after the new heading was
  // in place.
  for (std::size_t k = 0; k < yaw.values.size(); k += 50)
    EXPECT_DOUBLE_EQ(yaw2.values[k], 2 * yaw.values[k]);
  EXPECT_EQ(ds.channels[21].values, *elevation);
  EXPECT_FALSE(ds.channels[21].cal || ds.channels[21].time);
  EXPECT_EQ(ds.channels[22].values, rtk_values);
  // The kept channel brings its own three-point time axis, unlike the altitude, which has one
  // value per master sample and no time of its own.
  EXPECT_EQ(ds.channels[22].time, rtk_time);
  ASSERT_TRUE(ds.channels[22].cal);
  EXPECT_EQ(ds.channels[22].cal->unit, "deg");

  // Traced by name: 12 was fused_yaw and becomes 20, 3 stays gyr_x, and 15 was fused_old and is
  // dropped. The out-of-range 999 is dropped without an error, and 11, 12 becomes 11, 20.
  EXPECT_EQ(curves.lists, (std::vector<std::vector<std::size_t>>{{20, 3}, {}, {11, 20}}));
  // The ranges are refitted once per run, not once per curve list.
  EXPECT_EQ(curves.refits, 1);
}

TEST_F(FusionStep, EmptyResultStillRemovesTheOldFusedChannels) {
  settings->mode = FusionMode::MonoAntenna;  // no GNSS fix: empty result
  settings->gps_lat.channel = "no such channel";
  // Still true although the engine yields nothing: the return value says that the step was carried
  // out, not that channels came out.
  ASSERT_TRUE(recompute_fusion(true, &ds, settings, std::nullopt, {}, &curves));
  EXPECT_FALSE(exact(ds, "fused_yaw"));
  EXPECT_FALSE(exact(ds, "altitude"));
  EXPECT_FALSE(exact(ds, "gps_rtk_lat"));
  ASSERT_TRUE(exact(ds, "yaw2"));
  EXPECT_TRUE(std::isnan(ds.channels[*exact(ds, "yaw2")].values[0]));  // its input is gone
  // The curves at 12 and 15 lose their channels and go. The one at 11 stays, since yaw2 still
  // exists even though its values are now NaN.
  EXPECT_EQ(curves.lists, (std::vector<std::vector<std::size_t>>{{3}, {}, {11}}));

  // No fix at all: the navigation engine gives nothing either.
  settings->mode = FusionMode::Navigation;
  settings->gps_lat.channel = "no such channel";
  // A null curve host is accepted. The elevation series does not depend on the engine, so altitude
  // is added even when no fused channel is.
  ASSERT_TRUE(recompute_fusion(true, &ds, settings, elevation, {}, nullptr));
  EXPECT_FALSE(exact(ds, "fused_lat"));
  EXPECT_TRUE(exact(ds, "altitude"));
}

TEST_F(FusionStep, NoRunWithoutRequestSettingsOrDataset) {
  const auto before = ds.channels.size();
  // One refusal each for a run not requested, missing settings and a missing dataset. All must
  // return false before channels or curves are changed, as the checks below confirm.
  EXPECT_FALSE(recompute_fusion(false, &ds, settings, elevation, kept, &curves));
  EXPECT_FALSE(recompute_fusion(true, &ds, std::nullopt, elevation, kept, &curves));
  EXPECT_FALSE(recompute_fusion(true, nullptr, settings, elevation, kept, &curves));
  EXPECT_EQ(ds.channels.size(), before);
  EXPECT_EQ(curves.refits, 0);
  EXPECT_EQ(curves.lists[0], (std::vector<std::size_t>{12, 3, 15}));
}

TEST(FusionRanges, FixedRangesTakeTheNewValues) {
  const std::vector<CurveRange> ranges = {{-2, 5}, {1, 9}, {-4, 0}};
  YLayout shared = YLayout::shared_fixed(0, 1);
  // A shared axis takes the union of the curves' ranges: the lowest minimum of -2, 1, -4 and the
  // highest maximum of 5, 9, 0.
  refit_shared_fixed(shared, ranges);
  EXPECT_EQ(shared.min, -4.0);
  EXPECT_EQ(shared.max, 9.0);
  // With no curves the axis returns to 0 to 1 instead of keeping the previous -4 to 9.
  refit_shared_fixed(shared, {});
  EXPECT_EQ(shared.min, 0.0);
  EXPECT_EQ(shared.max, 1.0);
  // Only the shared fixed layout is refitted; a lanes layout keeps its stored numbers.
  YLayout lanes{YLayout::Kind::Lanes, 3, 4};
  refit_shared_fixed(lanes, ranges);
  EXPECT_EQ(lanes.min, 3.0);

  CurveYMode fixed = CurveYMode::fixed(0, 1);
  refit_fixed_curve(fixed, {-2, 5});
  EXPECT_EQ(fixed.min, -2.0);
  EXPECT_EQ(fixed.max, 5.0);
  // The same rule for a single curve: a mode other than fixed is left alone, so the minimum stays
  // 7.
  CurveYMode automatic{CurveYMode::Kind::AutoFull, 7, 8};
  refit_fixed_curve(automatic, {-2, 5});
  EXPECT_EQ(automatic.min, 7.0);
}

// ---- the sample recording -----------------------------------------------------------------

TEST(FusionSample, FusedTrackFollowsTheGpsTrack) {
  const std::filesystem::path path =
      std::filesystem::path(TV_SOURCE_DIR) / "examples/sample_lapping.csv";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
  auto read = read_csv_capture(path);
  ASSERT_TRUE(read) << read.error();
  const Dataset& ds = *read;
  const auto out = run_navigation_eskf(ds, default_fusion_config(ds));
  ASSERT_EQ(out.size(), 9u);
  const auto lat = exact(ds, "gps_lat"), lon = exact(ds, "gps_lng"), valid = exact(ds, "gps_valid");
  const auto speed = exact(ds, "gps_speed_kmh"), course = exact(ds, "gps_course");
  ASSERT_TRUE(lat && lon && valid && speed && course);
  const auto& glat = ds.channels[*lat].values;
  const auto& glon = ds.channels[*lon].values;

  // At every sample that brings a new fix, the fused position lies within 3 m of it; once the
  // car has driven a minute, the heading follows the course over ground.
  std::size_t fixes = 0, headings = 0, off_course = 0;
  for (std::size_t k = 1; k < ds.time.size(); ++k) {
    // A latitude equal to the previous sample's is taken as a held value, not a new fix. A fix
    // that moved only in longitude is skipped as well, which merely reduces the number of
    // comparisons.
    if (ds.channels[*valid].values[k] == 0 || glat[k] == glat[k - 1]) continue;
    ++fixes;
    // Turns degree differences into metres north and east with the local WGS84 radii; the east
    // part shrinks with the cosine of the latitude. A difference of 0.00001° in latitude is about
    // 1.1 m, so the 3 m limit is roughly 0.000027°.
    const EarthRadii r = wgs84_radii(glat[k] * kDegToRad);
    const double dn = (out[0].values[k] - glat[k]) * kDegToRad * r.rm;
    const double de =
        (out[1].values[k] - glon[k]) * kDegToRad * r.rn * std::cos(glat[k] * kDegToRad);
    EXPECT_LT(std::hypot(dn, de), 3.0) << "at " << ds.time[k] << " s";
    if (ds.time[k] > 60 && ds.channels[*speed].values[k] > 30) {
      ++headings;
      // remainder folds the difference into ±180°, so a heading of 359° against a course of 1°
      // counts as 2° off, not 358°. The comparison adds 1 for each sample more than 5° off.
      off_course +=
          std::fabs(std::remainder(out[8].values[k] - ds.channels[*course].values[k], 360.0)) > 5;
    }
    // Stops at the first bad sample, so a diverged run does not print a failure for each remaining
    // fix.
    if (HasFailure()) break;
  }
  // Guards against passing without having compared anything, for example when gps_valid is 0
  // throughout.
  EXPECT_GT(fixes, 1000u);
  // Fewer than one heading in twenty may be off: with 2000 headings, at most 99. The division is
  // an integer one, so with under 20 headings the limit is 0 and the check fails, which also
  // demands enough fast driving.
  EXPECT_LT(off_course, headings / 20);
  for (const Channel& c : out) EXPECT_TRUE(std::isfinite(c.values.back())) << c.name;
}

}  // namespace
}  // namespace tv

// The one channel change: what every channel source hands over reaches the windows, and what is
// computed from the values (compare values, time-plot decimation, instruments' keys) is made
// again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/aliases.h"
#include "app/channel_change.h"
#include "app/compare_context.h"
#include "app/requests.h"
#include "compute/vchan.h"
#include "compute/vchan_editor.h"
#include "plot/y_layout_menu.h"
#include "plot_model/decimate.h"
#include "plot_model/ranges.h"
#include "workspace_fixture.h"

namespace tv {
namespace {

PlotWindow time_window(const Dataset& ds, const std::vector<std::string>& names) {
  std::vector<PlotCurve> curves;
  for (const std::string& n : names)
    curves.push_back(new_plot_curve(ds, *exact_channel_index(ds, n), CurveColor{9, 9, 9, 255}));
  PlotWindow w = new_plot_window(0, "w", std::move(curves), YLayout{});
  w.x_range = {0.0, 4.9};
  w.width_px = 60;
  return w;
}

double highest_point(const PlotCurve& c, const Dataset& ds) {
  const DecimationCache& d = decimate_curve(c, ds, 60, 0.0, 4.9);
  double hi = -1e300;
  for (const PlotXY& p : d.points) hi = std::max(hi, p.y);
  return hi;
}

// The compare values the frame prepares for the shown channel `name` of the recording.
std::vector<double> compared(App& app, const std::string& name) {
  prepare_plot_context(app);
  const Channel* ch = find_exact_channel(*app.source(), name);
  const std::vector<double>* v = ch ? app.compare_values.find(*app.source(), *ch) : nullptr;
  return v ? *v : std::vector<double>{};
}

TEST(ChannelChange, AFormulaEditRenewsWhatCompareAndTheTimePlotShow) {
  App app;
  test::reset_app(app, test::small_recording({"speed"}));  // speed = i
  app.vchan_editor.name = "f";
  app.vchan_editor.formula = "speed * 2";
  VirtualChannelChange add = virtual_channel_submission(app.vchan_editor, *app.dataset);
  ASSERT_TRUE(add);
  EXPECT_FALSE(find_exact_channel(*app.dataset, "f"));  // only asked for
  apply_channel_change(app, std::move(add.channels));
  ASSERT_TRUE(find_exact_channel(*app.dataset, "f"));
  find_exact_channel(*app.dataset, "f")->filter = Filter::moving_average(300.0);  // compared
  app.windows.push_back(time_window(*app.dataset, {"f"}));
  app.compare_mode = true;
  app.compare_selections = {CompareSelection{}};  // the whole recording

  const std::vector<double> before = compared(app, "f");
  ASSERT_EQ(before.size(), 50u);
  const double plotted = highest_point(app.windows[0].curves[0], *app.dataset);
  EXPECT_NEAR(plotted, 2.0 * 49.0, 2.0);
  const std::uint64_t shown = app.windows[0].curves[0].values_generation;

  // The form edits "f" in place: same name, other values.
  app.vchan_editor.formula = "speed * 3";
  VirtualChannelChange edit = virtual_channel_submission(app.vchan_editor, *app.dataset);
  ASSERT_TRUE(edit);
  apply_channel_change(app, std::move(edit.channels), RefitRanges::FormulaWindows);

  const PlotCurve& c = app.windows[0].curves.at(0);
  EXPECT_NE(c.values_generation, shown);
  EXPECT_TRUE(curve_cache_stale(app.windows[0], *app.dataset));
  EXPECT_NEAR(highest_point(c, *app.dataset), 1.5 * plotted, 3.0);
  EXPECT_NEAR(c.value_max, 3.0 * 49.0, 3.0);
  const std::vector<double> after = compared(app, "f");
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i : {10u, 25u, 40u}) EXPECT_NEAR(after[i], 1.5 * before[i], 1e-9) << i;

  // Renamed: the curve follows the name.
  app.vchan_editor.name = "g";
  VirtualChannelChange rename = virtual_channel_submission(app.vchan_editor, *app.dataset);
  apply_channel_change(app, std::move(rename.channels));
  ASSERT_EQ(app.windows[0].curves.size(), 1u);
  EXPECT_EQ(app.dataset->channels[app.windows[0].curves[0].channel_index].name, "g");

  // Deleted: the curve goes with its channel.
  VirtualChannelChange gone = virtual_channel_deletion(app.vchan_editor, *app.dataset,
                                                       *exact_channel_index(*app.dataset, "g"));
  apply_channel_change(app, std::move(gone.channels));
  EXPECT_FALSE(find_exact_channel(*app.dataset, "g"));
  EXPECT_TRUE(app.windows[0].curves.empty());
}

// Each source changes the list before the shown channel "speed" or the values of a formula:
// the recording gets a new generation, "speed" keeps its curve, the shown values are made again.
TEST(ChannelChange, EverySourceRenewsTheGenerationAndBindsByName) {
  struct Case {
    const char* source;
    std::function<void(App&)> run;
    const char* expect;  // a channel the source leaves behind
  };
  const std::vector<Case> cases = {
      {"aliases",
       [](App& app) {
         app.aliases = {AliasConfig{"gps_speed", {AliasCandidate{"speed", 2.0, 0.0}}}};
         resolve_channel_aliases(app);
       },
       "gps_speed"},
      {"calibration",
       [](App& app) {
         app.windows[0].cal_edit_request = CalEditRequest{1, ChannelCal{10.0, 0.0, "x"}};
         apply_calibration_edits(app);
       },
       "twice"},
      {"elevation",
       [](App& app) {
         auto job = Job<ElevationResult>::make();
         app.elevation_job = std::move(job.job);
         std::move(job.sender)
             .send(ElevationResult{std::vector<double>(50, 3.0), "", std::nullopt});
         poll_elevation(app, nullptr);
       },
       "altitude"},
      {"gnss correction",
       [](App& app) {
         ChannelChange change;
         change.added.push_back(
             derived_channel("gps_rtk_lat", std::vector<double>(50, 45.0), std::nullopt, "deg"));
         apply_channel_change(app, std::move(change));
       },
       "gps_rtk_lat"},
      {"fusion",
       [](App& app) {
         app.elevation_values = std::vector<double>(50, 7.0);
         app.correction_channels = {
             {DerivedChannel{"gps_rtk_lng", std::vector<double>(50, 7.0), std::nullopt, ""}}};
         app.fusion = FusionConfig{};
         app.fusion_requested = true;
         run_fusion_step(app);
       },
       "gps_rtk_lng"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.source);
    App app;
    // "old" is a derived channel ahead of "speed": replacing or dropping it moves "speed".
    Dataset ds = test::small_recording({"raw", "speed"});
    ds.channels.insert(ds.channels.begin(),
                       derived_channel("altitude", std::vector<double>(50, 1.0), std::nullopt, ""));
    ds.channels.push_back(make_virtual_channel("twice", "raw * 2", ""));
    compute_virtual_channels(ds);
    test::reset_app(app, std::move(ds));
    app.windows.push_back(time_window(*app.dataset, {"speed", "twice"}));
    const std::uint64_t generation = app.dataset->generation;
    const std::uint64_t shown = app.windows[0].curves[1].values_generation;

    k.run(app);
    EXPECT_NE(app.dataset->generation, generation);
    EXPECT_TRUE(find_exact_channel(*app.dataset, k.expect));
    ASSERT_EQ(app.windows[0].curves.size(), 2u);
    EXPECT_EQ(app.dataset->channels[app.windows[0].curves[0].channel_index].name, "speed");
    EXPECT_EQ(app.dataset->channels[app.windows[0].curves[1].channel_index].name, "twice");
    EXPECT_NE(app.windows[0].curves[1].values_generation, shown);
  }
}

// A channel constant at 10 stays in view whatever fits the range again: a refit after a channel
// change (every fusion run refits every window), a shared automatic range over two areas and
// the shared limits the Y layout menu starts from all widen a flat range by the same rule.
TEST(ChannelChange, AConstantChannelStaysInViewAfterARefit) {
  App app;
  Dataset ds = test::small_recording({"flat"});
  std::fill(ds.channels[0].values.begin(), ds.channels[0].values.end(), 10.0);
  test::reset_app(app, std::move(ds));
  PlotWindow w = time_window(*app.dataset, {"flat"});
  w.y_layout = YLayout::shared_fixed(0.0, 1.0);
  w.curves[0].y_mode = CurveYMode::fixed(0.0, 1.0);
  app.windows.push_back(std::move(w));
  apply_channel_change(app, ChannelChange{}, RefitRanges::All);

  const PlotWindow& fitted = app.windows[0];
  EXPECT_EQ(fitted.y_layout.min, 9.5);
  EXPECT_EQ(fitted.y_layout.max, 10.5);
  EXPECT_EQ(fitted.curves[0].y_mode.min, 9.5);
  EXPECT_EQ(fitted.curves[0].y_mode.max, 10.5);
  EXPECT_EQ(shared_fixed_limits(fitted.curves), (ValueRange{9.5, 10.5}));

  PlotWindow two_areas = fitted;
  two_areas.y_layout = YLayout{};
  two_areas.y_layout.kind = YLayout::Kind::SharedAuto;
  two_areas.area_heights = {1.0f, 1.0f};
  for (const ValueRange& r : curve_y_ranges(two_areas, *app.dataset, 0.0, 4.9))
    EXPECT_EQ(r, (ValueRange{9.5, 10.5}));
}

// A formula edited to read its own channel: a channel its formula made has nothing to read and
// stays all NaN (the same at every recompute), and the form says why in red; a recorded channel
// that carries a formula reads its own values without a word.
TEST(ChannelChange, AFormulaReadingItsOwnFormulaMadeChannelSaysWhy) {
  test::English english;
  App app;
  test::reset_app(app, test::small_recording({"speed"}));
  auto submit = [&](const std::string& name, const std::string& formula) {
    app.vchan_editor.name = name;
    app.vchan_editor.formula = formula;
    VirtualChannelChange c = virtual_channel_submission(app.vchan_editor, *app.dataset);
    ASSERT_TRUE(c) << app.vchan_editor.message.value_or("");
    apply_channel_change(app, std::move(c.channels), RefitRanges::FormulaWindows);
  };
  submit("g", "speed * 2");
  EXPECT_FALSE(app.vchan_editor.message);
  submit("g", "g + 1");
  const Channel& g = *find_exact_channel(*app.dataset, "g");
  EXPECT_TRUE(
      std::all_of(g.values.begin(), g.values.end(), [](double v) { return std::isnan(v); }));
  ASSERT_TRUE(app.vchan_editor.message);
  EXPECT_NE(app.vchan_editor.message->find("its own channel"), std::string::npos);
  submit("g", "speed * 3");
  EXPECT_FALSE(app.vchan_editor.message);

  find_exact_channel(*app.dataset, "speed")->formula = "speed";
  apply_channel_change(app, ChannelChange{});
  copy_virtual_channel_for_edit(app.vchan_editor, *app.dataset,
                                *exact_channel_index(*app.dataset, "speed"));
  submit("speed", "speed + 1");
  EXPECT_FALSE(app.vchan_editor.message);
  EXPECT_EQ(find_exact_channel(*app.dataset, "speed")->values[4], 5.0);
}

}  // namespace
}  // namespace tv

// The virtual channels window and the function reference window driven through the frame.
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/compare_context.h"
#include "base/lang.h"
#include "compute/dsp.h"
#include "compute/vchan.h"
#include "compute/vchan_editor.h"
#include "frame_test_harness.h"
#include "instruments/cursor_readout.h"
#include "plot/time_plot_draw.h"
#include "support/scoped_env.h"
#include "ui/channel_panel.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::AppFrames;

constexpr const char* kWin = "###virtual_channels";
constexpr const char* kRef = "###function_reference";

std::vector<std::string> curve_channels(const Dataset& ds, const std::vector<PlotWindow>& ws) {
  std::vector<std::string> out;
  for (const PlotWindow& w : ws)
    for (const PlotCurve& c : w.curves)
      out.push_back(c.channel_index < ds.channels.size() ? ds.channels[c.channel_index].name : "?");
  return out;
}

class VchanWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("tv_vchan_{}", ::getpid());
    fs::create_directories(dir_);
    test::ScopedEnv::set("HOME", dir_.string());
    test::ScopedEnv::unset("USERPROFILE");
    UI_LANG = 0;
    Dataset ds;
    ds.source = "run.csv";
    for (int i = 0; i <= 10; ++i) ds.time.push_back(i);
    Channel speed;
    speed.name = "speed";
    speed.values.assign(ds.time.size(), 10.0);
    ds.channels.push_back(std::move(speed));
    app_.dataset = std::move(ds);
    app_.tabs.resize(2);
    app_.tabs[0].name = "Panneau 1";
    app_.tabs[1].name = "Panneau 2";
  }
  void TearDown() override {
    UI_LANG = 0;
    fs::remove_all(dir_);
  }
  // Fills the form and clicks the main button.
  bool submit(AppFrames& frames, const std::string& name, const std::string& formula,
              const std::string& button) {
    app_.vchan_editor.name = name;
    app_.vchan_editor.formula = formula;
    return frames.click_on(kWin, button);
  }
  fs::path dir_;
  test::ScopedEnv env_{"HOME", "USERPROFILE"};
  App app_;
};

TEST_F(VchanWindowTest, AddRenameAndDeleteFollowTheCurvesOfEveryTab) {
  AppFrames frames(app_);
  app_.vchan_editor.open = true;
  frames.run(2);
  EXPECT_TRUE(frames.drawn(kWin, "➕  Ajouter"));
  EXPECT_FALSE(frames.drawn(kWin, "Nouveau"));

  ASSERT_TRUE(submit(frames, "kmh", "speed * 3.6", "➕  Ajouter"));
  frames.run();
  Dataset& ds = *app_.dataset;
  ASSERT_EQ(ds.channels.size(), 2u);
  EXPECT_DOUBLE_EQ(ds.channels[1].values[0], 36.0);
  EXPECT_EQ(app_.vchan_editor.editing, "kmh");
  EXPECT_TRUE(frames.drawn(kWin, "Mettre à jour"));

  // The channel shown in the active tab and in the stored one.
  app_.windows.push_back(channel_time_window(ds, 1, app_.next_window_id++));
  app_.tabs[1].windows.push_back(channel_time_window(ds, 1, app_.next_window_id++));
  app_.tabs[1].windows.push_back(channel_time_window(ds, 0, app_.next_window_id++));
  frames.run();

  // Renaming keeps the curves, bound to the new name.
  ASSERT_TRUE(submit(frames, "kmh2", "speed * 2", "Mettre à jour"));
  frames.run();
  EXPECT_EQ(ds.channels[1].name, "kmh2");
  EXPECT_EQ(curve_channels(ds, app_.windows), (std::vector<std::string>{"kmh2"}));
  EXPECT_EQ(curve_channels(ds, app_.tabs[1].windows), (std::vector<std::string>{"kmh2", "speed"}));
  ASSERT_FALSE(app_.windows[0].curves.empty());

  // Deleting removes it from every tab's curves; the edited form empties.
  ASSERT_TRUE(frames.click_on(kWin, "kmh2/🗑"));
  frames.run();
  EXPECT_EQ(ds.channels.size(), 1u);
  EXPECT_FALSE(app_.vchan_editor.editing);
  EXPECT_TRUE(curve_channels(ds, app_.windows).empty());
  EXPECT_EQ(curve_channels(ds, app_.tabs[1].windows), (std::vector<std::string>{"speed"}));
  EXPECT_TRUE(frames.drawn(kWin, "➕  Ajouter"));
}

// A formula naming its own channel reads what the channel held before the formula first ran,
// so that recomputing (here: adding unrelated channels) never applies it again.
TEST_F(VchanWindowTest, AFormulaOnItsOwnChannelGivesTheSameValuesAtEveryRecompute) {
  Dataset& ds = *app_.dataset;
  ds.channels[0].formula = "speed + 1";  // a recorded channel converted in place
  compute_virtual_channels(ds);
  AppFrames frames(app_);
  app_.vchan_editor.open = true;
  frames.run(2);
  ASSERT_TRUE(submit(frames, "twice", "speed * 2", "➕  Ajouter"));
  frames.run();
  ASSERT_TRUE(submit(frames, "twice", "twice + 1", "Mettre à jour"));  // a created channel
  frames.run();
  for (const char* name : {"a", "b", "c"}) {
    SCOPED_TRACE(name);
    reset_virtual_channel_form(app_.vchan_editor);  // "New"
    ASSERT_TRUE(submit(frames, name, "1", "➕  Ajouter"));
    frames.run();
    ASSERT_EQ(ds.channels[0].name, "speed");
    EXPECT_DOUBLE_EQ(ds.channels[0].values[3], 11.0);
    ASSERT_EQ(ds.channels[1].name, "twice");
    EXPECT_TRUE(std::isnan(ds.channels[1].values[3])) << ds.channels[1].values[3];
  }
}

// The current recording ticked in the compare panel overlays a filtered formula channel; after
// the formula is edited (✏, Update) or its input calibrated, the time plot's trace and the
// display value read the new values, not those the compare store kept from before.
TEST_F(VchanWindowTest, CompareTracesFollowTheFormulaChannelsValues) {
  enum class Edit { Formula, InputCalibration, OwnCalibration };
  for (Edit edit : {Edit::Formula, Edit::InputCalibration, Edit::OwnCalibration}) {
    SCOPED_TRACE(static_cast<int>(edit));
    app_ = App{};
    SetUp();
    Dataset& ds = *app_.dataset;
    ds.time.clear();
    ds.channels[0].values.clear();
    for (int i = 0; i <= 600; ++i) {
      ds.time.push_back(i);
      ds.channels[0].values.push_back(100.0 + 50.0 * std::sin(i / 30.0));
    }
    AppFrames frames(app_);
    app_.vchan_editor.open = true;
    frames.run(2);
    ASSERT_TRUE(submit(frames, "f", "speed * 2", "➕  Ajouter"));
    frames.run();
    const std::size_t f = exact_channel_index(ds, "f").value();
    ds.channels[f].filter = Filter::moving_average(5000.0);
    app_.windows.push_back(channel_time_window(ds, f, app_.next_window_id++));
    PlotWindow value = channel_time_window(ds, f, app_.next_window_id++);
    value.kind = WindowKind::Value;
    app_.windows.push_back(std::move(value));
    app_.compare_mode = true;
    app_.compare_selections.push_back(CompareSelection{});  // the current recording, whole
    frames.run(2);
    // The windows made since cover the form: open it again, on top, as a user brings it back.
    app_.vchan_editor.open = false;
    frames.run();
    app_.vchan_editor.open = true;
    frames.run(2);

    switch (edit) {
      case Edit::Formula:
        copy_virtual_channel_for_edit(app_.vchan_editor, ds, f);  // ✏
        app_.vchan_editor.formula = "speed * 3";
        ASSERT_TRUE(frames.click_on(kWin, "Mettre à jour"));
        break;
      case Edit::InputCalibration:  // as the curve menu's calibration editor hands it over
        app_.windows[0].cal_edit_request = CalEditRequest{0, ChannelCal{3.0, -20.0, ""}};
        break;
      case Edit::OwnCalibration:
        app_.windows[0].cal_edit_request = CalEditRequest{f, ChannelCal{0.5, 7.0, ""}};
        break;
    }
    frames.run(2);

    const std::vector<CompareTrace> traces = prepare_plot_context(app_);
    ASSERT_EQ(traces.size(), 1u);
    const Channel& ch = ds.channels[f];
    const std::vector<double> want = shown_values(ch, ds.channel_time(ch)).value();
    int stale_trace = 0, stale_value = 0;
    for (int t = 0; t <= 600; t += 12) {
      if (std::fabs(compare_trace_value(traces[0], "f", t) - want[t]) > 1e-9) ++stale_trace;
      const auto values = readout_compare_values(app_.windows[1].curves[0], ds, traces, t);
      ASSERT_EQ(values.size(), 1u);
      if (std::fabs(values[0].value - want[t]) > 1e-9) ++stale_value;
    }
    EXPECT_EQ(stale_trace, 0);
    EXPECT_EQ(stale_value, 0);
    const double before = 2 * (100.0 + 50.0 * std::sin(10.0));
    EXPECT_GT(std::fabs(want[300] - before), 20.0);  // the edit changed what is shown
  }
}

TEST_F(VchanWindowTest, RefusalsShowTheirMessageAndTheWindowNeedsARecording) {
  AppFrames frames(app_);
  app_.vchan_editor.open = true;
  UI_LANG = 1;
  app_.lang = 1;
  frames.run(2);
  ASSERT_TRUE(submit(frames, "speed", "1", "➕  Add"));
  frames.run();
  EXPECT_EQ(app_.vchan_editor.message, "Name already in use : speed");
  EXPECT_EQ(app_.dataset->channels.size(), 1u);

  // The reference button opens the reference; the channel row menu's entry fills the form.
  ASSERT_TRUE(frames.click_on(kWin, "📖  Full function reference…"));
  frames.run();
  EXPECT_TRUE(app_.function_reference.open);

  app_.dataset.reset();
  frames.run(2);
  EXPECT_FALSE(frames.drawn(kWin, "➕  Add"));
  EXPECT_TRUE(app_.vchan_editor.open);
}

TEST_F(VchanWindowTest, ReferenceSearchAndClearButton) {
  AppFrames frames(app_);
  app_.dataset.reset();  // the reference needs no recording
  app_.function_reference.open = true;
  frames.run(2);
  EXPECT_FALSE(frames.drawn(kRef, "✖"));
  app_.function_reference.search = "fused_roll_rad";
  frames.run(2);
  ASSERT_TRUE(frames.click_on(kRef, "✖"));
  frames.run();
  EXPECT_EQ(app_.function_reference.search, "");
}

// The buttons stay under the pointer when a message comes, the window grows to its content,
// and the reference opens beside the window, inside the central area.
TEST_F(VchanWindowTest, ButtonsStayPutWindowFitsAndReferenceOpensBeside) {
  AppFrames frames(app_);
  app_.vchan_editor.open = true;
  UI_LANG = 1;
  app_.lang = 1;
  frames.run(3);
  const auto add = frames.rect(kWin, "➕  Add");
  ASSERT_TRUE(add);
  auto whole_content_shown = [&] {
    const ImGuiWindow* w = ImGui::FindWindowByName(kWin);
    return w && w->ScrollMax.y == 0.0f && w->DC.CursorMaxPos.y <= w->InnerRect.Max.y + 0.5f;
  };
  EXPECT_TRUE(whole_content_shown());
  // A refusal with a long message: the buttons stay where they were, the message keeps to one
  // line, and a second click at the same place lands on the button again.
  const std::string long_name(200, 'x');
  app_.dataset->channels[0].name = long_name;
  ASSERT_TRUE(submit(frames, long_name, "1", "➕  Add"));
  frames.run(2);
  ASSERT_TRUE(app_.vchan_editor.message);
  const auto add_after = frames.rect(kWin, "➕  Add");
  ASSERT_TRUE(add_after);
  EXPECT_FLOAT_EQ(add_after->Min.y, add->Min.y);
  EXPECT_TRUE(whole_content_shown());
  app_.vchan_editor.message.reset();
  app_.vchan_editor.name = "twice";
  frames.click(add->GetCenter());
  frames.run();
  EXPECT_TRUE(exact_channel_index(*app_.dataset, "twice").has_value());

  ASSERT_TRUE(frames.click_on(kWin, "📖  Full function reference…"));
  frames.run(2);
  const auto win = frames.window_rect(kWin), ref = frames.window_rect(kRef);
  ASSERT_TRUE(win && ref && app_.central_rect);
  const auto& c = *app_.central_rect;
  const ImRect central(c[0], c[1], c[2], c[3]);
  EXPECT_FALSE(win->Overlaps(*ref));
  EXPECT_TRUE(central.Contains(*ref));
  EXPECT_TRUE(central.Contains(*win));
}

}  // namespace
}  // namespace tv

// The fusion settings panel in the application's frame: a mode chosen in the panel runs the
// engine, the fused channels replace the earlier ones and the curves of every tab follow them;
// a long recording runs on a worker whose result comes in a later frame, or is dropped when the
// recording's time axis changed meanwhile.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/open_file.h"
#include "app/window_creators.h"
#include "frame_test_harness.h"
#include "support/fusion_fixture.h"
#include "support/scoped_env.h"
#include "ui/channel_panel_support.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::AppFrames;

std::vector<std::string> fused_names(const Dataset& ds) {
  std::vector<std::string> out;
  for (const Channel& c : ds.channels)
    if (c.name.rfind("fused_", 0) == 0) out.push_back(c.name);
  return out;
}

class FusionPanelFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("tv_fusion_panel_{}", ::getpid());
    fs::create_directories(dir_);
    test::ScopedEnv::set("HOME", dir_.string());
    test::ScopedEnv::unset("USERPROFILE");
    app_.lang = 1;
  }
  void TearDown() override {
    UI_LANG = 0;
    fs::remove_all(dir_);
  }
  // Chooses a mode in the panel's list.
  void choose_mode(AppFrames& frames, const std::string& label) {
    frames.run();
    ImGuiWindow* body = test::window_named_like("##fusion_body");
    ASSERT_TRUE(body);
    ASSERT_TRUE(frames.click_on(body->Name, "##fusion_mode"));
    frames.run();
    ImGuiWindow* list = test::window_named_like("##Combo_");
    ASSERT_TRUE(list);
    ASSERT_TRUE(frames.click_on(list->Name, label));
  }
  // Bounded in time, not in frames: under the sanitizers a run takes many more frames.
  void wait_for_job(AppFrames& frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (app_.fusion_job && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frames.run();
    }
    ASSERT_FALSE(app_.fusion_job);
  }
  // Every curve on a fused channel names `name` and was refreshed after `generation`.
  void expect_curves_on(const char* name, std::uint64_t generation) {
    const Dataset& ds = *app_.dataset;
    std::vector<const PlotCurve*> curves;
    for (const PlotWindow& w : app_.windows)
      for (const PlotCurve& c : w.curves) curves.push_back(&c);
    for (const Tab& t : app_.tabs)
      for (const PlotWindow& w : t.windows)
        for (const PlotCurve& c : w.curves) curves.push_back(&c);
    int on_name = 0;
    for (const PlotCurve* c : curves) {
      ASSERT_LT(c->channel_index, ds.channels.size());
      if (ds.channels[c->channel_index].name != name) continue;
      ++on_name;
      EXPECT_GT(c->values_generation, generation);
    }
    EXPECT_EQ(on_name, 2);  // one per tab
  }
  fs::path dir_;
  test::ScopedEnv env_{"HOME", "USERPROFILE"};
  App app_;
};

TEST_F(FusionPanelFrame, ModeChosenInThePanelRunsAndCurvesFollowOnEveryTab) {
  auto ds = test::example_lapping();
  if (!ds) GTEST_SKIP() << "examples/sample_lapping.csv missing";
  install_loaded_dataset(app_, std::move(*ds));
  AppFrames frames(app_);
  frames.run(2);
  EXPECT_FALSE(test::window_named_like("##fusion_body"));  // closed until the Tools entry
  app_.fusion_open = true;
  frames.run(2);
  EXPECT_TRUE(fused_names(*app_.dataset).empty());  // nothing runs before a request

  choose_mode(frames, "Orientation (IMU + GPS heading)");
  EXPECT_EQ(fused_names(*app_.dataset),
            (std::vector<std::string>{"fused_roll", "fused_pitch", "fused_yaw"}));

  // Curves on a fused channel in the active tab and in another tab.
  const std::string_view names[] = {"gps_speed_kmh", "fused_yaw"};
  add_instrument_window(app_, WindowKind::Time, "T");
  app_.windows.back().curves = curves_for_channels(*app_.dataset, names);
  Tab other;
  other.name = "Other";
  other.windows.push_back(app_.windows.back());
  app_.tabs.push_back(std::move(other));
  std::uint64_t generation = app_.windows.back().curves.back().values_generation;

  choose_mode(frames, "Mono-antenna (RTS, sideslip β)");
  EXPECT_EQ(fused_names(*app_.dataset).size(), 14u);
  expect_curves_on("fused_yaw", generation);

  // A long recording: the run goes to a worker and its result comes in a later frame.
  app_.fusion_worker_samples = 1000;
  generation = app_.windows.back().curves.back().values_generation;
  choose_mode(frames, "Orientation (IMU + GPS heading)");
  EXPECT_TRUE(app_.fusion_job);
  EXPECT_EQ(fused_names(*app_.dataset).size(), 14u);  // still the earlier run
  wait_for_job(frames);
  EXPECT_EQ(fused_names(*app_.dataset).size(), 3u);
  expect_curves_on("fused_yaw", generation);

  // A run whose recording changed under it is dropped.
  app_.fusion->mode = FusionMode::MonoAntenna;
  frames.run();
  ASSERT_TRUE(
      frames.click_on(test::window_named_like("##fusion_body")->Name, "⟳  Recompute fusion"));
  ASSERT_TRUE(app_.fusion_job);
  for (double& t : app_.dataset->time) t += 0.5;
  wait_for_job(frames);
  EXPECT_EQ(fused_names(*app_.dataset).size(), 3u);
}

}  // namespace
}  // namespace tv

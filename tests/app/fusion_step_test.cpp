// What a fusion run has to tell reaches the application, from a run in the frame and from a
// run on a worker, and is replaced by the next run's.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <imgui.h>

#include "app/app.h"
#include "app/open_file.h"
#include "app/requests.h"
#include "app/startup.h"
#include "base/lang.h"
#include "support/scenario_drive.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;

namespace tv {
namespace {

class FusionStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tv_fusion_step_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ::unsetenv("USERPROFILE");
    ::setenv("HOME", dir_.c_str(), 1);
    app = new_app(std::nullopt, CreationContext{});
  }
  void TearDown() override {
    app.reset();
    fs::remove_all(dir_);
  }
  // Runs the fusion step, then polls a worker run until it is installed.
  void run_fusion() {
    app->fusion_requested = true;
    run_fusion_step(*app);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (app->fusion_job && std::chrono::steady_clock::now() < end) {
      poll_fusion_job(*app, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  struct ToolkitContext {
    ToolkitContext() : ctx(ImGui::CreateContext()) {}
    ~ToolkitContext() { ImGui::DestroyContext(ctx); }
    ImGuiContext* ctx;
  } gui_;
  test::ScopedEnv env_{"USERPROFILE", "HOME"};
  fs::path dir_;
  std::unique_ptr<App> app;
};

TEST_F(FusionStepTest, ADivergingRunIsNotedInTheFrameAndOnTheWorker) {
  testing::DriveProfile p;
  p.duration = 40;
  p.speed = [](double t) { return 12.0 + testing::accel_segment(t, 10, 14, 4.0); };
  install_loaded_dataset(*app, testing::make_profile_drive(p).ds);
  ASSERT_TRUE(app->fusion);
  for (std::size_t worker_from : {std::size_t{1} << 30, std::size_t{0}}) {
    app->fusion_worker_samples = worker_from;
    // The fixes weigh nothing: the IMU alone drifts away from them.
    app->fusion->gnss_horiz_std = app->fusion->gnss_vert_std = 1e5;
    app->fusion->gnss_vel_std = 0;
    run_fusion();
    ASSERT_EQ(app->fusion_notes.size(), 1u) << worker_from;
    EXPECT_EQ(app->fusion_notes[0].kind, FusionNote::Kind::Diverged);
    EXPECT_EQ(app->fusion_notes[0].mode, FusionMode::Navigation);
    // Weighed again, the next run follows them and its silence replaces the note.
    app->fusion->gnss_horiz_std = 3;
    app->fusion->gnss_vert_std = 5;
    app->fusion->gnss_vel_std = 0.3;
    run_fusion();
    EXPECT_TRUE(app->fusion_notes.empty()) << worker_from;
  }
}

// "Orientation + magnetometer" on a recording without a magnetometer runs on the GPS course and
// says so, in the frame and on the worker; a recording without a gyroscope computes nothing, says
// so, and takes the earlier fused channels away.
TEST_F(FusionStepTest, AModeThatLacksItsInputsSaysSoInTheFrameAndOnTheWorker) {
  testing::DriveProfile p;
  p.duration = 30;
  p.speed = [](double) { return 15.0; };
  Dataset ds = testing::make_profile_drive(p).ds;
  install_loaded_dataset(*app, ds);
  ASSERT_TRUE(app->fusion);
  for (std::size_t worker_from : {std::size_t{1} << 30, std::size_t{0}}) {
    app->fusion_worker_samples = worker_from;
    app->fusion->mode = FusionMode::OrientationMag;
    run_fusion();
    ASSERT_EQ(app->fusion_notes.size(), 1u) << worker_from;
    EXPECT_EQ(app->fusion_notes[0].kind, FusionNote::Kind::FellBack);
    EXPECT_TRUE(find_exact_channel(*app->dataset, "fused_roll")) << worker_from;
    app->fusion->wy.channel = "no such channel";
    run_fusion();
    ASSERT_EQ(app->fusion_notes.size(), 1u) << worker_from;
    EXPECT_EQ(app->fusion_notes[0].kind, FusionNote::Kind::Refused);
    EXPECT_EQ(app->fusion_notes[0].missing, kGyroscopeInput);
    EXPECT_FALSE(find_exact_channel(*app->dataset, "fused_roll")) << worker_from;
    app->fusion->wy.channel = "gyr_y";
  }
}

}  // namespace
}  // namespace tv

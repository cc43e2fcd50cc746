// Frames the window loop draws while nothing changes: the program's frame in a real window, with
// a time window, a numeric table, the 3D view and the render window (a few splats) open. The
// pointer comes to rest over each view in turn, then no input arrives for a while: no frame may
// be drawn then. A running replay, on the contrary, keeps drawing.
#include <SDL.h>
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/open_file.h"
#include "app/startup.h"
#include "app/window_creators.h"
#include "base/http_fake.h"
#include "base/lang.h"
#include "geo/render_view.h"
#include "shell/frame.h"
#include "shell/window_host.h"
#include "support/dataset_fixture.h"
#include "support/scoped_env.h"
#include "support/test_window.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A minute at 50 Hz on a circle 200 m across, with the channels the 3D views read.
Dataset circuit() {
  Dataset ds;
  std::vector<double> lat, lng, speed, course, acc;
  for (int i = 0; i < 3000; ++i) {
    const double t = i / 50.0, a = t * 2 * M_PI / 30;
    ds.time.push_back(t);
    lat.push_back(45.0 + 100 * std::sin(a) / 111320.0);
    lng.push_back(6.0 + 100 * std::cos(a) / (111320.0 * std::cos(45.0 * M_PI / 180)));
    speed.push_back(75 + std::sin(t));
    course.push_back(std::fmod(360 - a * 180 / M_PI + 360 * 10, 360));
    acc.push_back(std::sin(t * 3));
  }
  ds.channels.push_back(test::make_channel("gps_lat", lat));
  ds.channels.push_back(test::make_channel("gps_lng", lng));
  ds.channels.push_back(test::make_channel("gps_speed_kmh", speed));
  ds.channels.push_back(test::make_channel("gps_course", course));
  ds.channels.push_back(test::make_channel("acc_x", acc));
  return ds;
}

std::shared_ptr<SplatCloud> few_splats() {
  auto c = std::make_shared<SplatCloud>();
  for (int i = 0; i < 200; ++i) {
    c->positions.push_back({static_cast<float>(i % 20) * 2 - 20, static_cast<float>(i / 20) * 2 - 10, 0});
    c->covariances.push_back({0.5f, 0, 0, 0.5f, 0, 0.05f});
    c->colours.push_back({120, 130, 120, 255});
  }
  c->total = c->size();
  return c;
}

// One stretch: the pointer moved to the middle of a view, then left alone.
struct Stretch {
  std::string window;  // the end of the view's toolkit name
  bool replay = false;  // the render window replays during the stretch
  int frames = 0;       // drawn after the pointer's arrival has settled
};

// The frames the pointer's arrival asks for: over a time plot it moves the cursor, and the render
// window's car eases to its new place.
constexpr auto kSettle = std::chrono::milliseconds(3000);
constexpr auto kRest = std::chrono::milliseconds(900);

class Client final : public FrameClient {
 public:
  Client(std::vector<Stretch>& stretches, WindowLoop& loop) : stretches_(stretches) {
    app_ = new_app(std::nullopt, CreationContext{ImGui::GetCurrentContext(), &loop});
    app_->lang = 1;
    install_loaded_dataset(*app_, circuit());
    auto http = std::make_shared<FakeHttpClient>();
    http->set_responder([](const std::string&) { return FakeHttpClient::transport_failure("offline"); });
    app_->http = http;
    const Dataset& ds = *app_->dataset;
    add_kind_window(*app_, WindowKind::Time);
    add_dropped_channel(app_->windows.back(), ds, *find_channel(ds, "gps_speed_kmh"));
    add_kind_window(*app_, WindowKind::Table);
    add_dropped_channel(app_->windows.back(), ds, *find_channel(ds, "acc_x"));
    app_->scene_view.open = true;
    // The relief's elevation service retries after a pause: its late landing is a frame of its
    // own, not one of a view at rest.
    app_->scene_view.relief = false;
    app_->render_view.open = true;
    apply_splats(app_->render_view, few_splats());
  }

  void update_frame(WindowLoop& loop) override {
    const auto now = Clock::now();
    ++frame_;
    if (frame_ == 1) test::quit_loop_after(60000);
    if (at_ < stretches_.size()) {
      Stretch& s = stretches_[at_];
      // The layout, the jobs and the eased car of the render window have settled.
      if (frame_ > 30 && now - opened_ > std::chrono::seconds(4) && !started_) {
        started_ = true;
        begin_ = now;
        app_->render_view.playing = s.replay;
        focus_and_point(loop, s.window);
        // Wakes the loop once the stretch is over.
        SDL_AddTimer(static_cast<Uint32>((kSettle + kRest).count() + 50), &wake, nullptr);
      } else if (started_ && now >= begin_ + kSettle + kRest) {
        app_->render_view.playing = false;
        started_ = false;
        frame_ = 0;
        ++at_;
      } else if (started_ && now >= begin_ + kSettle) {
        ++s.frames;
      }
    }
    tv::update_frame(*app_, &loop);
    if (at_ >= stretches_.size()) loop.request_close();
    if (!started_) loop.request_repaint();
  }

 private:
  static Uint32 wake(Uint32, void*) {
    SDL_Event ev{};
    ev.type = SDL_USEREVENT;
    SDL_PushEvent(&ev);
    return 0;
  }

  // Brings the view to the front and moves the pointer to its middle, as a motion event would.
  void focus_and_point(WindowLoop& loop, const std::string& suffix) {
    for (ImGuiWindow* w : GImGui->Windows) {
      const std::string name = w->Name;
      if (!w->WasActive || (w->Flags & ImGuiWindowFlags_ChildWindow) || name.size() < suffix.size() ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      ImGui::FocusWindow(w);
      const ImVec2 c = w->InnerRect.GetCenter();
      SDL_Event ev{};
      ev.type = SDL_MOUSEMOTION;
      ev.motion.windowID = SDL_GetWindowID(loop.sdl_window());
      ev.motion.x = static_cast<int>(c.x);
      ev.motion.y = static_cast<int>(c.y);
      SDL_PushEvent(&ev);
      found_.push_back(suffix);
      return;
    }
    ADD_FAILURE() << "no window " << suffix;
  }

  std::vector<Stretch>& stretches_;
  std::unique_ptr<App> app_;
  std::size_t at_ = 0;
  long frame_ = 0;
  bool started_ = false;
  Clock::time_point begin_, opened_ = Clock::now();
  std::vector<std::string> found_;
};

TEST(IdleFrames, NoFrameWhileThePointerRestsOverAViewAndFramesWhileAReplayRuns) {
  test::ScopedEnv env{"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
  const fs::path home = fs::temp_directory_path() / ("tv_idle_frames_" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  UI_LANG = 1;
  test::TestWindow window("Telvarin idle", 1100, 760);
  std::vector<Stretch> stretches{{"###plot_window0"}, {"###plot_window1"}, {"###scene3d"},
                                 {"###render_window"}, {"###render_window", true}};
  WindowLoop loop;
  auto r = loop.run(window.options,
                    [&](WindowLoop& l) -> std::unique_ptr<FrameClient> { return std::make_unique<Client>(stretches, l); });
  UI_LANG = 0;
  fs::remove_all(home);
  if (!r) GTEST_SKIP() << "no window here: " << r.error();
  for (std::size_t i = 0; i + 1 < stretches.size(); ++i)
    EXPECT_EQ(stretches[i].frames, 0) << stretches[i].window;
  // A count, not a rate: under the sanitizers on a loaded machine a replay frame can take
  // nearly 200 ms of the stretch's 900.
  EXPECT_GT(stretches.back().frames, 1) << "a running replay draws";
}

}  // namespace
}  // namespace tv

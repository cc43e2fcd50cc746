// A frame where only the cursor moved paints again only what changed: the program's frame in a
// real window with one time window. Moving the cursor repaints a thin part of the window (its
// curves, grid and picture are kept from the frame before), the screen is the same as when the
// frame is painted whole, and a new time range repaints the plot. The 3D view, whose whole
// picture follows the car, paints its background as a clear in a frame where the car moved: the
// same screen again. The render window whose camera does not follow the car keeps its splats'
// picture: what reads the cursor is painted again, not the view.
#include <SDL.h>
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/open_file.h"
#include "app/startup.h"
#include "app/window_creators.h"
#include "base/http_fake.h"
#include "geo/render_view.h"
#include "geo/splat.h"
#include "geo/ui/splat_draw_gpu.h"
#include "geo/ui/splat_gpu.h"
#include "platform/frame_damage.h"
#include "platform/pixel_picture.h"
#include "shell/frame.h"
#include "shell/window_host.h"
#include "support/dataset_fixture.h"
#include "support/test_window.h"

namespace tv {
namespace {

using Clock = std::chrono::steady_clock;

Dataset two_minutes() {
  Dataset ds;
  std::vector<double> speed;
  for (int i = 0; i < 12000; ++i) {
    ds.time.push_back(i / 100.0);
    speed.push_back(80 + 30 * std::sin(i / 700.0) + 3 * std::sin(i / 9.0));
  }
  ds.channels.push_back(test::make_channel("gps_speed_kmh", speed));
  return ds;
}

// A car going round a circle some 300 m across every 90 s, for two minutes at 100 Hz.
Dataset circuit() {
  Dataset ds;
  std::vector<double> lat, lng;
  for (int i = 0; i < 12000; ++i) {
    const double t = i / 100.0, a = t * (6.283185307179586 / 90.0);
    ds.time.push_back(t);
    lat.push_back(45.0 + 0.0014 * std::sin(a));
    lng.push_back(7.0 + 0.002 * std::cos(a));
  }
  ds.channels.push_back(test::make_channel("gps_lat", lat));
  ds.channels.push_back(test::make_channel("gps_lng", lng));
  return ds;
}

// Splats scattered over a 100 m square some metres deep.
std::shared_ptr<SplatCloud> scattered_splats(std::size_t n) {
  auto c = std::make_shared<SplatCloud>();
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-50, 50);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t i = 0; i < n; ++i) {
    c->positions.push_back({pos(rng), pos(rng), pos(rng) * 0.1f});
    c->covariances.push_back({0.3f, 0, 0, 0.3f, 0, 0.1f});
    c->colours.push_back({static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng)),
                          static_cast<std::uint8_t>(byte(rng)), 220});
  }
  c->total = n;
  return c;
}

std::uint64_t splat_images(const App& app) {
  const auto& r = app.render_view.sv.splat_renderer;
  if (!r) return 0;
  std::lock_guard lock(r->m);
  return r->gpu.images_drawn;
}

long long area_of(const FrameDamageResult& d) {
  long long a = 0;
  for (const DamageRect& r : d.rects) a += r.area();
  return a;
}

struct Seen {
  std::optional<FrameDamageResult> cursor, range;
  Screenshot partial, whole;
  ImRect window;
  bool done = false;
  // The 3D view's frames painted with their background cleared: once settled, then with the
  // frame where only the cursor moved, then with the same state painted whole.
  std::uint64_t cleared_settled = 0, cleared_moved = 0, cleared_still = 0;
  // The render window's splat pictures made once settled and after the cursor moved; whether
  // they were drawn on the GPU.
  std::uint64_t images_settled = 0, images_moved = 0;
  bool splats_on_gpu = false;
};

enum class Mode { Plot, Scene, Render };

class Client final : public FrameClient {
 public:
  // A time window with one curve, the 3D view alone or the render window alone.
  Client(Seen& seen, WindowLoop& loop, Mode mode) : seen_(seen), mode_(mode) {
    app_ = new_app(std::nullopt, CreationContext{ImGui::GetCurrentContext(), &loop});
    install_loaded_dataset(*app_, mode == Mode::Scene ? circuit() : two_minutes());
    const Dataset& ds = *app_->dataset;
    if (mode == Mode::Render) {
      app_->render_view.open = true;
      app_->render_view.follow = false;
      apply_splats(app_->render_view, scattered_splats(20000));
    } else if (mode == Mode::Scene) {
      auto http = std::make_shared<FakeHttpClient>();  // its map data: never the network
      http->set_responder(
          [](const std::string&) { return FakeHttpClient::transport_failure("test"); });
      app_->http = http;
      app_->scene_view.open = true;
    } else {
      add_kind_window(*app_, WindowKind::Time);
      add_dropped_channel(app_->windows.back(), ds, *find_channel(ds, "gps_speed_kmh"));
    }
    app_->cursor = 30.0;
  }

  void update_frame(WindowLoop& loop) override {
    ++frame_;
    if (frame_ == 1) test::quit_loop_after(60000);
    switch (step_) {
      case 0:  // the layout and the pictures settle
        if (frame_ > 30 && Clock::now() - opened_ > std::chrono::milliseconds(1500) &&
            pictures_in_progress() == 0 &&
            (mode_ != Mode::Render || splat_picture_at_rest(app_->render_view.sv)))
          step_ = 1;
        break;
      case 1:  // only the cursor moves; the picture of this frame is kept
        seen_.cleared_settled = app_->scene_view.cleared_frames;
        seen_.images_settled = splat_images(*app_);
        seen_.splats_on_gpu = app_->render_view.sv.splat_renderer != nullptr &&
                              app_->render_view.sv.cpu_reason.kind == SplatCpuReason::Kind::None;
        app_->cursor = 31.0;
        loop.request_screenshot();
        step_ = 2;
        break;
      case 2: {  // the same state painted whole
        seen_.cursor = loop.last_damage();
        seen_.cleared_moved = app_->scene_view.cleared_frames;
        seen_.images_moved = splat_images(*app_);
        if (auto shots = loop.collect_screenshots(); !shots.empty()) seen_.partial = shots.front();
        loop.request_whole_frame();
        loop.request_screenshot();
        step_ = 3;
        break;
      }
      case 3:
        if (auto shots = loop.collect_screenshots(); !shots.empty()) seen_.whole = shots.front();
        seen_.cleared_still = app_->scene_view.cleared_frames;
        step_ = mode_ == Mode::Plot ? 4 : 6;
        break;
      case 4:  // a frame at rest, then a new time range
        step_ = 5;
        break;
      case 5:
        app_->windows.front().pending_x_view = XRange{20.0, 50.0};
        step_ = 6;
        break;
      case 6:
        if (mode_ == Mode::Plot) {
          seen_.range = loop.last_damage();
          if (const ImGuiWindow* w = ImGui::FindWindowByName(
                  ("###plot_window" + std::to_string(app_->windows.front().id)).c_str()))
            seen_.window = w->Rect();
        }
        if (mode_ == Mode::Render)
          for (const ImGuiWindow* w : GImGui->Windows)
            if (std::string(w->Name).find("###render_window") != std::string::npos &&
                !(w->Flags & ImGuiWindowFlags_ChildWindow))
              seen_.window = w->Rect();
        seen_.done = true;
        loop.request_close();
        break;
    }
    tv::update_frame(*app_, &loop);
    loop.request_repaint();
  }

 private:
  Seen& seen_;
  Mode mode_ = Mode::Plot;
  std::unique_ptr<App> app_;
  int step_ = 0;
  long frame_ = 0;
  Clock::time_point opened_ = Clock::now();
};

// Runs the client in a real window; false when there is no window here.
bool run_client(Seen& seen, Mode mode, std::string& why) {
  test::TestWindow window("Telvarin partial redraw", 900, 600);
  WindowLoop loop;
  auto r = loop.run(window.options, [&](WindowLoop& l) -> std::unique_ptr<FrameClient> {
    return std::make_unique<Client>(seen, l, mode);
  });
  if (!r) why = r.error();
  return r.has_value();
}

// Painted in part, the screen is the one painted whole, pixel for pixel.
void expect_same_screen(const Seen& seen) {
  ASSERT_GT(seen.partial.width, 0);
  ASSERT_EQ(seen.partial.width, seen.whole.width);
  ASSERT_EQ(seen.partial.height, seen.whole.height);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < seen.partial.rgba.size(); ++i)
    if (seen.partial.rgba[i] != seen.whole.rgba[i]) {
      if (differ < 4)
        ADD_FAILURE() << "pixel " << (i / 4) % seen.partial.width << "," << (i / 4) / seen.partial.width
                      << " channel " << i % 4 << ": " << int(seen.partial.rgba[i]) << " vs "
                      << int(seen.whole.rgba[i]);
      ++differ;
    }
  EXPECT_EQ(differ, 0u);
}

TEST(PartialRedraw, OnlyTheCursorMovingRepaintsAThinPartAndTheSameScreen) {
  Seen seen;
  std::string why;
  if (!run_client(seen, Mode::Plot, why)) GTEST_SKIP() << "no window here: " << why;
  ASSERT_TRUE(seen.done);
  ASSERT_TRUE(seen.cursor && seen.range);
  const double window_area = seen.window.GetWidth() * seen.window.GetHeight();
  ASSERT_GT(window_area, 100000.0);
  // The cursor's old and new lines and what reads the cursor: a small share of the window
  // (its curves drawn again would be most of it; the read-outs repaint their rows whole).
  EXPECT_FALSE(seen.cursor->full);
  EXPECT_GT(area_of(*seen.cursor), 0);
  std::string rects;
  for (const DamageRect& d : seen.cursor->rects)
    rects += " [" + std::to_string(d.x0) + "," + std::to_string(d.y0) + " " + std::to_string(d.x1) +
             "," + std::to_string(d.y1) + "]";
  EXPECT_LT(static_cast<double>(area_of(*seen.cursor)), 0.5 * window_area) << rects;
  expect_same_screen(seen);
  // A new range draws the curves again: most of the window.
  EXPECT_TRUE(seen.range->full || static_cast<double>(area_of(*seen.range)) > 0.5 * window_area)
      << area_of(*seen.range) << " of " << window_area;
}

// The car moved: the 3D view's background is a clear in that frame, a plain fill in the frame
// where nothing moved, and the screen is the same both ways.
TEST(PartialRedraw, TheMovedThreeDViewClearsItsBackgroundAndShowsTheSameScreen) {
  Seen seen;
  std::string why;
  if (!run_client(seen, Mode::Scene, why)) GTEST_SKIP() << "no window here: " << why;
  ASSERT_TRUE(seen.done);
  EXPECT_EQ(seen.cleared_moved, seen.cleared_settled + 1);
  EXPECT_EQ(seen.cleared_still, seen.cleared_moved);
  expect_same_screen(seen);
}

// The render window's camera stays put while the cursor moves: the splats' picture is neither
// made nor painted again, only the time row above it, and the screen is the one painted whole.
TEST(PartialRedraw, TheRenderWindowKeepsItsSplatsPictureWhenOnlyTheCursorMoves) {
  Seen seen;
  std::string why;
  if (!run_client(seen, Mode::Render, why)) GTEST_SKIP() << "no window here: " << why;
  ASSERT_TRUE(seen.done);
  if (!seen.splats_on_gpu) GTEST_SKIP() << "the splats are drawn on the processor here";
  EXPECT_GT(seen.images_settled, 0u);
  EXPECT_EQ(seen.images_moved, seen.images_settled);
  ASSERT_TRUE(seen.cursor);
  EXPECT_FALSE(seen.cursor->full);
  const double window_area = seen.window.GetWidth() * seen.window.GetHeight();
  ASSERT_GT(window_area, 50000.0);
  EXPECT_LT(static_cast<double>(area_of(*seen.cursor)), 0.4 * window_area);
  expect_same_screen(seen);
}

}  // namespace
}  // namespace tv

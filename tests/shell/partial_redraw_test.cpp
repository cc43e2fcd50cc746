// A frame where only the cursor moved paints again only what changed: the program's frame in a
// real window with one time window. Moving the cursor repaints a thin part of the window (its
// curves, grid and picture are kept from the frame before), the screen is the same as when the
// frame is painted whole, and a new time range repaints the plot. The 3D view, whose whole
// picture follows the car, paints its background as a clear in a frame where the car moved: the
// same screen again.
#include <SDL.h>
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/open_file.h"
#include "app/startup.h"
#include "app/window_creators.h"
#include "base/http_fake.h"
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
};

class Client final : public FrameClient {
 public:
  // A time window with one curve, or the 3D view alone.
  Client(Seen& seen, WindowLoop& loop, bool scene) : seen_(seen), scene_(scene) {
    app_ = new_app(std::nullopt, CreationContext{ImGui::GetCurrentContext(), &loop});
    install_loaded_dataset(*app_, scene ? circuit() : two_minutes());
    const Dataset& ds = *app_->dataset;
    if (scene) {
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
            pictures_in_progress() == 0)
          step_ = 1;
        break;
      case 1:  // only the cursor moves; the picture of this frame is kept
        seen_.cleared_settled = app_->scene_view.cleared_frames;
        app_->cursor = 31.0;
        loop.request_screenshot();
        step_ = 2;
        break;
      case 2: {  // the same state painted whole
        seen_.cursor = loop.last_damage();
        seen_.cleared_moved = app_->scene_view.cleared_frames;
        if (auto shots = loop.collect_screenshots(); !shots.empty()) seen_.partial = shots.front();
        loop.request_whole_frame();
        loop.request_screenshot();
        step_ = 3;
        break;
      }
      case 3:
        if (auto shots = loop.collect_screenshots(); !shots.empty()) seen_.whole = shots.front();
        seen_.cleared_still = app_->scene_view.cleared_frames;
        step_ = scene_ ? 6 : 4;
        break;
      case 4:  // a frame at rest, then a new time range
        step_ = 5;
        break;
      case 5:
        app_->windows.front().pending_x_view = XRange{20.0, 50.0};
        step_ = 6;
        break;
      case 6:
        if (!scene_) {
          seen_.range = loop.last_damage();
          if (const ImGuiWindow* w = ImGui::FindWindowByName(
                  ("###plot_window" + std::to_string(app_->windows.front().id)).c_str()))
            seen_.window = w->Rect();
        }
        seen_.done = true;
        loop.request_close();
        break;
    }
    tv::update_frame(*app_, &loop);
    loop.request_repaint();
  }

 private:
  Seen& seen_;
  bool scene_ = false;
  std::unique_ptr<App> app_;
  int step_ = 0;
  long frame_ = 0;
  Clock::time_point opened_ = Clock::now();
};

// Runs the client in a real window; false when there is no window here.
bool run_client(Seen& seen, bool scene, std::string& why) {
  test::TestWindow window("Telvarin partial redraw", 900, 600);
  WindowLoop loop;
  auto r = loop.run(window.options, [&](WindowLoop& l) -> std::unique_ptr<FrameClient> {
    return std::make_unique<Client>(seen, l, scene);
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
  if (!run_client(seen, false, why)) GTEST_SKIP() << "no window here: " << why;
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
  if (!run_client(seen, true, why)) GTEST_SKIP() << "no window here: " << why;
  ASSERT_TRUE(seen.done);
  EXPECT_EQ(seen.cleared_moved, seen.cleared_settled + 1);
  EXPECT_EQ(seen.cleared_still, seen.cleared_moved);
  expect_same_screen(seen);
}

}  // namespace
}  // namespace tv

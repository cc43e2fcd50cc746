// The 3D render window in a real window (Mesa's software GL here): a generated ground plane of
// splats under the sample recording's track, and the real OBJ mesh placed on the track, with the
// car replayed at the cursor. A few pixels of the read-back picture are checked; with
// TV_RENDER_PNG_DIR set the pictures are saved there (render_splats.png, render_obj.png).
#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <imgui.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/lang.h"
#include "data/csv.h"
#include "geo/ui/render_window.h"
#include "geo/ui/splat_draw_gpu.h"
#include "geo/ui/splat_gpu.h"
#include "platform/occlusion.h"
#include "platform/window_loop.h"
#include "support/draw_readback.h"
#include "support/realdata.h"
#include "support/test_window.h"

namespace tv {
namespace {

constexpr int kW = 900, kH = 640;

// Splats every 2 m over the track's extent and 40 m around it, on the ground (Z up), in two
// greys like a chequered tarmac.
std::shared_ptr<SplatCloud> ground_cloud(const RenderView& rv) {
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (const Vec3& p : rv.track_xyz) {
    x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
    y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
  }
  auto c = std::make_shared<SplatCloud>();
  c->path =
      std::filesystem::temp_directory_path() / "tv_render_ground.ply";  // no .georef.json there
  for (double x = x0 - 40; x <= x1 + 40; x += 2)
    for (double y = y0 - 40; y <= y1 + 40; y += 2) {
      c->positions.push_back({static_cast<float>(x), static_cast<float>(y), 0});
      c->covariances.push_back({1.2f, 0, 0, 1.2f, 0, 0.01f});
      const bool dark =
          (static_cast<int>(std::floor(x / 20)) + static_cast<int>(std::floor(y / 20))) % 2;
      const std::uint8_t g = dark ? 70 : 110;
      c->colours.push_back({g, static_cast<std::uint8_t>(g + 10), g, 255});
    }
  c->total = c->size();
  return c;
}

struct Outcome {
  bool gpu = false;
  std::vector<std::uint8_t> rgba;  // rows from the bottom (GL)
  int w = 0, h = 0;
  std::string error;
  bool preparing_seen = false, preparing_at_end = false;  // "Preparing…" in the view
  bool settled = false;  // the window asked for no more frames when the picture was read
  bool splats_at_rest = false;    // and the splats had their final picture (splat_picture_at_rest)
  std::uint64_t quick_images = 0;  // the GPU's splat pictures drawn as a moving camera's points
};

class Client final : public FrameClient {
 public:
  Client(Outcome& out, Dataset ds, bool mesh, bool hud)
      : out_(out), ds_(std::move(ds)), mesh_(mesh) {
    rv_.open = true;
    rv_.hud = hud;
    rv_.follow = false;
    cursor_ = 40.0;
  }
  void update_frame(WindowLoop& loop) override {
    if (frame_ == 0) {
      SDL_AddTimer(300000, &test::quit_window_loop, nullptr);
      started_ = std::chrono::steady_clock::now();
    }
    UI_LANG = 1;
    rv_.shell = render_shell_of(&loop);
    // A view still changing asks for another frame: the picture is read in a frame that asked
    // for none.
    repaint_asked_ = false;
    rv_.shell.repaint_after = [this, &loop](int ms) {
      repaint_asked_ = true;
      loop.request_repaint_after(ms);
    };
    out_.gpu = rv_.shell.gpu != nullptr;
    // The model goes where the track is, once the track is whole (it takes a few frames).
    if (!placed_ && frame_ >= 1 && !rv_.smooth_xyz.empty()) {
      place_model();
      placed_ = true;
      placed_frame_ = frame_;
    }
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize, ImGuiCond_Always);
    show_render_window(rv_, ds_, cursor_, {0, 0, float(kW), float(kH)});
    ++frame_;
  }
  void after_render(WindowLoop& loop) override {
    SDL_Event ev{};
    ev.type = SDL_USEREVENT;
    SDL_PushEvent(&ev);
    bool preparing = false;
    for (const std::string& t : test::painted_texts(ImGui::GetDrawData()))
      preparing |= t == "Preparing…";
    out_.preparing_seen |= preparing;
    out_.preparing_at_end = preparing;
    // The picture is read once the view is at rest: its workers (the splats' packing and
    // depth order) done, their upload ended ("Preparing…" gone) and nothing in it moving (the
    // car easing to its place, a picture drawn quickly as points), so that it asked for no
    // further frame.
    const bool settled = placed_ && frame_ > placed_frame_ && !repaint_asked_ && !rv_.mesh_rx &&
                         !rv_.splat_rx && !rv_.sv.order_rx && !preparing;
    // Workers are late on a loaded machine or under the sanitizers: the wait is bounded in
    // time, not in frames, and a picture read before they finished is said so.
    out_.settled = settled;
    if (!settled && std::chrono::steady_clock::now() - started_ < std::chrono::seconds(240)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return;
    }
    out_.splats_at_rest = !rv_.sv.splats || splat_picture_at_rest(rv_.sv);
    if (rv_.sv.splat_renderer) {
      std::lock_guard lock(rv_.sv.splat_renderer->m);
      out_.quick_images = rv_.sv.splat_renderer->gpu.quick_images;
    }
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    out_.w = static_cast<int>(size.x * scale.x);
    out_.h = static_cast<int>(size.y * scale.y);
    out_.rgba.resize(static_cast<std::size_t>(out_.w) * out_.h * 4);
    glReadPixels(0, 0, out_.w, out_.h, GL_RGBA, GL_UNSIGNED_BYTE, out_.rgba.data());
    out_.error = rv_.load_error.value_or("");
    loop.request_close();
  }

 private:
  void place_model() {
    if (mesh_) {
      auto m = load_mesh_thread(test::realdata_dir("obj/fuze.obj").string());
      if (!m) {
        out_.error = m.error();
        return;
      }
      apply_mesh(rv_, *m);
      rv_.georef.scale = 25;  // the model is a 20 cm bottle: a 5 m one beside the track
      ++rv_.georef_gen;
      recentre_on_model(rv_);
      rv_.cam_dist = 14;
      rv_.cam_pitch = 0.35;
    } else {
      apply_splats(rv_, ground_cloud(rv_));
      rv_.georef.axes = 2;
      rv_.georef.z_up = true;
      ++rv_.georef_gen;
      rv_.cam_dist = 420;
      rv_.cam_pitch = 0.9;
    }
  }
  Outcome& out_;
  Dataset ds_;
  bool mesh_;
  RenderView rv_ = new_render_view();
  double cursor_ = 0;
  long frame_ = 0, placed_frame_ = 0;
  bool placed_ = false, repaint_asked_ = false;
  std::chrono::steady_clock::time_point started_;
};

struct Counts {
  std::size_t background = 0, track = 0, other = 0;
};

// Pixels of the lower two thirds (the view, below the rows), by colour.
Counts count_pixels(const Outcome& o) {
  Counts c;
  for (int y = 0; y < o.h * 2 / 3; ++y)
    for (int x = 0; x < o.w; ++x) {
      const std::uint8_t* p = &o.rgba[(static_cast<std::size_t>(y) * o.w + x) * 4];
      if (p[0] == 16 && p[1] == 18 && p[2] == 22)
        ++c.background;
      else if (std::abs(p[0] - 60) < 25 && std::abs(p[1] - 156) < 25 && p[2] > 220)
        ++c.track;
      else
        ++c.other;
    }
  return c;
}

void save_png(const Outcome& o, const char* name) {
  const char* dir = std::getenv("TV_RENDER_PNG_DIR");
  if (!dir) return;
  stbi_flip_vertically_on_write(1);
  const std::string png = (std::filesystem::path(dir) / name).string();
  stbi_write_png(png.c_str(), o.w, o.h, 4, o.rgba.data(), o.w * 4);
}

Outcome run_window(bool mesh, bool hud = true) {
  test::TestWindow window("Telvarin 3D render", kW, kH);
  auto ds = read_csv_capture(std::filesystem::path(TV_SOURCE_DIR) / "examples/sample_lapping.csv");
  Outcome out;
  if (!ds) {
    out.error = ds.error();
    return out;
  }
  WindowLoop loop;
  auto r = loop.run(window.options, [&](WindowLoop&) {
    return std::make_unique<Client>(out, std::move(*ds), mesh, hud);
  });
  if (!r) out.error = "no window: " + r.error();
  return out;
}

TEST(RenderViewGl, GroundSplatsUnderTheSampleTrack) {
  const Outcome o = run_window(false);
  if (o.rgba.empty()) GTEST_SKIP() << o.error;
  EXPECT_TRUE(o.error.empty()) << o.error;
  save_png(o, "render_splats.png");
  const Counts c = count_pixels(o);
  EXPECT_GT(c.track, 200u);          // the lap drawn over the ground
  EXPECT_GT(c.other, c.background);  // the ground plane covers most of the view
  EXPECT_GT(c.background, 0u);       // and ends before the edges
  // On the GPU the view says "Preparing…" while the splats are packed and uploaded, and no
  // longer once they are drawn; a view that asks for no more frames has its final picture.
  if (o.gpu) {
    EXPECT_TRUE(o.preparing_seen);
    EXPECT_FALSE(o.preparing_at_end);
  }
  EXPECT_TRUE(o.settled && o.splats_at_rest) << "the view stopped asking for frames too soon";
}

// On the GPU the splats' picture is opaque and covers the view, so the view's background and
// the window under it are left out of the frame: the screen is the same, pixel for pixel, as
// with everything under the picture drawn (the HUD's frame rate left out). The camera never
// moves, so no picture is drawn as points: "Preparing…" once wrapped the rows onto one line
// more and, gone, gave the view its height back, which the splats took for a moving camera
// (their picture as points for 150 ms; a screen read then differed over the whole view).
TEST(RenderViewGl, TheSplatsPictureHidesOnlyWhatItCovers) {
  const Outcome hidden = run_window(false, false);
  set_occlusion_enabled(false);
  const Outcome drawn = run_window(false, false);
  set_occlusion_enabled(true);
  if (hidden.rgba.empty() || drawn.rgba.empty()) GTEST_SKIP() << hidden.error;
  if (!hidden.gpu) GTEST_SKIP() << "no GPU render state: the splats are drawn on the processor";
  ASSERT_TRUE(hidden.settled && drawn.settled) << "the view was not at rest in time";
  EXPECT_TRUE(hidden.splats_at_rest && drawn.splats_at_rest);
  EXPECT_EQ(hidden.quick_images + drawn.quick_images, 0u);
  ASSERT_EQ(hidden.rgba.size(), drawn.rgba.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < hidden.rgba.size(); i += 4)
    differ += hidden.rgba[i] != drawn.rgba[i] || hidden.rgba[i + 1] != drawn.rgba[i + 1] ||
              hidden.rgba[i + 2] != drawn.rgba[i + 2];
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(count_pixels(hidden).other, count_pixels(hidden).background);  // the ground shows
}

TEST(RenderViewGl, RealObjMeshOnTheTrack) {
  TV_REQUIRE_REALDATA();
  const Outcome o = run_window(true);
  if (o.rgba.empty()) GTEST_SKIP() << o.error;
  EXPECT_TRUE(o.error.empty()) << o.error;
  save_png(o, "render_obj.png");
  if (!o.gpu) GTEST_SKIP() << "no GPU render state: the mesh is not drawn";
  // The middle of the view (below the rows) is the mesh, not the background.
  const std::size_t mid = (static_cast<std::size_t>(o.h * 0.42) * o.w + o.w / 2) * 4;
  const bool bg = o.rgba[mid] == 16 && o.rgba[mid + 1] == 18 && o.rgba[mid + 2] == 22;
  EXPECT_FALSE(bg);
  EXPECT_GT(count_pixels(o).track, 50u);
}

}  // namespace
}  // namespace tv

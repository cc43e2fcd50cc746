// The mesh and splat renderers in a real window (Mesa's software GL here): a textured mesh, a
// GPU splat pair and the same pair on the CPU path are drawn side by side, the window's
// picture is read back and a few known points are checked.
#include <SDL.h>
#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "geo/ui/mesh_gpu.h"
#include "geo/ui/splat_draw_gpu.h"
#include "geo/ui/splat_gpu.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/warmup.h"
#include "platform/window_loop.h"
#include "support/test_window.h"

namespace tv {
namespace {

constexpr float kSide = 128;  // each view is 128 × 128 points
constexpr std::uint8_t kBg[3] = {16, 18, 22};

// From (0, −10, 0) looking north, 100 points of focal length.
ViewCamera camera_for(const std::array<float, 4>& rect) {
  ViewCamera cam;
  cam.eye = {0, -10, 0};
  cam.right = {1, 0, 0};
  cam.up = {0, 0, 1};
  cam.fwd = {0, 1, 0};
  cam.focal = 100;
  cam.centre = {(rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2};
  return cam;
}

// A square 4 m wide in the plane y = 0 facing the camera (two triangles), and a second one to
// the right whose range names a material that does not exist.
std::shared_ptr<ObjMesh> test_mesh() {
  auto m = std::make_shared<ObjMesh>();
  const auto quad = [&](float x0, float x1) {
    const auto base = static_cast<std::uint32_t>(m->vertices.size());
    for (auto [x, z, u, v] :
         {std::array<float, 4>{x0, -2, 0, 1}, {x1, -2, 1, 1}, {x1, 2, 1, 0}, {x0, 2, 0, 0}})
      m->vertices.push_back(
          {{x, 0, z}, {0, 1, 0}, {u, v}});  // normal away from the camera: lit all the same
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m->indices.push_back(base + i);
  };
  quad(-2, 2);
  quad(3, 5);
  m->ranges = {{0, 6, 0}, {6, 6, 5}};
  RgbaImage grey;
  grey.width = grey.height = 2;
  grey.pixels.assign(16, 128);
  for (int i = 3; i < 16; i += 4) grey.pixels[i] = 255;
  m->materials = {grey};
  return m;
}

// Far green splat behind a near red one, both on the axis, opaque, σ = 0.5 m.
std::shared_ptr<SplatCloud> test_cloud() {
  auto c = std::make_shared<SplatCloud>();
  c->positions = {{0, 0, 0}, {0, 5, 0}};
  c->covariances.assign(2, Cov6{0.25f, 0, 0, 0.25f, 0, 0.25f});
  c->colours = {{255, 0, 0, 255}, {0, 255, 0, 255}};
  c->total = 2;
  return c;
}

// A view holding `cloud` as its model.
SplatViewState view_of(std::shared_ptr<SplatCloud> cloud) {
  SplatViewState v;
  set_splat_model(v, std::move(cloud));
  return v;
}

// The render view's sequence for one frame, waiting for the order job instead of repainting.
void splat_frame(SplatViewState& v, ImDrawList* dl, const std::array<float, 4>& rect,
                 const SplatPlacement& place, const GpuRenderState* state, double eye_x = 0,
                 const RepaintAfter& repaint = {}) {
  ViewCamera cam = camera_for(rect);
  cam.eye[0] = eye_x;
  update_kept_list(v);
  poll_order(v);
  request_order(v, cam, place, 120);
  for (int i = 0; i < 2000 && v.order_rx; ++i) {
    poll_order(v);
    if (v.order_rx) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  draw_splats(v, dl, cam, rect, place, state, repaint);
}

struct Outcome {
  bool gpu = false;
  std::string gpu_error;
  std::vector<Screenshot> shots;
  std::string cpu_note;
  std::size_t mesh_uploads_seen = 0;
  std::uint64_t splat_images = 0;  // splat passes of the GPU view over all its frames
  bool words_kept = true;          // the GPU view still holds its packed splats
};

class Client final : public FrameClient {
 public:
  explicit Client(Outcome& out) : out_(out) {}
  static constexpr long kShotAt = 4;

  void update_frame(WindowLoop& loop) override {
    if (frame_ == 0) SDL_AddTimer(30000, &test::quit_window_loop, nullptr);
    const GpuRenderState* state = loop.gpu_render_state();
    out_.gpu = state != nullptr;
    out_.gpu_error = loop.gpu_error();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImGui::GetIO().DisplaySize,
                      IM_COL32(kBg[0], kBg[1], kBg[2], 255));
    const std::array<float, 4> mesh_rect{0, 0, kSide, kSide}, gpu_rect{kSide, 0, 2 * kSide, kSide},
        cpu_rect{0, kSide, kSide, 2 * kSide};
    const SplatPlacement place{ModelMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1}, {}, 1};
    if (state) {
      if (!mesh_gpu_) {
        auto g = new_mesh_gpu(*state);
        ASSERT_TRUE(g) << g.error();
        mesh_gpu_ = std::make_shared<SharedMeshGpu>();
        mesh_gpu_->gpu = std::move(*g);
      }
      auto cb = std::make_shared<MeshCallback>();
      cb->renderer = mesh_gpu_;
      cb->mesh = mesh_;
      const ViewCamera cam = camera_for(mesh_rect);
      cb->vp = mesh_view_projection(cam, kSide, kSide);
      cb->m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      // |n · l| = 0.55 / 0.6: a light factor of exactly 1.
      cb->light = {0, 0.55f / 0.6f, std::sqrt(1 - (0.55f / 0.6f) * (0.55f / 0.6f))};
      const float ppp = ImGui::GetIO().DisplayFramebufferScale.x;
      cb->target_size = {static_cast<std::uint32_t>(kSide * ppp),
                         static_cast<std::uint32_t>(kSide * ppp)};
      add_paint_callback(dl, mesh_rect, cb);

      splat_frame(gpu_view_, dl, gpu_rect, place, state);
    }
    // The processor path: its first frame builds the lists and drops the order, the next one
    // asks again.
    splat_frame(cpu_view_, dl, cpu_rect, place, nullptr);
    out_.cpu_note = splat_cpu_note(cpu_view_.cpu_reason);
    if (gpu_view_.splat_renderer) out_.splat_images = gpu_view_.splat_renderer->gpu.images_drawn;
    out_.words_kept = !gpu_view_.gpu_splats->empty();

    auto shots = loop.collect_screenshots();
    for (auto& s : shots) out_.shots.push_back(std::move(s));
    if (frame_ == kShotAt) loop.request_screenshot();
    if (frame_ > kShotAt + 1) loop.request_close();
    loop.request_repaint();
    ++frame_;
  }

 private:
  Outcome& out_;
  long frame_ = 0;
  std::shared_ptr<ObjMesh> mesh_ = test_mesh();
  std::shared_ptr<SharedMeshGpu> mesh_gpu_;
  SplatViewState gpu_view_ = view_of(test_cloud());
  SplatViewState cpu_view_ = view_of(test_cloud());
};

struct Pixel {
  int r, g, b;
};

Pixel at(const Screenshot& s, float x, float y) {
  const int px = static_cast<int>(x * s.pixels_per_point),
            py = static_cast<int>(y * s.pixels_per_point);
  const std::uint8_t* p = &s.rgba[(static_cast<std::size_t>(py) * s.width + px) * 4];
  return {p[0], p[1], p[2]};
}

void expect_near(const Pixel& p, int r, int g, int b, int tol, const char* what) {
  EXPECT_NEAR(p.r, r, tol) << what;
  EXPECT_NEAR(p.g, g, tol) << what;
  EXPECT_NEAR(p.b, b, tol) << what;
}

// The pixels where the left view of the top row differs from the right one, and where the view
// at x0 shows anything but the background.
int views_differ(const Screenshot& s) {
  int n = 0;
  for (float y = 0; y < kSide; ++y)
    for (float x = 0; x < kSide; ++x) {
      const Pixel a = at(s, x, y), b = at(s, kSide + x, y);
      n += a.r != b.r || a.g != b.g || a.b != b.b;
    }
  return n;
}

int drawn_in_view(const Screenshot& s, float x0) {
  int n = 0;
  for (float y = 0; y < kSide; ++y)
    for (float x = 0; x < kSide; ++x) {
      const Pixel p = at(s, x0 + x, y);
      n += p.r != kBg[0] || p.g != kBg[1] || p.b != kBg[2];
    }
  return n;
}

TEST(RenderGpu, MeshAndSplatsOnTheGpuAndTheProcessor) {
  test::TestWindow window("Telvarin GPU", 256, 256);
  WindowLoop loop;
  Outcome out;
  auto r = loop.run(window.options, [&](WindowLoop&) { return std::make_unique<Client>(out); });
  if (!r) GTEST_SKIP() << "no window here: " << r.error();
  ASSERT_TRUE(out.gpu) << out.gpu_error;
  ASSERT_EQ(out.shots.size(), 1u);
  const Screenshot& s = out.shots[0];

  // Mesh: mid-grey lit at 1.0 reads back as itself; the background shows around it, and the
  // square whose material does not exist is not drawn.
  expect_near(at(s, 64, 64), 128, 128, 128, 3, "mesh centre");
  expect_near(at(s, 64, 64 - 15), 128, 128, 128, 3, "mesh, inside its top edge");
  expect_near(at(s, 64, 64 - 25), kBg[0], kBg[1], kBg[2], 0, "above the mesh");
  expect_near(at(s, 64 + 40, 64), kBg[0], kBg[1], kBg[2], 0, "range without material");

  // GPU splats: the near red one covers the far green one at the centre; outside the ellipse
  // (the quad's corners) the background stays.
  expect_near(at(s, kSide + 64, 64), 255, 0, 0, 6, "GPU splat centre");
  expect_near(at(s, kSide + 64 - 14, 64 - 14), kBg[0], kBg[1], kBg[2], 0, "GPU splat corner");
  expect_near(at(s, kSide + 64 - 40, 64), kBg[0], kBg[1], kBg[2], 0, "beside the GPU splats");
  // The same splats, order and camera every frame: drawn once, the picture laid again after;
  // the packed splats are let go once the renderer holds them.
  EXPECT_EQ(out.splat_images, 1u);
  EXPECT_FALSE(out.words_kept);

  // CPU splats: the same picture from the painter's mesh.
  EXPECT_FALSE(out.cpu_note.empty()) << out.cpu_note;
  const Pixel c = at(s, 64, kSide + 64);
  EXPECT_GT(c.r, 240);
  EXPECT_LT(c.g, 12);
  expect_near(at(s, 64 - 40, kSide + 64), kBg[0], kBg[1], kBg[2], 0, "beside the CPU splats");
}

// A GPU view whose camera slides for a few frames and then rests, beside a view that always had
// the resting camera.
struct MotionOutcome {
  bool gpu = false;
  std::string gpu_error;
  std::vector<Screenshot> shots;  // while moving, then after the rest
  std::vector<int> repaints;      // the delays asked for, in ms
  std::uint64_t quick_images = 0, images = 0;
};

class MotionClient final : public FrameClient {
 public:
  explicit MotionClient(MotionOutcome& out) : out_(out) {}
  static constexpr long kMovingShot = 4, kRestShot = 7;

  void update_frame(WindowLoop& loop) override {
    if (frame_ == 0) SDL_AddTimer(30000, &test::quit_window_loop, nullptr);
    const GpuRenderState* state = loop.gpu_render_state();
    out_.gpu = state != nullptr;
    out_.gpu_error = loop.gpu_error();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImGui::GetIO().DisplaySize,
                      IM_COL32(kBg[0], kBg[1], kBg[2], 255));
    const std::array<float, 4> moving_rect{0, 0, kSide, kSide},
        still_rect{kSide, 0, 2 * kSide, kSide};
    const SplatPlacement place{ModelMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1}, {}, 1};
    if (state) {
      // The eye slides until frame kMovingShot, then stays; once that frame is shot (the
      // picture of the frame after the request) the rest is taken as over.
      const double eye_x = 0.05 * static_cast<double>(std::max<long>(0, kMovingShot - frame_));
      if (frame_ > kMovingShot + 1 && moving_.view_moved_at)
        moving_.view_moved_at = std::chrono::steady_clock::now() - std::chrono::seconds(1);
      splat_frame(moving_, dl, moving_rect, place, state, eye_x,
                  [this](int ms) { out_.repaints.push_back(ms); });
      splat_frame(still_, dl, still_rect, place, state);
      if (moving_.splat_renderer) {
        out_.quick_images = moving_.splat_renderer->gpu.quick_images;
        out_.images = moving_.splat_renderer->gpu.images_drawn;
      }
    }
    for (auto& s : loop.collect_screenshots()) out_.shots.push_back(std::move(s));
    if (frame_ == kMovingShot || frame_ == kRestShot) loop.request_screenshot();
    if (frame_ > kRestShot + 1) loop.request_close();
    loop.request_repaint();
    ++frame_;
  }

 private:
  MotionOutcome& out_;
  long frame_ = 0;
  SplatViewState moving_ = view_of(test_cloud());
  SplatViewState still_ = view_of(test_cloud());
};

TEST(RenderGpu, MovingCameraDrawsQuicklyThenTheFullPictureAtRest) {
  test::TestWindow window("Telvarin GPU motion", 256, 256);
  WindowLoop loop;
  MotionOutcome out;
  auto r =
      loop.run(window.options, [&](WindowLoop&) { return std::make_unique<MotionClient>(out); });
  if (!r) GTEST_SKIP() << "no window here: " << r.error();
  ASSERT_TRUE(out.gpu) << out.gpu_error;
  ASSERT_EQ(out.shots.size(), 2u);
  EXPECT_GE(out.quick_images, 1u);
  EXPECT_GT(out.images, out.quick_images);  // the rest drew in full
  ASSERT_FALSE(out.repaints.empty());       // a moving frame asks for the one after the rest
  for (int ms : out.repaints) {
    EXPECT_GT(ms, 0);
    EXPECT_LE(ms, kSplatRestMs + 1);
  }

  // Moving: the near red splat drawn quickly, still an ellipse (its square's corners clear).
  const Screenshot& moving = out.shots[0];
  expect_near(at(moving, 64, 64), 255, 0, 0, 6, "quick splat centre");
  expect_near(at(moving, 64 - 14, 64 - 14), kBg[0], kBg[1], kBg[2], 0, "quick splat corner");
  expect_near(at(moving, 64 - 40, 64), kBg[0], kBg[1], kBg[2], 0, "beside the quick splats");

  // At rest: exactly the picture of the view that never moved.
  EXPECT_EQ(views_differ(out.shots[1]), 0);
}

// Three splats in a row (red left, blue middle, green right), drawn on the GPU under a budget
// of 2 (the red and green ones kept), then of 0 (all); beside them a model without splats.
class BudgetClient final : public FrameClient {
 public:
  BudgetClient(bool& gpu, std::vector<Screenshot>& shots, int& empty_repaints)
      : gpu_(gpu), shots_(shots), empty_repaints_(empty_repaints) {}
  void update_frame(WindowLoop& loop) override {
    if (frame_ == 0) SDL_AddTimer(30000, &test::quit_window_loop, nullptr);
    const GpuRenderState* state = loop.gpu_render_state();
    gpu_ = state != nullptr;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImGui::GetIO().DisplaySize,
                      IM_COL32(kBg[0], kBg[1], kBg[2], 255));
    const SplatPlacement place{ModelMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1}, {}, 1};
    if (state) {
      splat_frame(view_, dl, {0, 0, kSide, kSide}, place, state);
      // Nothing to pack: no frame of its own asked for, from the second on.
      splat_frame(empty_, dl, {kSide, 0, 2 * kSide, kSide}, place, state, 0,
                  [this](int) { empty_repaints_ += frame_ > 1; });
    }
    for (auto& s : loop.collect_screenshots()) shots_.push_back(std::move(s));
    // A picture once the packing, the upload and the order of the budget of the moment have
    // landed (the workers take their time on a loaded machine); then every splat, and again.
    const bool settled = !view_.pack_job && !view_.gpu_preparing && !view_.order_rx &&
                         !view_.order->empty() && frame_ > changed_at_ + 1;
    if (!state || frame_ > 2000) {
      loop.request_close();
    } else if (settled && !asked_) {
      loop.request_screenshot();
      asked_ = true;
    } else if (asked_ && shots_.size() == 1 && view_.splat_budget != 0) {
      view_.splat_budget = 0;
      changed_at_ = frame_;
      asked_ = false;
    } else if (shots_.size() == 2) {
      loop.request_close();
    }
    loop.request_repaint();
    ++frame_;
  }

 private:
  bool& gpu_;
  std::vector<Screenshot>& shots_;
  int& empty_repaints_;
  long frame_ = 0, changed_at_ = 0;
  bool asked_ = false;
  SplatViewState empty_ = view_of(std::make_shared<SplatCloud>());
  SplatViewState view_ = [] {
    auto c = std::make_shared<SplatCloud>();
    c->positions = {{-3, 0, 0}, {0, 0, 0}, {3, 0, 0}};
    c->covariances.assign(3, Cov6{0.25f, 0, 0, 0.25f, 0, 0.25f});
    c->colours = {{255, 0, 0, 255}, {0, 0, 255, 255}, {0, 255, 0, 255}};
    c->total = 3;
    SplatViewState v;
    set_splat_model(v, std::move(c));
    v.splat_budget = 2;
    return v;
  }();
};

TEST(RenderGpu, TheGpuHoldsTheKeptSplatsOfTheBudgetOfTheMoment) {
  test::TestWindow window("Telvarin GPU budget", 256, 256);
  WindowLoop loop;
  bool gpu = false;
  std::vector<Screenshot> shots;
  int empty_repaints = 0;
  auto r = loop.run(window.options, [&](WindowLoop&) {
    return std::make_unique<BudgetClient>(gpu, shots, empty_repaints);
  });
  if (!r) GTEST_SKIP() << "no window here: " << r.error();
  ASSERT_TRUE(gpu);
  ASSERT_EQ(shots.size(), 2u);
  // 3 m to either side at 10 m with 100 points of focal length: 30 points from the middle.
  expect_near(at(shots[0], 64 - 30, 64), 255, 0, 0, 6, "budget 2: the first splat");
  expect_near(at(shots[0], 64, 64), kBg[0], kBg[1], kBg[2], 0,
              "budget 2: the middle one is not kept");
  expect_near(at(shots[0], 64 + 30, 64), 0, 255, 0, 6, "budget 2: the last splat");
  expect_near(at(shots[1], 64 - 30, 64), 255, 0, 0, 6, "budget 0: the first splat");
  expect_near(at(shots[1], 64, 64), 0, 0, 255, 6, "budget 0: the middle one");
  expect_near(at(shots[1], 64 + 30, 64), 0, 255, 0, 6, "budget 0: the last splat");
  EXPECT_EQ(empty_repaints, 0);
}

// A resting picture of more splats than a slice is drawn a slice a frame into a picture of its
// own: until it is whole the view shows what it showed before (here nothing), never a part, and
// the frames between are asked for; the whole is exactly the picture drawn in one pass beside it.
struct SliceOutcome {
  bool gpu = false;
  std::string gpu_error;
  std::vector<Screenshot> shots;  // mid-way, then whole
  std::uint64_t slices = 0, most_in_a_frame = 0, images = 0, whole_images = 0;
  int repaints_now = 0;
};

std::shared_ptr<SplatCloud> overlapping_cloud() {
  auto c = std::make_shared<SplatCloud>();
  for (int i = 0; i < 40; ++i) {
    const float x = -1.2f + 0.6f * static_cast<float>(i % 5),
                z = -1.0f + 0.5f * static_cast<float>(i / 5 % 5);
    c->positions.push_back({x, 0.1f * static_cast<float>(i), z});
    c->covariances.push_back(Cov6{0.12f, 0, 0, 0.12f, 0, 0.12f});
    c->colours.push_back({static_cast<std::uint8_t>(40 * (i % 7)),
                          static_cast<std::uint8_t>(255 - 6 * i),
                          static_cast<std::uint8_t>(30 * (i % 9)), 190});
  }
  c->total = c->positions.size();
  return c;
}

class SliceClient final : public FrameClient {
 public:
  explicit SliceClient(SliceOutcome& out) : out_(out) {}
  static constexpr std::size_t kSlice = 7;  // 40 splats: six slices

  void update_frame(WindowLoop& loop) override {
    if (frame_ == 0) SDL_AddTimer(30000, &test::quit_window_loop, nullptr);
    const GpuRenderState* state = loop.gpu_render_state();
    out_.gpu = state != nullptr;
    out_.gpu_error = loop.gpu_error();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImGui::GetIO().DisplaySize,
                      IM_COL32(kBg[0], kBg[1], kBg[2], 255));
    const SplatPlacement place{ModelMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1}, {}, 1};
    for (auto& s : loop.collect_screenshots()) out_.shots.push_back(std::move(s));
    if (state) {
      splat_frame(sliced_, dl, {0, 0, kSide, kSide}, place, state, 0,
                  [this](int ms) { out_.repaints_now += ms == 0; });
      splat_frame(whole_, dl, {kSide, 0, 2 * kSide, kSide}, place, state);
      if (sliced_.splat_renderer) {
        SplatGpu& g = sliced_.splat_renderer->gpu;
        g.rest_slice = kSlice;
        out_.most_in_a_frame = std::max(out_.most_in_a_frame, g.slices_drawn - out_.slices);
        out_.slices = g.slices_drawn;
        out_.images = g.images_drawn;
        // Seen here: what the frames before drew. The second slice drawn, this frame draws the
        // third of six; once whole, the next shot is the whole picture.
        if (g.slices_drawn == 2 && !asked_mid_) {
          asked_mid_ = true;
          loop.request_screenshot();
        }
        if (g.images_drawn == 1 && !asked_whole_) {
          asked_whole_ = true;
          loop.request_screenshot();
        }
      }
      if (whole_.splat_renderer) out_.whole_images = whole_.splat_renderer->gpu.images_drawn;
    }
    if (out_.shots.size() >= 2 || frame_ > 200) loop.request_close();
    loop.request_repaint();
    ++frame_;
  }

 private:
  SliceOutcome& out_;
  long frame_ = 0;
  bool asked_mid_ = false, asked_whole_ = false;
  SplatViewState sliced_ = view_of(overlapping_cloud());
  SplatViewState whole_ = view_of(overlapping_cloud());
};

TEST(RenderGpu, AManySplatPictureIsDrawnASliceAFrameAndShownOnlyWhole) {
  test::TestWindow window("Telvarin GPU slices", 256, 256);
  WindowLoop loop;
  SliceOutcome out;
  auto r =
      loop.run(window.options, [&](WindowLoop&) { return std::make_unique<SliceClient>(out); });
  if (!r) GTEST_SKIP() << "no window here: " << r.error();
  ASSERT_TRUE(out.gpu) << out.gpu_error;
  ASSERT_EQ(out.shots.size(), 2u);
  EXPECT_EQ(out.slices, 6u);  // 7 + 7 + 7 + 7 + 7 + 5, each once
  EXPECT_EQ(out.most_in_a_frame, 1u);
  EXPECT_EQ(out.images, 1u);
  EXPECT_EQ(out.whole_images, 1u);
  EXPECT_GE(out.repaints_now, 5);  // each frame that left a slice to draw asked for the next

  EXPECT_EQ(drawn_in_view(out.shots[0], 0), 0);  // mid-way: nothing yet, not a part of the picture
  EXPECT_GT(drawn_in_view(out.shots[1], kSide), 1000);
  EXPECT_EQ(views_differ(out.shots[1]), 0);
}

// The start-up's warm-up draws every pipeline of the renderer, in a context of its own on
// another thread (no toolkit there), without an error of the driver's.
TEST(RenderGpu, TheWarmUpDrawsEveryPipelineInAContextOfItsOwn) {
  bool ran = false;
  GLenum error = GL_NO_ERROR;
  Result<void> r;
  std::thread t([&] {
    r = run_in_offscreen_gl([&] {
      while (glGetError() != GL_NO_ERROR) {}
      warm_splat_programs();
      error = glGetError();
      ran = true;
    });
  });
  t.join();
  if (!r) GTEST_SKIP() << "no offscreen GL here: " << r.error();
  EXPECT_TRUE(ran);
  EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace tv

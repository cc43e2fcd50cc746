// The 3D render window in headless frames: importing a model through the file dialogs, the load
// jobs, the replay buttons, the placement row and its saving, the measurement clicks, the record
// button and a view too small to draw.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "base/lang.h"
#include "base/thread.h"
#include "compute/pixel_raster.h"
#include "data/dataset.h"
#include "fusion/fusion_nav.h"
#include "geo/recorder.h"
#include "geo/ui/render_window.h"
#include "platform/file_dialog.h"
#include "platform/fonts.h"
#include "support/byte_fixture.h"
#include "support/dataset_fixture.h"
#include "support/draw_raster.h"
#include "support/draw_readback.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

constexpr const char* kWin = "###render_window";

Dataset drive(int n = 200) {
  Dataset ds;
  std::vector<double> lat, lon;
  const double m_per_deg = wgs84_radii(45 * std::numbers::pi / 180).rm * std::numbers::pi / 180;
  for (int i = 0; i < n; ++i) {
    ds.time.push_back(i * 0.1);
    lat.push_back(45.0 + 10.0 * i * 0.1 / m_per_deg);
    lon.push_back(7.0);
  }
  ds.channels.push_back(test::make_channel("gps_lat", lat));
  ds.channels.push_back(test::make_channel("gps_lng", lon));
  return ds;
}

const std::string kCube =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "f 1 2 3\nf 1 3 4\nf 5 6 7\nf 5 7 8\n";

struct Host {
  test::GuiHarness h{ImVec2(1000, 700)};
  ScriptedFileDialogs* dialogs = nullptr;
  test::TempDir dir;
  RenderView rv = new_render_view();
  Dataset ds = drive();
  double cursor = 0;
  ImVec2 size{900, 600};
  Host() {
    UI_LANG = 1;
    auto d = std::make_unique<ScriptedFileDialogs>();
    dialogs = d.get();
    set_file_dialogs(std::move(d));
    rv.open = true;
    h.set_frame([this] {
      ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always);
      ImGui::SetNextWindowSize(size, ImGuiCond_Always);
      show_render_window(rv, ds, cursor, {0, 0, 1000, 700});
    });
    h.run(2);
  }
  ~Host() { set_file_dialogs(nullptr); }
  ImVec2 at(const std::string& label) const { return h.center_of(kWin, ui_text(label)); }
  void click(const std::string& label) { h.click(at(label)); }
  // Frames until no load job is pending (the jobs run on their own threads).
  void wait_for_jobs() {
    for (int i = 0; i < 500 && (rv.mesh_rx || rv.splat_rx); ++i) {
      h.run();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(rv.mesh_rx || rv.splat_rx);
  }
  void import(const std::filesystem::path& p) {
    dialogs->answers.push_back(p);
    click("📂 Import…");
    wait_for_jobs();
  }
};

TEST(RenderWindow, ImportPlacesTheMeshAtTheTrackStartAndAFailedLoadKeepsIt) {
  Host w;
  ASSERT_TRUE(w.h.fonts_ok());
  w.rv.follow = false;
  const auto obj = w.dir.write("cube.OBJ", kCube);
  w.import(obj);
  ASSERT_EQ(w.dialogs->open_requests.size(), 1u);
  EXPECT_EQ(w.dialogs->open_requests[0].filters[0].extensions,
            (std::vector<std::string>{"ply", "splat", "obj"}));
  ASSERT_TRUE(w.rv.mesh) << w.rv.load_error.value_or("");
  EXPECT_EQ(w.rv.georef.axes, 3);
  EXPECT_EQ(w.rv.georef.lat, 45.0);
  EXPECT_EQ(w.rv.mesh_gen, 1u);
  EXPECT_NEAR(w.rv.cam_target[2], 0.5, 1e-9);  // Y up: the cube's middle is 0.5 m up
  EXPECT_TRUE(w.rv.track_origin);

  const auto gen = w.rv.georef_gen;
  w.import(w.dir.write("broken.ply", "ply\nformat ascii 1.0\nend_header\n"));
  ASSERT_TRUE(w.rv.load_error);
  EXPECT_TRUE(w.rv.mesh);
  EXPECT_EQ(w.rv.georef_gen, gen);
  EXPECT_EQ(w.rv.mesh_gen, 1u);

  // The georeference row is there; dragging E moves the longitude only and saves the placement.
  const double lat = w.rv.georef.lat;
  const ImVec2 e = w.h.center_of(kWin, "##georef_e");
  w.h.drag(e, ImVec2(e.x + 40, e.y));
  w.h.run(2);
  EXPECT_GT(w.rv.georef.lon, 7.0);
  EXPECT_EQ(w.rv.georef.lat, lat);
  EXPECT_GT(w.rv.georef_gen, gen);
  for (int i = 0; i < 100 && w.rv.georef_save_pending; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    w.h.run();
  }
  auto saved = load_georef_json(obj);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->lon, w.rv.georef.lon);
}

TEST(RenderWindow, ClosedWindowLeavesAFinishedJobUntilItOpens) {
  Host w;
  w.rv.open = false;
  start_model_load(w.rv, w.dir.write("cube.obj", kCube));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  w.h.run(3);
  EXPECT_FALSE(w.rv.mesh);
  EXPECT_TRUE(w.rv.mesh_rx);
  w.rv.open = true;
  w.wait_for_jobs();
  EXPECT_TRUE(w.rv.mesh);
}

TEST(RenderWindow, PlayRestartsAtTheEndAndGroundForcesARebuild) {
  Host w;
  w.cursor = 19.9;  // the end of the recording
  w.click("▶");
  EXPECT_TRUE(w.rv.playing);
  EXPECT_LT(w.cursor, 1.0);
  w.click("⏸");
  EXPECT_FALSE(w.rv.playing);

  w.rv.ground_gen = 5;
  w.click("3D ground");  // off: the grid stays
  EXPECT_FALSE(w.rv.ground_3d);
  EXPECT_EQ(w.rv.ground_gen, 5u);
  w.click("3D ground");
  EXPECT_TRUE(w.rv.ground_3d);
  EXPECT_FALSE(w.rv.ground_gen);
}

TEST(RenderWindow, MeasurementClicksStopAtTwoAndEscapeEndsTheTool) {
  Host w;
  w.import(w.dir.write("cube.obj", kCube));
  w.rv.cam_pitch = 0.6;
  w.h.run();
  w.click("📏##measure");
  ASSERT_TRUE(w.rv.measuring);
  auto view = w.h.rect_of(kWin, "##render_view");
  ASSERT_TRUE(view);
  const ImVec2 c = view->GetCenter();
  w.h.click(c);
  w.h.click(ImVec2(c.x + 50, c.y));
  w.h.click(ImVec2(c.x - 50, c.y));
  ASSERT_EQ(w.rv.measure_pts.size(), 2u);
  EXPECT_NEAR(w.rv.measure_pts[0][2], 0.0, 1e-6);  // on the plane of the track
  w.h.press_key(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(w.rv.measuring);
  EXPECT_TRUE(w.rv.measure_pts.empty());
}

TEST(RenderWindow, RecordingWithoutFramesReportsTheRecordersMessage) {
  Host w;
  const auto mp4 = w.dir.path() / "lap.mp4";
  w.dialogs->answers.push_back(mp4);
  w.click("⏺##record");
  ASSERT_EQ(w.dialogs->save_requests.size(), 1u);
  EXPECT_EQ(w.dialogs->save_requests[0].file_name, "brelix.mp4");
  ASSERT_TRUE(w.rv.recorder);
  w.click("⏺##record");
  EXPECT_FALSE(w.rv.recorder);
  ASSERT_TRUE(w.rv.load_error);
  EXPECT_FALSE(w.rv.rec_status);

  w.click("⏺##record");  // a cancelled dialog changes nothing
  EXPECT_FALSE(w.rv.recorder);
}

// The view's crop of a window picture, as the recording sends it.
TEST(RenderWindow, ScreenshotCropsOfTheViewBecomeEvenFrames) {
  struct Case {
    std::array<float, 4> rect;
    float ppp;
    std::uint32_t w, h;  // 0: dropped
  } cases[] = {{{10, 20, 911, 621}, 1.0f, 900, 600},
               {{0, 0, 901, 15}, 1.0f, 0, 0},
               {{5, 5, 455.5f, 305}, 2.0f, 900, 600}};
  const int W = 1000, H = 700;
  std::vector<std::uint8_t> rgba(std::size_t{W} * H * 4, 200);
  for (const Case& c : cases) {
    const auto px = crop_rect_pixels(c.rect, c.ppp, W, H);
    const auto f = crop_rgba_to_frame(rgba, W, H, px[0], px[1], px[2], px[3]);
    if (c.w == 0) {
      EXPECT_FALSE(f);
      continue;
    }
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, c.w);
    EXPECT_EQ(f->height, c.h);
    EXPECT_EQ(f->rgb.size(), std::size_t{c.w} * c.h * 3);
  }
}

// Four splats in the .splat layout: position, scale (three f32), RGBA and rotation bytes.
std::string four_splats() {
  std::string out;
  for (int i = 0; i < 4; ++i) {
    const float f[6] = {static_cast<float>(i), 0.5f * i, 1.0f, 0.2f, 0.2f, 0.2f};
    out.append(reinterpret_cast<const char*>(f), sizeof f);
    const unsigned char b[8] = {200, 100, 50, 255, 128, 128, 128, 255};
    out.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  return out;
}

// The window shows why the splats are drawn on the processor and why they have no depth
// order, in the language of the moment.
TEST(RenderWindow, SplatsOnTheProcessorAndAMissingOrderAreExplained) {
  Host w;
  w.import(w.dir.write("site.splat", four_splats()));
  ASSERT_TRUE(w.rv.sv.splats) << w.rv.load_error.value_or("");
  auto shown = [&w](std::string text) {
    std::erase(text, ' ');
    for (const std::string& t : test::painted_texts(w.h.draw_data()))
      if (t == text) return true;
    return false;
  };
  fail_next_thread_starts(1000);  // no worker for the depth order from now on
  ++w.rv.georef_gen;              // a placement edit: a new order is wanted
  w.h.run(3);
  fail_next_thread_starts(0);
  EXPECT_TRUE(shown("Splats drawn on the processor (no GPU interface)."));
  EXPECT_TRUE(shown("Splats without a depth order: Cannot start a worker thread."));
  UI_LANG = 0;
  fail_next_thread_starts(1000);
  w.h.run(2);
  fail_next_thread_starts(0);
  EXPECT_TRUE(shown("Splats dessinés par le processeur (pas d'interface GPU)."));
  EXPECT_TRUE(
      shown("Splats sans ordre de profondeur : Impossible de démarrer un thread de calcul."))
      << ::testing::PrintToString(test::painted_texts(w.h.draw_data()));
  UI_LANG = 1;
  // Once a worker starts again the order comes and its message goes.
  for (int i = 0; i < 200 && (w.rv.sv.order_pos.empty() || w.rv.sv.order_rx); ++i) {
    w.h.run();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  w.h.run();
  EXPECT_FALSE(shown("Splats without a depth order: Cannot start a worker thread."));
  EXPECT_TRUE(shown("Splats drawn on the processor (no GPU interface)."));
}

// A long track is made on a worker: a camera that follows the car waits for it before the
// splats' first picture (the view says "Preparing…"), but a track built again later, for a new
// recording or lap, does not hide splats already shown.
TEST(RenderWindow, TheFirstSplatPictureWaitsForALongTrackOnly) {
  Host w;
  w.import(w.dir.write("site.splat", four_splats()));
  ASSERT_TRUE(w.rv.sv.splats) << w.rv.load_error.value_or("");
  w.h.run();
  ASSERT_TRUE(w.rv.follow);
  const auto preparing = [&w] {
    for (const std::string& t : test::painted_texts(w.h.draw_data()))
      if (t == "Preparing…") return true;
    return false;
  };
  EXPECT_TRUE(w.rv.splats_drawn);
  w.ds = drive(200000);
  w.h.run();
  ASSERT_TRUE(w.rv.track_job.running());
  EXPECT_TRUE(w.rv.splats_drawn);
  EXPECT_FALSE(preparing());
  // A new model while a track is built: its first picture waits for the track.
  apply_splats(w.rv, w.rv.sv.splats);
  w.ds = drive(200001);
  w.h.run();
  EXPECT_FALSE(w.rv.splats_drawn);
  EXPECT_TRUE(preparing());
  int frames = 0;
  while (w.rv.track_job.running() && frames < 5000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w.h.run(), ++frames;
  }
  w.h.run();
  EXPECT_TRUE(w.rv.splats_drawn);
  EXPECT_FALSE(preparing());
  EXPECT_FALSE(w.rv.smooth_xyz.empty());
}

TEST(RenderWindow, AViewTooLowIsNotDrawn) {
  Host w;
  w.h.run();
  EXPECT_TRUE(w.h.rect_of(kWin, "##render_view"));
  const float rows = w.h.rect_of(kWin, "##render_view")->Min.y - 10;
  w.size.y = rows + 39 + ImGui::GetStyle().WindowPadding.y;
  w.h.run(2);
  EXPECT_FALSE(w.h.rect_of(kWin, "##render_view"));
  EXPECT_TRUE(w.h.rect_of(kWin, ui_text("📂 Import…")));
}

// The replay track without the segments that only paint again what the laps before painted:
// the same picture (at most 0.5 % of the pixels differ by more than 2/255, none by more than
// half the contrast of an anti-aliased edge) from fewer segments; laps that lie apart on
// the screen all stay.
TEST(RenderTrack, SegmentsOverEarlierLapsAreLeftOutAndThePictureStays) {
  test::GuiHarness h(ImVec2(640, 400));
  h.run(1);
  const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
  constexpr int kW = 640, kH = 400;
  const auto picture = [&](const std::vector<RasterPoint>& segs, std::size_t& triangles) {
    ImDrawList dl(ImGui::GetDrawListSharedData());
    dl._ResetForNewFrame();
    dl.Flags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AllowVtxOffset;
    dl.PushClipRect(ImVec2(0, 0), ImVec2(kW, kH));
    dl.PushTextureID(ImGui::GetIO().Fonts->TexID);
    for (std::size_t k = 0; k + 1 < segs.size(); k += 2)
      dl.AddLine(ImVec2(segs[k].x, segs[k].y), ImVec2(segs[k + 1].x, segs[k + 1].y),
                 IM_COL32(60, 156, 255, 255), 2.0f);
    triangles = static_cast<std::size_t>(dl.IdxBuffer.Size) / 3;
    test::RgbPicture p;
    p.width = kW;
    p.height = kH;
    p.rgb.assign(static_cast<std::size_t>(kW) * kH * 3, 0.0f);
    test::rasterize_list(dl, white, p);
    return p;
  };
  struct Case {
    const char* name;
    double lap_offset;  // pixels each lap lies outward of the one before
    bool fewer;         // far fewer segments drawn
  };
  for (const Case c : {Case{"laps over one path", 0.0, true}, Case{"laps apart", 2.8, false}}) {
    // 40 laps of an ellipse seen from afar, 100 points a lap at a new phase each lap, a tenth
    // of a pixel of noise, a break where the track goes behind the camera.
    std::vector<RasterPoint> track;
    unsigned seed = 7;
    const auto noise = [&] {
      seed = seed * 1103515245u + 12345u;
      return static_cast<float>((seed >> 16) % 1000) / 1000.0f * 0.2f - 0.1f;
    };
    for (int lap = 0; lap < 40; ++lap)
      for (int i = 0; i < 100; ++i) {
        const double a = 2 * std::numbers::pi * (i + 0.37 * lap) / 100;
        const double r = (c.lap_offset > 0 ? 80 : 150) + c.lap_offset * lap;
        if (lap == 20 && i == 50) track.push_back({NAN, NAN});
        track.push_back({static_cast<float>(320 + 1.5 * r * std::cos(a)) + noise(),
                         static_cast<float>(200 + r * std::sin(a)) + noise()});
      }
    std::vector<RasterPoint> all, kept;
    for (std::size_t i = 1; i < track.size(); ++i)
      if (std::isfinite(track[i - 1].x) && std::isfinite(track[i].x))
        all.push_back(track[i - 1]), all.push_back(track[i]);
    uncovered_segments(track, RasterClip{0, 0, kW, kH}, 1.0f, 2.0f, 8, kept);
    std::size_t tri_full = 0, tri_kept = 0;
    const test::RgbPicture full = picture(all, tri_full), reduced = picture(kept, tri_kept);
    std::size_t differ = 0;
    float worst = 0.0f;
    for (std::size_t i = 0; i < full.rgb.size(); i += 3) {
      float d = 0.0f;
      for (int k = 0; k < 3; ++k) d = std::max(d, std::fabs(full.rgb[i + k] - reduced.rgb[i + k]));
      differ += d > 2.0f / 255.0f;
      worst = std::max(worst, d);
    }
    EXPECT_LE(differ, static_cast<std::size_t>(kW) * kH / 200) << c.name;
    EXPECT_LE(worst, 0.5f) << c.name;
    if (c.fewer)
      EXPECT_LT(tri_kept * 3, tri_full * 2) << c.name;
    else
      EXPECT_GT(tri_kept * 10, tri_full * 8) << c.name << ": the laps that show stay";
  }
}

}  // namespace
}  // namespace tv

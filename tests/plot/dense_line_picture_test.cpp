// Dense lines in a real window (an X server when DISPLAY is set, else SDL's offscreen driver):
// the plot drawn with its long lines as bars a pixel wide and the same plot drawn with them as
// one picture of their pixels give the same screen, and the picture is one textured quad.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "compute/column_raster.h"
#include "platform/pixel_picture.h"
#include "platform/plot_widget.h"
#include "platform/window_loop.h"
#include "support/test_window.h"

namespace tv {
namespace {

struct Frame {
  bool pictures = false;
  long triangles = 0;     // in the plot's window
  bool textured = false;  // a command of the plot's window samples a texture of its own
};

struct Seen {
  std::vector<Screenshot> shots[2];  // without and with pictures
  std::vector<Frame> frames;
};

class Client final : public FrameClient {
 public:
  explicit Client(Seen& out) : out_(out) {
    // Two noisy lines far denser than the plot's columns, one of them see-through and wider,
    // crossing each other, with a gap (a value that is not a number) in the first.
    for (int i = 0; i < 30000; ++i) {
      const double x = i * 0.01;
      const double n = std::sin(i * 12.9898) * 43758.5453;
      const double noise = n - std::floor(n);
      a_.push_back({x, i >= 9000 && i < 9400 ? NAN : std::sin(x * 0.2) + 0.8 * (noise - 0.5)});
      b_.push_back({x, 0.6 * std::cos(x * 0.13) + 0.3 * noise});
    }
  }

  void update_frame(WindowLoop& loop) override {
    const long frame = frame_++;
    if (frame == 0) test::quit_loop_after(30000);
    const bool pictures = frame >= kPhase;
    set_pictures_enabled(pictures);
    for (Screenshot& s : loop.collect_screenshots())
      out_.shots[frame > kPhase ? 1 : 0].push_back(std::move(s));

    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(500, 320));
    ImGui::Begin("dense", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    PlotOptions opt;
    opt.background = IM_COL32(20, 24, 30, 255);
    opt.grid = false;
    begin_plot("dense_plot", 480, 300, opt);
    plot_set_x(0.0, 300.0);
    plot_set_y(-1.5, 1.5);
    plot_line("a", a_, PlotLineStyle{IM_COL32(90, 170, 250, 255), 1.2f});
    plot_line("b", b_, PlotLineStyle{IM_COL32(250, 140, 60, 150), 2.8f});
    plot_hline("zero", 0.0, PlotLineStyle{IM_COL32(200, 200, 200, 255), 1.0f});
    end_plot();
    window_ = ImGui::GetCurrentWindow();
    ImGui::End();

    if (frame == kPhase - 2 || frame == kAsk) loop.request_screenshot();
    if (frame == kAsk + 2) {
      loop.request_close();
      return;
    }
    loop.request_repaint();
  }

  void after_render(WindowLoop&) override {
    const ImDrawData* dd = ImGui::GetDrawData();
    Frame f;
    f.pictures = frame_ - 1 >= kPhase;
    const ImTextureID font = ImGui::GetIO().Fonts->TexID;
    for (int l = 0; l < dd->CmdListsCount; ++l) {
      const ImDrawList* list = dd->CmdLists[l];
      if (!window_ || list != window_->DrawList) continue;
      f.triangles += list->IdxBuffer.Size / 3;
      for (const ImDrawCmd& cmd : list->CmdBuffer)
        if (!cmd.UserCallback && cmd.ElemCount > 0 && cmd.TextureId != font) f.textured = true;
    }
    out_.frames.push_back(f);
  }

  static constexpr long kPhase = 6, kAsk = 10;

 private:
  Seen& out_;
  std::vector<PlotXY> a_, b_;
  ImGuiWindow* window_ = nullptr;
  long frame_ = 0;
};

TEST(DenseLinePicture, SameScreenAsTheBarsInOneTexture) {
  test::TestWindow window("Telvarin dense lines", 520, 340);
  WindowLoop loop;
  Seen seen;
  auto r = loop.run(window.options, [&](WindowLoop&) { return std::make_unique<Client>(seen); });
  set_pictures_enabled(true);
  if (!r) GTEST_SKIP() << "no window here: " << r.error();
  ASSERT_EQ(seen.shots[0].size(), 1u);
  ASSERT_EQ(seen.shots[1].size(), 1u);
  const Screenshot& bars = seen.shots[0][0];
  const Screenshot& picture = seen.shots[1][0];
  ASSERT_EQ(bars.width, picture.width);
  ASSERT_EQ(bars.height, picture.height);
  ASSERT_EQ(bars.rgba.size(), picture.rgba.size());

  // The same pixels but for the rounding of the blend's steps.
  std::size_t differ = 0, lit = 0;
  int worst = 0;
  for (std::size_t i = 0; i < bars.rgba.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(bars.rgba[i + c] - picture.rgba[i + c]));
    worst = std::max(worst, d);
    if (d > 2) ++differ;
    if (bars.rgba[i] > 60 || bars.rgba[i + 2] > 60) ++lit;
  }
  const std::size_t pixels = bars.rgba.size() / 4;
  EXPECT_GT(lit, pixels / 10);  // the lines were drawn at all
  EXPECT_LE(differ, pixels / 200) << "worst " << worst;
  EXPECT_LE(worst, 64);

  // The lines as bars: thousands of triangles; as a picture: a textured quad.
  long bar_tris = 0, picture_tris = 0;
  bool bar_texture = false, picture_texture = false;
  for (const Frame& f : seen.frames) {
    (f.pictures ? picture_tris : bar_tris) = f.triangles;
    (f.pictures ? picture_texture : bar_texture) = f.textured;
  }
  EXPECT_FALSE(bar_texture);
  EXPECT_TRUE(picture_texture);
  EXPECT_GT(bar_tris, 10 * picture_tris);
}

// The compositor against the painter's own rules on a few pixels: centres on a bar's left and
// top edges belong to it, those on its right and bottom edges do not; the soft edges ramp
// linearly; a see-through bar blends over an opaque one; the image holds straight alpha.
TEST(DenseLinePicture, BarsSampledAtPixelCentres) {
  const ColumnBar opaque[] = {{1.0f, 2.0f, 1.0f, 2.0f, 5.0f, 6.0f},
                              {2.5f, 3.5f, 0.0f, 0.0f, 3.0f, 3.0f}};
  const ColumnBar glass[] = {{1.0f, 3.0f, 4.0f, 4.0f, 8.0f, 8.0f}};
  const ColumnBarLayer layers[] = {{opaque, 0xFF0000FFu}, {glass, 0x8000FF00u}};
  const RgbaImage img = column_bars_image(0, 0, 4, 8, 1.0f, layers);
  ASSERT_EQ(img.width, 4u);
  ASSERT_EQ(img.height, 8u);
  auto px = [&](int x, int y) { return &img.pixels[(static_cast<std::size_t>(y) * 4 + x) * 4]; };
  // Column 1, rows 1 (top soft edge, centre 1.5: half way), 2..4 full red, 5 (half way down).
  EXPECT_EQ(px(1, 0)[3], 0);
  EXPECT_EQ(px(1, 1)[3], 128);
  EXPECT_EQ(px(1, 1)[0], 255);
  EXPECT_EQ(px(1, 3)[3], 255);
  // Row 4 onwards the half-transparent green lies over the red (columns 1 and 2: 1.0 … 3.0).
  const std::uint8_t* over = px(1, 4);
  EXPECT_EQ(over[3], 255);
  EXPECT_NEAR(over[0], 127, 1);
  EXPECT_NEAR(over[1], 128, 1);
  // Green alone over nothing keeps its own colour with its alpha.
  EXPECT_EQ(px(1, 7)[1], 255);
  EXPECT_EQ(px(1, 7)[3], 128);
  // The second red bar spans 2.5 … 3.5: it holds the centre 3.0 (column 2 is 2.5 … 3.5 → its
  // centre 2.5 is on the left edge, in) and not column 3 (centre 3.5, on the right edge).
  EXPECT_EQ(px(2, 1)[0], 255);
  EXPECT_EQ(px(2, 1)[3], 255);
  EXPECT_EQ(px(3, 1)[3], 0);
  // Column 0 and row 3 of the second bar (bottom edge at 3.0, centre 3.5): nothing.
  EXPECT_EQ(px(0, 2)[3], 0);
  EXPECT_EQ(px(2, 3)[3], 0);
}

}  // namespace
}  // namespace tv

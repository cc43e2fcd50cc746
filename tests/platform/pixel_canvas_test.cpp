// The processor's compositing of the toolkit's own geometry (anti-aliased polylines, filled
// shapes with their fringes, scissors) against the tests' plain rasteriser, which tests every
// pixel of every triangle: the rows walked between edge crossings, the tiles left alone once
// they are one opaque colour and the bands run side by side must not change a pixel.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "compute/pixel_raster.h"
#include "support/draw_raster.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

// Fixed seeds give repeatable scribbles. The generator steps a copy of the seed, and its top 24
// bits divided by 2^24 fit a float exactly, giving values from 0 up to but not including 1. With w
// = 128 the x coordinates run from 2 to about 126.
std::vector<ImVec2> noisy(int n, float w, float h, std::uint32_t seed) {
  std::vector<ImVec2> p;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
  };
  for (int i = 0; i < n; ++i)
    p.emplace_back(2.0f + next() * (w - 4.0f), 2.0f + next() * (h - 4.0f));
  return p;
}

// Draws the open line through points from up to, but not including, to; the caller keeps to within
// p.size().
void polyline(ImDrawList& dl, const std::vector<ImVec2>& p, std::size_t from, std::size_t to,
              ImU32 col, float width) {
  dl.AddPolyline(p.data() + from, static_cast<int>(to - from), col, ImDrawFlags_None, width);
}

// One picture to compare. x0 and y0 place the canvas's top left pixel in the draw list's
// coordinates, which draw uses too.
struct CanvasCase {
  const char* what;
  int x0, y0, w, h;
  ImDrawListFlags flags;
  std::function<void(ImDrawList&)> draw;
};

// The flag for textured lines is left out, so soft edges come from fringe triangles with fading
// vertex alpha; the canvas is handed vertices but no texture.
constexpr ImDrawListFlags kAa = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill;

const CanvasCase kCases[] = {
    {"an opaque noisy line over itself", 0, 0, 128, 96, kAa,
     [](ImDrawList& dl) {
       const auto p = noisy(4000, 128, 96, 1);
       polyline(dl, p, 0, p.size(), IM_COL32(90, 200, 255, 255), 1.2f);
     }},
    {"a half-transparent noisy line over itself", 0, 0, 128, 96, kAa,
     [](ImDrawList& dl) {
       // At alpha 140 each layer lets about 45% of what lies below through, so a triangle skipped,
       // repeated or drawn out of order shifts the colour.
       const auto p = noisy(3000, 128, 96, 2);
       polyline(dl, p, 0, p.size(), IM_COL32(255, 120, 40, 140), 2.6f);
     }},
    {"two colours in turn, each covering the other", 0, 0, 96, 80, kAa,
     [](ImDrawList& dl) {
       const auto p = noisy(6000, 96, 80, 3);
       // Runs share their joint: the first takes points 0 to 400, the next starts at 400. The last
       // begins at 5600 and is cut at 6000. Colour alternates by two and width by three, so the
       // pairing repeats after six runs.
       for (std::size_t at = 0; at + 1 < p.size(); at += 400)
         polyline(dl, p, at, std::min(at + 401, p.size()),
                  (at / 400) % 2 ? IM_COL32(255, 90, 90, 255) : IM_COL32(90, 255, 140, 255),
                  (at / 400) % 3 ? 1.2f : 2.6f);
     }},
    {"enough triangles for bands side by side", 0, 0, 200, 140, kAa,
     [](ImDrawList& dl) {
       const auto p = noisy(5000, 200, 140, 4);
       polyline(dl, p, 0, p.size(), IM_COL32(0, 120, 255, 255), 1.2f);
       polyline(dl, p, 0, 4000, IM_COL32(255, 200, 90, 200), 2.5f);
     }},
    {"a canvas more than 64 tiles wide", 0, 0, 1100, 32, kAa,
     [](ImDrawList& dl) {
       // One opaque colour over it all, a see-through patch in the second word of tiles, then
       // lines of the first colour over both.
       dl.AddRectFilled(ImVec2(0, 0), ImVec2(1100, 32), IM_COL32(90, 200, 255, 255));
       dl.AddRectFilled(ImVec2(1030, 0), ImVec2(1090, 32), IM_COL32(255, 90, 90, 128));
       // Eight lines, from y = 3 to 28.9, each falling only 0.6 pixels over some 900, so their
       // edges cross rows very slowly.
       for (float y = 3.0f; y < 30.0f; y += 3.7f)
         dl.AddLine(ImVec2(100.0f + 3.0f * y, y), ImVec2(1080.0f, y + 0.6f),
                    IM_COL32(90, 200, 255, 255), 1.2f);
     }},
    {"shapes under fractional scissors, the canvas off the origin", 7, 5, 100, 70, kAa,
     [](ImDrawList& dl) {
       dl.PushClipRect(ImVec2(10.3f, 8.7f), ImVec2(90.6f, 60.2f));
       dl.AddRectFilled(ImVec2(12.5f, 10.5f), ImVec2(40.5f, 30.5f), IM_COL32(200, 50, 50, 180));
       dl.AddCircleFilled(ImVec2(50.2f, 40.7f), 17.3f, IM_COL32(50, 200, 90, 200));
       dl.AddRect(ImVec2(20, 20), ImVec2(80, 55), IM_COL32(255, 255, 255, 255), 0.0f, 0, 1.0f);
       dl.AddRectFilledMultiColor(ImVec2(60.3f, 9.2f), ImVec2(88.7f, 58.1f),
                                  IM_COL32(255, 0, 0, 255), IM_COL32(0, 255, 0, 200),
                                  IM_COL32(0, 0, 255, 120), IM_COL32(255, 255, 255, 40));
       dl.PopClipRect();
       // This scissor reaches past the canvas, which ends at x = 107 and y = 75, so the canvas's
       // own bounds must cut the line.
       dl.PushClipRect(ImVec2(60.0f, 0.0f), ImVec2(200.0f, 200.0f));
       const auto p = noisy(800, 107, 75, 5);
       polyline(dl, p, 0, p.size(), IM_COL32(90, 200, 255, 255), 1.2f);
       dl.PopClipRect();
     }},
    {"edges through pixel centres, no fringes", 0, 0, 64, 48, 0,
     [](ImDrawList& dl) {
       dl.AddRectFilled(ImVec2(10.5f, 10.5f), ImVec2(20.5f, 30.5f), IM_COL32(255, 0, 0, 255));
       dl.AddRectFilled(ImVec2(20.5f, 10.5f), ImVec2(30.5f, 30.5f), IM_COL32(0, 0, 255, 128));
       // The two triangles share the diagonal from (30.5, 5.5) to (50.5, 25.5), which runs through
       // pixel centres. Both are translucent, so a centre painted twice or by neither shows.
       dl.AddTriangleFilled(ImVec2(30.5f, 5.5f), ImVec2(50.5f, 25.5f), ImVec2(30.5f, 45.5f),
                            IM_COL32(0, 255, 0, 160));
       dl.AddTriangleFilled(ImVec2(30.5f, 5.5f), ImVec2(60.5f, 5.5f), ImVec2(50.5f, 25.5f),
                            IM_COL32(255, 255, 0, 160));
       dl.AddQuadFilled(ImVec2(5, 35), ImVec2(25.25f, 36.5f), ImVec2(26, 47), ImVec2(4.5f, 45.5f),
                        IM_COL32(255, 255, 255, 255));
     }},
};

TEST(PixelCanvas, MatchesThePlainRasteriserPixelForPixel) {
  test::GuiHarness h(ImVec2(1200, 300));
  h.run(1);
  const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
  for (const CanvasCase& c : kCases) {
    ImDrawList dl(ImGui::GetDrawListSharedData());
    // The reset also restores the list's flags from the shared data, so the case's flags have to
    // be set after it.
    dl._ResetForNewFrame();
    dl.Flags = c.flags | ImDrawListFlags_AllowVtxOffset;
    dl.PushClipRect(ImVec2(0, 0), ImVec2(1200, 300));
    dl.PushTextureID(ImGui::GetIO().Fonts->TexID);
    c.draw(dl);

    PixelCanvas canvas(c.x0, c.y0, c.w, c.h);
    for (const ImDrawCmd& cmd : dl.CmdBuffer) {
      if (cmd.ElemCount == 0 || cmd.UserCallback) continue;
      // The cast relies on RasterVertex having ImDrawVert's layout. Indices count from the
      // command's VtxOffset, so the span starts there and is shortened by as much.
      const auto* v = reinterpret_cast<const RasterVertex*>(dl.VtxBuffer.Data) + cmd.VtxOffset;
      canvas.add_triangles(
          std::span<const RasterVertex>(
              v, static_cast<std::size_t>(dl.VtxBuffer.Size) - cmd.VtxOffset),
          std::span<const std::uint16_t>(dl.IdxBuffer.Data + cmd.IdxOffset, cmd.ElemCount),
          {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w});
    }
    const RgbaImage img = canvas.image();
    test::RgbPicture ref;
    // The reference starts at the list's origin, so it also holds the margin before the canvas:
    // 107 by 75 for the case at (7, 5), whose first canvas pixel is compared with ref.at(7, 5).
    ref.width = c.x0 + c.w;
    ref.height = c.y0 + c.h;
    ref.rgb.assign(static_cast<std::size_t>(ref.width) * ref.height * 3, 0.0f);
    test::rasterize_list(dl, white, ref);

    // Over black the picture gives the plain rasteriser's colours but for its 8-bit rounding.
    int worse = 0, lit = 0;
    float worst = 0.0f;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * c.w + x) * 4];
        const float* r = ref.at(c.x0 + x, c.y0 + y);
        float d = 0.0f;
        // The canvas keeps colour apart from alpha, so it is multiplied here to lie over black:
        // 200 at alpha 128 becomes about 100.
        for (int k = 0; k < 3; ++k)
          d = std::max(d, std::fabs(p[k] / 255.0f * (p[3] / 255.0f) - r[k]));
        worst = std::max(worst, d);
        // Rounding colour and alpha by half a step each can add up to about one step of 255; the
        // limit sits just above.
        worse += d > 1.2f / 255.0f;
        lit += p[3] > 0;
      }
    EXPECT_EQ(worse, 0) << c.what << ": worst " << worst * 255.0f << "/255";
    // Two blank pictures would match too, so over a tenth of the canvas must hold something: more
    // than 1228 pixels at 128 by 96.
    EXPECT_GT(lit, c.w * c.h / 10) << c.what;
  }
}

}  // namespace
}  // namespace tv

// The processor's compositing of triangles into a picture, its runs of pixels, and the thinning
// of screen polylines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "compute/pixel_raster.h"

namespace tv {
namespace {

constexpr std::uint32_t rgba(int r, int g, int b, int a) {
  return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
}

std::array<int, 4> pixel(const RgbaImage& img, int x, int y) {
  const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Two half-transparent quads of two triangles each, the second over part of the first: every
// pixel centre inside a quad is painted once per quad (none twice along a quad's diagonal,
// none left out), the overlap composited in order, and the clip cuts as a scissor of whole
// pixels.
TEST(PixelCanvas, QuadsCompositedOncePerPixelInOrderWithinTheClip) {
  PixelCanvas canvas(10, 20, 8, 6);
  auto quad = [](float x0, float y0, float x1, float y1, std::uint32_t c) {
    return std::vector<RasterVertex>{
        {x0, y0, 0, 0, c}, {x1, y0, 0, 0, c}, {x1, y1, 0, 0, c}, {x0, y1, 0, 0, c}};
  };
  const std::vector<std::uint16_t> idx{0, 1, 2, 0, 2, 3};
  canvas.add_triangles(quad(10, 20, 17, 25, rgba(255, 0, 0, 128)), idx, {0, 0, 100, 100});
  canvas.add_triangles(quad(13, 22, 30, 40, rgba(0, 0, 255, 128)), idx, {0, 0, 16.7f, 100});
  const RgbaImage img = canvas.image();
  ASSERT_EQ(img.width, 8u);
  ASSERT_EQ(img.height, 6u);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool red = x < 7 && y < 5, blue = x >= 3 && x < 6 && y >= 2;
      const auto p = pixel(img, x, y);
      if (red && blue) {
        // 0.5 red under 0.5 blue: alpha 0.75, colour (1/3 red, 2/3 blue) unpremultiplied.
        EXPECT_NEAR(p[3], 191, 1) << x << "," << y;
        EXPECT_NEAR(p[0], 85, 2) << x << "," << y;
        EXPECT_NEAR(p[2], 170, 2) << x << "," << y;
      } else if (red) {
        EXPECT_EQ(p, (std::array<int, 4>{255, 0, 0, 128})) << x << "," << y;
      } else if (blue) {
        EXPECT_EQ(p, (std::array<int, 4>{0, 0, 255, 128})) << x << "," << y;
      } else {
        EXPECT_EQ(p[3], 0) << x << "," << y;
      }
    }
  // Runs of equal pixels: row 0 is one red run; row 2 red, mixed, blue past the red, nothing.
  const std::vector<PixelRun> runs = pixel_runs(img);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0].x0, 0u);
  EXPECT_EQ(runs[0].x1, 7u);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> row2;
  for (const PixelRun& r : runs)
    if (r.y == 2) row2.emplace_back(r.x0, r.x1);
  EXPECT_EQ(row2, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 3}, {3, 6}, {6, 7}}));
}

// Triangles the painter should never hand over leave the picture as it is; one whose corners
// lie a million pixels away covers every pixel, exactly.
TEST(PixelCanvas, LeavesOutBrokenTrianglesAndCoversHugeOnes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::uint32_t red = rgba(255, 0, 0, 255), clear = rgba(255, 0, 0, 0);
  auto tri = [](RasterVertex a, RasterVertex b, RasterVertex c) {
    return std::vector<RasterVertex>{a, b, c};
  };
  const struct {
    const char* what;
    std::vector<RasterVertex> v;
    std::vector<std::uint16_t> idx;
    RasterClip clip;
    bool covers;
  } cases[] = {
      {"a corner not a number",
       tri({nan, 0, 0, 0, red}, {100, 0, 0, 0, red}, {0, 100, 0, 0, red}),
       {0, 1, 2},
       {0, 0, 100, 100},
       false},
      {"a corner at infinity",
       tri({-inf, 0, 0, 0, red}, {100, 0, 0, 0, red}, {0, 100, 0, 0, red}),
       {0, 1, 2},
       {0, 0, 100, 100},
       false},
      {"an index past the corners",
       tri({0, 0, 0, 0, red}, {100, 0, 0, 0, red}, {0, 100, 0, 0, red}),
       {0, 1, 3},
       {0, 0, 100, 100},
       false},
      {"no area",
       tri({0, 0, 0, 0, red}, {50, 50, 0, 0, red}, {100, 100, 0, 0, red}),
       {0, 1, 2},
       {0, 0, 100, 100},
       false},
      {"all transparent",
       tri({0, 0, 0, 0, clear}, {100, 0, 0, 0, clear}, {0, 100, 0, 0, clear}),
       {0, 1, 2},
       {0, 0, 100, 100},
       false},
      {"an empty clip",
       tri({0, 0, 0, 0, red}, {100, 0, 0, 0, red}, {0, 100, 0, 0, red}),
       {0, 1, 2},
       {15, 0, 15, 100},
       false},
      {"a clip past any number of pixels",
       tri({0, 0, 0, 0, red}, {100, 0, 0, 0, red}, {0, 100, 0, 0, red}),
       {0, 1, 2},
       {-1e30f, -1e30f, 1e30f, 1e30f},
       true},
      {"corners a million pixels away",
       tri({-1e6f, -1e6f, 0, 0, red}, {1e6f, -1e6f, 0, 0, red}, {0, 1e6f, 0, 0, red}),
       {0, 1, 2},
       {-1e7f, -1e7f, 1e7f, 1e7f},
       true},
  };
  for (const auto& c : cases) {
    PixelCanvas canvas(10, 20, 8, 6);
    canvas.add_triangles(c.v, c.idx, c.clip);
    const RgbaImage img = canvas.image();
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(pixel(img, x, y),
                  (c.covers ? std::array<int, 4>{255, 0, 0, 255} : std::array<int, 4>{0, 0, 0, 0}))
            << c.what << " " << x << "," << y;
  }
}

TEST(ThinPolyline, KeepsEndsBreaksAndPointsAPixelApart) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    std::vector<RasterPoint> in;
    std::vector<RasterPoint> out;
  } cases[] = {
      {"sub-pixel zigzag",
       {{0, 0}, {0.3f, 0.2f}, {0.1f, -0.2f}, {1.2f, 0}, {1.4f, 0.1f}, {3, 0}},
       {{0, 0}, {1.2f, 0}, {3, 0}}},
      {"last point kept though near", {{0, 0}, {2, 0}, {2.2f, 0}}, {{0, 0}, {2, 0}, {2.2f, 0}}},
      {"a gap breaks the line once",
       {{0, 0}, {0.5f, 0}, {nan, nan}, {nan, nan}, {5, 5}, {5.1f, 5}},
       {{0, 0}, {0.5f, 0}, {nan, nan}, {5, 5}, {5.1f, 5}}},
      {"nothing but gaps", {{nan, nan}, {nan, 1}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<RasterPoint> out;
    thin_polyline(c.in, 1.0f, out);
    ASSERT_EQ(out.size(), c.out.size()) << c.what;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (std::isnan(c.out[i].x)) {
        EXPECT_TRUE(std::isnan(out[i].x)) << c.what;
        continue;
      }
      EXPECT_EQ(out[i].x, c.out[i].x) << c.what << " " << i;
      EXPECT_EQ(out[i].y, c.out[i].y) << c.what << " " << i;
    }
  }
}

}  // namespace
}  // namespace tv

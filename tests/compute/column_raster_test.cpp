// The largest rectangle of whole opaque blocks of a picture: what the picture hides.
#include <gtest/gtest.h>

#include <vector>

#include "compute/column_raster.h"

namespace tv {
namespace {

struct Clear {
  int x, y;  // a pixel left see-through (alpha 254), or none with x < 0
};

RgbaImage opaque_image(int w, int h, std::vector<Clear> clear) {
  RgbaImage img;
  img.width = static_cast<std::uint32_t>(w);
  img.height = static_cast<std::uint32_t>(h);
  img.pixels.assign(static_cast<std::size_t>(w) * h * 4, 255);
  for (const Clear& c : clear)
    if (c.x >= 0) img.pixels[(static_cast<std::size_t>(c.y) * w + c.x) * 4 + 3] = 254;
  return img;
}

TEST(OpaqueBox, LargestRectangleOfWholeOpaqueBlocks) {
  struct Case {
    const char* what;
    int w, h;
    std::vector<Clear> clear;
    PixelBox want;
  };
  const Case cases[] = {
      // Blocks along the right and bottom edges are cut by them and count as they are.
      {"all opaque", 40, 24, {}, {0, 0, 40, 24}},
      // One see-through pixel takes out its block: the largest remaining side wins.
      {"a clear pixel in the top left block", 64, 32, {{3, 3}}, {16, 0, 64, 32}},
      {"a clear pixel in the bottom row", 48, 48, {{20, 40}}, {0, 0, 48, 32}},
      // Two clear blocks side by side in the middle row: above or below them, whichever is larger.
      {"a clear band", 32, 48, {{2, 20}, {30, 20}}, {0, 0, 32, 16}},
      {"nothing opaque", 16, 16, {{8, 8}}, {}},
      {"no pixels", 0, 0, {}, {}},
  };
  for (const Case& c : cases) {
    const PixelBox b = opaque_box(opaque_image(c.w, c.h, c.clear), 16);
    EXPECT_EQ(b.area(), c.want.area()) << c.what;
    if (c.want.empty()) continue;
    EXPECT_TRUE(b.x0 == c.want.x0 && b.y0 == c.want.y0 && b.x1 == c.want.x1 && b.y1 == c.want.y1)
        << c.what << ": " << b.x0 << "," << b.y0 << " – " << b.x1 << "," << b.y1;
  }
}

}  // namespace
}  // namespace tv

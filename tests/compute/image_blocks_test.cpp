// Blocks of a picture: the largest rectangle of whole opaque ones (what the picture hides) and
// the rectangles of those that hold anything (where it is drawn at all).
#include <gtest/gtest.h>

#include <vector>

#include "compute/image_blocks.h"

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

// Pixels painted (alpha > 0) over a transparent image.
RgbaImage painted_image(int w, int h, std::vector<Clear> painted) {
  RgbaImage img = opaque_image(w, h, {});
  for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 0;
  for (const Clear& c : painted) img.pixels[(static_cast<std::size_t>(c.y) * w + c.x) * 4 + 3] = 1;
  return img;
}

TEST(PaintedBlocks, RunsOfBlocksThatHoldAnythingJoinedDownwards) {
  // 64 × 40: blocks of 16, four columns, three rows (the last cut to 8 pixels).
  const std::vector<PixelBox> boxes = painted_blocks(
      painted_image(64, 40, {{1, 1}, {17, 2}, {40, 5}, {2, 20}, {18, 30}, {60, 39}}), 16);
  // Row 0: blocks 0, 1 and 2 → one run; row 1: blocks 0 and 1; row 2: block 3, cut at the edges.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_TRUE(boxes[0].x0 == 0 && boxes[0].y0 == 0 && boxes[0].x1 == 48 && boxes[0].y1 == 16);
  EXPECT_TRUE(boxes[1].x0 == 0 && boxes[1].y0 == 16 && boxes[1].x1 == 32 && boxes[1].y1 == 32);
  EXPECT_TRUE(boxes[2].x0 == 48 && boxes[2].y0 == 32 && boxes[2].x1 == 64 && boxes[2].y1 == 40);
  // The same run on consecutive rows is one box; an empty image has none.
  const std::vector<PixelBox> column =
      painted_blocks(painted_image(32, 48, {{20, 0}, {20, 17}, {31, 47}}), 16);
  ASSERT_EQ(column.size(), 1u);
  EXPECT_TRUE(column[0].x0 == 16 && column[0].y0 == 0 && column[0].x1 == 32 && column[0].y1 == 48);
  EXPECT_TRUE(painted_blocks(painted_image(32, 32, {}), 16).empty());
}

}  // namespace
}  // namespace tv

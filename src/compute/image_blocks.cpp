#include "compute/image_blocks.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tv {

namespace {

bool sized(const RgbaImage& img, int tile) {
  return img.width > 0 && img.height > 0 && tile > 0 &&
         img.pixels.size() >= static_cast<std::size_t>(img.width) * img.height * 4;
}

// For one row of blocks, whether each block passes `keep` on every pixel's alpha (`all`) or on
// at least one.
template <typename Keep>
void block_row(const RgbaImage& img, int tile, int ty, bool all, Keep keep,
               std::vector<bool>& out) {
  const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  out.assign(static_cast<std::size_t>((w + tile - 1) / tile), all);
  const int y1 = std::min(h, (ty + 1) * tile);
  for (int y = ty * tile; y < y1; ++y) {
    const std::uint8_t* row = img.pixels.data() + static_cast<std::size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x)
      if (keep(row[x * 4 + 3]) != all) out[static_cast<std::size_t>(x / tile)] = !all;
  }
}

}  // namespace

PixelBox opaque_box(const RgbaImage& img, int tile) {
  if (!sized(img, tile)) return {};
  const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  const int tw = (w + tile - 1) / tile, th = (h + tile - 1) / tile;
  // Per block column, how many opaque blocks end at the current block row (a histogram whose
  // largest rectangle is the largest opaque one ending there).
  std::vector<int> run(static_cast<std::size_t>(tw), 0);
  std::vector<bool> opaque;
  std::vector<int> stack;
  PixelBox best;
  long best_area = 0;
  for (int ty = 0; ty < th; ++ty) {
    block_row(
        img, tile, ty, true, [](std::uint8_t a) { return a == 255; }, opaque);
    const int y1 = std::min(h, (ty + 1) * tile);
    for (int tx = 0; tx < tw; ++tx) run[tx] = opaque[tx] ? run[tx] + 1 : 0;
    stack.clear();
    for (int tx = 0; tx <= tw; ++tx) {
      const int height = tx < tw ? run[tx] : 0;
      while (!stack.empty() && run[stack.back()] >= height) {
        const int top = run[stack.back()];
        stack.pop_back();
        const int left = stack.empty() ? 0 : stack.back() + 1;
        if (top == 0) continue;
        PixelBox b{left * tile, (ty + 1 - top) * tile, std::min(w, tx * tile), y1};
        if (b.area() > best_area) best = b, best_area = b.area();
      }
      stack.push_back(tx);
    }
  }
  return best;
}

std::vector<PixelBox> painted_blocks(const RgbaImage& img, int tile) {
  std::vector<PixelBox> out;
  if (!sized(img, tile)) return out;
  const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  const int th = (h + tile - 1) / tile;
  std::vector<bool> painted;
  std::vector<std::size_t> above, here;  // the boxes that reach the previous row, this one
  for (int ty = 0; ty < th; ++ty) {
    block_row(
        img, tile, ty, false, [](std::uint8_t a) { return a != 0; }, painted);
    here.clear();
    const int y0 = ty * tile, y1 = std::min(h, y0 + tile);
    for (std::size_t tx = 0; tx < painted.size();) {
      if (!painted[tx]) {
        ++tx;
        continue;
      }
      std::size_t end = tx;
      while (end < painted.size() && painted[end]) ++end;
      const int x0 = static_cast<int>(tx) * tile, x1 = std::min(w, static_cast<int>(end) * tile);
      // Joined to the box above that spans the same columns.
      const auto it = std::find_if(above.begin(), above.end(), [&](std::size_t b) {
        return out[b].x0 == x0 && out[b].x1 == x1;
      });
      if (it != above.end()) {
        out[*it].y1 = y1;
        here.push_back(*it);
      } else {
        here.push_back(out.size());
        out.push_back({x0, y0, x1, y1});
      }
      tx = end;
    }
    above.swap(here);
  }
  return out;
}

}  // namespace tv

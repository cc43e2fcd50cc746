/*
 * Paints the bars layer by layer into a float buffer, then turns that buffer into an 8-bit image.
 * The buffer keeps colour multiplied by alpha and is stored column by column, while the image
 * holds straight alpha row by row, so the last loop both transposes and divides. Later bars blend
 * over earlier ones, so the order of layers, and of bars within one, affects the result.
 */
#include "compute/column_raster.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tv {

namespace {

// The first pixel whose centre lies at or after `edge` (in pixels).
int first_centre_at(float edge) { return static_cast<int>(std::ceil(edge - 0.5f)); }

}  // namespace

RgbaImage column_bars_image(int x0, int y0, int width, int height, float scale,
                            std::span<const ColumnBarLayer> layers) {
  RgbaImage img;
  width = std::max(width, 0);
  height = std::max(height, 0);
  img.width = static_cast<std::uint32_t>(width);
  img.height = static_cast<std::uint32_t>(height);
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // Premultiplied R, G, B and alpha, column by column: a bar's pixels lie next to each other.
  std::vector<float> px(n * 4, 0.0f);
  std::vector<float> weight;  // the colour's share on each row of a bar

  for (const ColumnBarLayer& layer : layers) {
    float col[4];
    for (int k = 0; k < 4; ++k)
      col[k] = static_cast<float>((layer.rgba >> (8 * k)) & 0xFF) / 255.0f;
    // A layer with zero alpha would leave each pixel as it was.
    if (!(col[3] > 0.0f)) continue;
    for (const ColumnBar& b : layer.bars) {
      const float bx0 = b.x0 * scale, bx1 = b.x1 * scale;
      const float by0 = b.y0 * scale, by1 = b.y1 * scale, by2 = b.y2 * scale, by3 = b.y3 * scale;
      if (!(bx1 > bx0) || !(by3 > by0)) continue;  // also drops non-finite bars
      // Rounding both edges the same way lets bars that share an edge meet without overlap or gap:
      // a bar from 10.5 to 12.5 covers columns 10 and 11. The limits are then clipped to the
      // image, which keeps the buffer indices below in range.
      const int cx0 = std::max(first_centre_at(bx0), x0);
      const int cx1 = std::min(first_centre_at(bx1), x0 + width);
      const int cy0 = std::max(first_centre_at(by0), y0);
      const int cy1 = std::min(first_centre_at(by3), y0 + height);
      if (cx1 <= cx0 || cy1 <= cy0) continue;
      weight.resize(static_cast<std::size_t>(cy1 - cy0));
      for (int y = cy0; y < cy1; ++y) {
        const float c = static_cast<float>(y) + 0.5f;
        float w = 1.0f;
        // A row in this branch has its centre at or after by0 and before by1, so the divisor is
        // positive even for bars with hard edges elsewhere. With by0 = 10 and by1 = 12, rows 10
        // and 11 get 0.25 and 0.75.
        if (c < by1)
          w = (c - by0) / (by1 - by0);
        else if (c >= by2)
          w = (by3 - c) / (by3 - by2);
        weight[static_cast<std::size_t>(y - cy0)] = std::clamp(w, 0.0f, 1.0f);
      }
      for (int x = cx0; x < cx1; ++x) {
        float* p = &px[(static_cast<std::size_t>(x - x0) * static_cast<std::size_t>(height) +
                        static_cast<std::size_t>(cy0 - y0)) *
                       4];
        for (int y = cy0; y < cy1; ++y, p += 4) {
          const float a = col[3] * weight[static_cast<std::size_t>(y - cy0)];
          if (a >= 1.0f) {  // an opaque pixel hides what was there
            p[0] = col[0], p[1] = col[1], p[2] = col[2], p[3] = 1.0f;
            continue;
          }
          // Source-over blending: alpha 0.5 over alpha 0.5 leaves 0.75.
          const float keep = 1.0f - a;
          p[0] = col[0] * a + p[0] * keep;
          p[1] = col[1] * a + p[1] * keep;
          p[2] = col[2] * a + p[2] * keep;
          p[3] = a + p[3] * keep;
        }
      }
    }
  }

  img.pixels.assign(n * 4, 0);
  for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x)
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      const float* p = &px[(x * static_cast<std::size_t>(height) + y) * 4];
      const float a = p[3];
      if (!(a > 0.0f)) continue;
      std::uint8_t* o = &img.pixels[(y * static_cast<std::size_t>(width) + x) * 4];
      // Undoes the multiplication by alpha and scales to bytes in one factor: a stored 0.25 at
      // alpha 0.5 becomes 0.25 * 510 = 127.5, rounded to 128.
      const float k = 255.0f / a;
      for (int c = 0; c < 3; ++c)
        o[c] = static_cast<std::uint8_t>(std::clamp(p[c] * k + 0.5f, 0.0f, 255.0f));
      o[3] = static_cast<std::uint8_t>(std::clamp(a * 255.0f + 0.5f, 0.0f, 255.0f));
    }
  return img;
}

}  // namespace tv

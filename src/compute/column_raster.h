// The picture of dense lines drawn as one bar per pixel column, composited on the processor.
// A long curve at the scale of a whole recording is hundreds of bars a pixel wide and as tall
// as the plot; a software renderer pays for such slivers many times what it pays for the same
// pixels in one image, so the plot draws the image instead: the same picture.
#pragma once

#include <cstdint>
#include <span>

#include "geo/texture.h"  // RgbaImage

namespace tv {

// One bar, in points: columns [x0, x1), its colour rising from transparent at y0 to full at
// y1, full down to y2 and falling back to transparent at y3 (y0 <= y1 <= y2 <= y3; equal
// values for a bar without soft edges).
struct ColumnBar {
  float x0 = 0.0f, x1 = 0.0f, y0 = 0.0f, y1 = 0.0f, y2 = 0.0f, y3 = 0.0f;
};

// The bars of one line in one colour (packed with R in the low byte).
struct ColumnBarLayer {
  std::span<const ColumnBar> bars;
  std::uint32_t rgba = 0;
};

// The pixels [x0, x0 + width) × [y0, y0 + height) of the target (points scaled by `scale` to
// pixels) where the layers are drawn in order, each bar as the 2D painter's quads with their
// colours interpolated along Y: sampled at pixel centres (a bar holds the centres on its left
// and top edges, not those on its right and bottom ones), blended over what is there with
// their alpha. Straight alpha: drawn over a background with alpha blending it gives what the
// bars drawn there in order give.
RgbaImage column_bars_image(int x0, int y0, int width, int height, float scale,
                            std::span<const ColumnBarLayer> layers);

}  // namespace tv

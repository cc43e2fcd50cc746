// Blocks of a picture's pixels: where it hides what lies under it, and where it draws at all.
// On a software renderer every pixel a picture covers costs, even a see-through one.
#pragma once

#include <vector>

#include "geo/texture.h"  // RgbaImage

namespace tv {

// Pixels [x0, x1) × [y0, y1) of an image.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  long area() const { return empty() ? 0 : static_cast<long>(x1 - x0) * (y1 - y0); }
};

// The largest rectangle of `img` made of whole `tile` × `tile` blocks (those along the right
// and bottom edges cut by them) whose pixels are all fully opaque: what is drawn under the
// image there cannot be seen. Empty when there is none.
PixelBox opaque_box(const RgbaImage& img, int tile = 16);

// The blocks of `tile` × `tile` pixels (cut by the right and bottom edges) that hold a pixel
// that is not fully transparent, as rectangles: the runs of such blocks along each row of
// blocks, a run joined to the one above when it spans the same columns.
std::vector<PixelBox> painted_blocks(const RgbaImage& img, int tile = 16);

}  // namespace tv

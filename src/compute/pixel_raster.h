// Pictures of dense geometry at the pixel grid of their area: triangles with per-vertex colours
// (as the 2D painter hands them to the GPU) composited on the processor into one RGBA image,
// the image cut into runs of equal pixels, and the thinning of a screen polyline. A window that
// draws far more triangles than its area has pixels shows the image instead: the same picture.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "geo/texture.h"  // RgbaImage

namespace tv {

// Laid out as the painter's vertex (position, texture coordinate, packed colour with R in the
// low byte). The texture coordinate is not read: only untextured geometry is composited.
struct RasterVertex {
  float x = 0.0f, y = 0.0f, u = 0.0f, v = 0.0f;
  std::uint32_t col = 0;
};

// A clip rectangle in points (min x, min y, max x, max y).
struct RasterClip {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
};

// The pixels [x0, x0 + width) × [y0, y0 + height) of the target, points scaled by `scale` to
// pixels. Triangles are sampled at pixel centres, the GPU's way (an edge through a centre
// belongs to the triangle on its top or left), inside the clip as the painter's scissor cuts it,
// and blended over what is there with their alpha, in order.
//
// Each triangle is walked row by row between the crossings of its edges; a crossing within a
// hair of a pixel centre is settled by the exact edge test. Long geometry of one colour
// (a noisy line thousands of times over the same pixels) soon covers whole tiles of the image
// with that colour, opaque: a triangle of that colour (any alpha) leaves such a tile as it is,
// so its rows over tiles all covered so are not walked at all.
class PixelCanvas {
 public:
  PixelCanvas(int x0, int y0, int width, int height, float scale = 1.0f);

  void add_triangles(std::span<const RasterVertex> vertices, std::span<const std::uint16_t> indices,
                     const RasterClip& clip);

  int x0() const { return x0_; }
  int y0() const { return y0_; }
  int width() const { return w_; }
  int height() const { return h_; }

  // The picture with straight alpha: drawn over a background with alpha blending it gives what
  // the triangles drawn there in order give.
  RgbaImage image() const;

  static constexpr int kTile = 16;  // pixels a side of a tile

 private:
  // The triangles' pixels in columns [lx0, lx1) of rows [ly0, ly1), of the triangles whose
  // `reach` has the bit `band` when there is one. Bands of rows that start on a tile row may
  // run side by side.
  void add_band(std::span<const RasterVertex> vertices, std::span<const std::uint16_t> indices,
                const std::uint8_t* reach, std::uint8_t band, int lx0, int lx1, int ly0, int ly1);
  // Whether tile `t` is one opaque colour now (tile_full_).
  void look_at_tile(std::size_t t);
  void set_full(std::size_t t, std::uint32_t colour);
  // Whether tiles [tx0, tx1] of tile row `ty` are all of the opaque colour `colour`.
  bool row_kept(int ty, int tx0, int tx1, std::uint32_t colour) const;
  int x0_, y0_, w_, h_;
  float scale_;
  std::vector<float> px_;  // premultiplied R, G, B and alpha per pixel
  int tiles_x_ = 0;
  // Per tile: the packed colour (alpha byte 0xFF) every pixel of the tile has, opaque, or 0; and
  // the pixels written into it since it was last looked at.
  std::vector<std::uint32_t> tile_full_, tile_writes_;
  // Per tile row: a bit per tile whose colour is set in tile_full_, and the colour all those
  // tiles share (0 when there are none, kMixed once they have had two).
  int words_ = 0;
  std::vector<std::uint64_t> full_bits_;
  std::vector<std::uint32_t> row_colour_;
  static constexpr std::uint32_t kMixed = 1;
};

// A run of equal pixels of one row of an image: columns [x0, x1) of row y.
struct PixelRun {
  std::uint32_t x0 = 0, x1 = 0, y = 0;
  std::uint32_t rgba = 0;  // packed with R in the low byte
};
// The runs of the pixels that are not fully transparent, row by row from the top.
std::vector<PixelRun> pixel_runs(const RgbaImage& image);

struct RasterPoint {
  float x = 0.0f, y = 0.0f;
};
// A screen polyline without the points closer than `step` to the last point kept (the last
// point always kept): the same path at the pixel scale, without the turns of a fraction of a
// pixel that make a wide line's joins stick out. A non-finite point breaks the line; it is kept
// once between the pieces.
void thin_polyline(std::span<const RasterPoint> in, float step, std::vector<RasterPoint>& out);

// The segments of a screen polyline that show something the segments before them do not (a
// track driven lap after lap over the same path): walked in order, a segment is left out when
// every square of `cell` points its centre line passes through, inside `clip` widened by
// `margin`, is already crossed by `depth` segments kept before it (the soft edges of that many
// lines laid over each other are as opaque as those of any more), or when it passes through
// none of them (it lies outside). A non-finite point breaks the line. `out` gets the segments
// kept, two points each.
void uncovered_segments(std::span<const RasterPoint> in, const RasterClip& clip, float cell,
                        float margin, int depth, std::vector<RasterPoint>& out);

}  // namespace tv

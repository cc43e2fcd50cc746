#include "compute/pixel_raster.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

namespace tv {

PixelCanvas::PixelCanvas(int x0, int y0, int width, int height, float scale)
    : x0_(x0), y0_(y0), w_(std::max(width, 0)), h_(std::max(height, 0)), scale_(scale) {
  px_.assign(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_) * 4, 0.0f);
}

namespace {

struct P2 {
  double x, y;
};

double edge(P2 a, P2 b, P2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// An edge through a pixel centre counts for the triangle it bounds on the top or the left.
bool owns_ties(P2 a, P2 b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return dy < 0.0 || (dy == 0.0 && dx > 0.0);
}

float channel(std::uint32_t c, int k) { return static_cast<float>((c >> (8 * k)) & 0xFF) / 255.0f; }

}  // namespace

void PixelCanvas::add_triangles(std::span<const RasterVertex> vertices,
                                std::span<const std::uint16_t> indices, const RasterClip& clip) {
  // The scissor as the painter's back end sets it: truncated origin and size, in pixels.
  const float cx0 = clip.x0 * scale_, cy0 = clip.y0 * scale_;
  const float cx1 = clip.x1 * scale_, cy1 = clip.y1 * scale_;
  if (!(cx1 > cx0) || !(cy1 > cy0)) return;
  const int sx0 = static_cast<int>(cx0), sy0 = static_cast<int>(cy0);
  const int sx1 = sx0 + static_cast<int>(cx1 - cx0), sy1 = sy0 + static_cast<int>(cy1 - cy0);
  const int lx0 = std::max(sx0, x0_), ly0_all = std::max(sy0, y0_);
  const int lx1 = std::min(sx1, x0_ + w_), ly1_all = std::min(sy1, y0_ + h_);
  if (lx1 <= lx0 || ly1_all <= ly0_all) return;
  // Bands of rows on threads of their own for many triangles: each band takes every triangle
  // in order, so the compositing order stays that of the list.
  const std::size_t tris = indices.size() / 3;
  const int rows = ly1_all - ly0_all;
  int bands = 1;
  if (tris >= 20'000 && rows >= 64)
    bands = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  if (bands == 1) {
    add_band(vertices, indices, lx0, lx1, ly0_all, ly1_all);
    return;
  }
  std::vector<std::thread> threads;
  for (int b = 1; b < bands; ++b) {
    const int y0 = ly0_all + rows * b / bands, y1 = ly0_all + rows * (b + 1) / bands;
    try {
      threads.emplace_back([=, this] { add_band(vertices, indices, lx0, lx1, y0, y1); });
    } catch (const std::system_error&) {
      add_band(vertices, indices, lx0, lx1, y0, y1);
    }
  }
  add_band(vertices, indices, lx0, lx1, ly0_all, ly0_all + rows / bands);
  for (std::thread& t : threads) t.join();
}

void PixelCanvas::add_band(std::span<const RasterVertex> vertices,
                           std::span<const std::uint16_t> indices, int lx0, int lx1, int ly0,
                           int ly1) {
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    const std::uint16_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
    if (i0 >= vertices.size() || i1 >= vertices.size() || i2 >= vertices.size()) continue;
    const RasterVertex* v[3] = {&vertices[i0], &vertices[i1], &vertices[i2]};
    P2 p[3];
    for (int k = 0; k < 3; ++k) p[k] = {v[k]->x * double{scale_}, v[k]->y * double{scale_}};
    double area = edge(p[0], p[1], p[2]);
    if (!(std::fabs(area) > 0.0)) continue;
    if (area < 0.0) {
      std::swap(p[1], p[2]);
      std::swap(v[1], v[2]);
      area = -area;
    }
    const double minx = std::min({p[0].x, p[1].x, p[2].x}),
                 maxx = std::max({p[0].x, p[1].x, p[2].x});
    const double miny = std::min({p[0].y, p[1].y, p[2].y}),
                 maxy = std::max({p[0].y, p[1].y, p[2].y});
    if (!std::isfinite(minx + maxx + miny + maxy)) continue;
    const int bx0 = std::max(lx0, static_cast<int>(std::floor(minx - 0.5)));
    const int bx1 = std::min(lx1, static_cast<int>(std::ceil(maxx + 0.5)));
    const int by0 = std::max(ly0, static_cast<int>(std::floor(miny - 0.5)));
    const int by1 = std::min(ly1, static_cast<int>(std::ceil(maxy + 0.5)));
    if (bx1 <= bx0 || by1 <= by0) continue;
    const bool tie[3] = {owns_ties(p[1], p[2]), owns_ties(p[2], p[0]), owns_ties(p[0], p[1])};
    float col[3][4];
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 4; ++c) col[k][c] = channel(v[k]->col, c);
    const bool flat = v[0]->col == v[1]->col && v[1]->col == v[2]->col;
    // Each edge function is linear along a row: e(x) = ex·x + f. Only the pixels between the
    // row's crossings (with a pixel of slack) are tested, so that a long thin triangle costs
    // its area, not its bounding box; along the row the functions are stepped.
    const P2* ea[3] = {&p[1], &p[2], &p[0]};
    const P2* eb[3] = {&p[2], &p[0], &p[1]};
    double ex[3];
    for (int k = 0; k < 3; ++k) ex[k] = -(eb[k]->y - ea[k]->y);
    const double inv_area = 1.0 / area;
    for (int y = by0; y < by1; ++y) {
      const double cy = y + 0.5;
      double f[3];
      double lo = bx0, hi = bx1 - 1;
      bool empty = false;
      for (int k = 0; k < 3; ++k) {
        f[k] = (eb[k]->x - ea[k]->x) * (cy - ea[k]->y) - ex[k] * ea[k]->x;
        // e(cx) >= 0 at the pixel centre cx = x + 0.5.
        if (ex[k] > 0.0)
          lo = std::max(lo, std::floor(-f[k] / ex[k] - 0.5) - 1.0);
        else if (ex[k] < 0.0)
          hi = std::min(hi, std::ceil(-f[k] / ex[k] - 0.5) + 1.0);
        else if (f[k] < 0.0)
          empty = true;
      }
      if (empty || !(lo <= hi)) continue;
      const int rx0 = std::max(bx0, static_cast<int>(lo));
      const int rx1 = std::min(bx1, static_cast<int>(hi) + 1);
      double w[3];
      for (int k = 0; k < 3; ++k) w[k] = ex[k] * (rx0 + 0.5) + f[k];
      float* d = &px_[(static_cast<std::size_t>(y - y0_) * static_cast<std::size_t>(w_) +
                       static_cast<std::size_t>(rx0 - x0_)) *
                      4];
      for (int x = rx0; x < rx1; ++x, d += 4, w[0] += ex[0], w[1] += ex[1], w[2] += ex[2]) {
        if (w[0] < 0.0 || w[1] < 0.0 || w[2] < 0.0) continue;
        if ((w[0] == 0.0 && !tie[0]) || (w[1] == 0.0 && !tie[1]) || (w[2] == 0.0 && !tie[2]))
          continue;
        float sc[4];
        if (flat) {
          for (int c = 0; c < 4; ++c) sc[c] = col[0][c];
        } else {
          const float b0 = static_cast<float>(w[0] * inv_area),
                      b1 = static_cast<float>(w[1] * inv_area);
          const float b2 = 1.0f - b0 - b1;
          for (int c = 0; c < 4; ++c) sc[c] = b0 * col[0][c] + b1 * col[1][c] + b2 * col[2][c];
        }
        const float a = std::clamp(sc[3], 0.0f, 1.0f);
        if (a <= 0.0f) continue;
        for (int c = 0; c < 3; ++c) d[c] = d[c] * (1.0f - a) + sc[c] * a;
        d[3] = d[3] * (1.0f - a) + a;
      }
    }
  }
}

RgbaImage PixelCanvas::image() const {
  RgbaImage img;
  img.width = static_cast<std::uint32_t>(w_);
  img.height = static_cast<std::uint32_t>(h_);
  img.pixels.assign(px_.size(), 0);
  for (std::size_t i = 0; i < px_.size(); i += 4) {
    const float a = px_[i + 3];
    if (!(a > 0.0f)) continue;
    for (int c = 0; c < 3; ++c)
      img.pixels[i + c] =
          static_cast<std::uint8_t>(std::clamp(px_[i + c] / a * 255.0f + 0.5f, 0.0f, 255.0f));
    img.pixels[i + 3] = static_cast<std::uint8_t>(std::clamp(a * 255.0f + 0.5f, 0.0f, 255.0f));
  }
  return img;
}

std::vector<PixelRun> pixel_runs(const RgbaImage& image) {
  std::vector<PixelRun> out;
  const std::size_t w = image.width;
  if (image.pixels.size() < w * image.height * 4) return out;
  auto at = [&](std::size_t x, std::size_t y) {
    const std::uint8_t* p = &image.pixels[(y * w + x) * 4];
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
  };
  for (std::size_t y = 0; y < image.height; ++y) {
    std::size_t x = 0;
    while (x < w) {
      const std::uint32_t c = at(x, y);
      std::size_t e = x + 1;
      while (e < w && at(e, y) == c) ++e;
      if ((c >> 24) != 0)
        out.push_back({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(e),
                       static_cast<std::uint32_t>(y), c});
      x = e;
    }
  }
  return out;
}

void thin_polyline(std::span<const RasterPoint> in, float step, std::vector<RasterPoint>& out) {
  out.clear();
  const float s2 = step * step;
  bool open = false;  // a piece is being built
  for (std::size_t i = 0; i < in.size(); ++i) {
    const RasterPoint p = in[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      if (open) out.push_back(p);
      open = false;
      continue;
    }
    if (!open) {
      out.push_back(p);
      open = true;
      continue;
    }
    const RasterPoint& last = out.back();
    const float dx = p.x - last.x, dy = p.y - last.y;
    // The last point of a piece always stays: it ends the line where the data ends.
    const bool piece_end =
        i + 1 == in.size() || !std::isfinite(in[i + 1].x) || !std::isfinite(in[i + 1].y);
    if (dx * dx + dy * dy >= s2 || piece_end) out.push_back(p);
  }
  if (!out.empty() && !std::isfinite(out.back().x)) out.pop_back();
}

}  // namespace tv

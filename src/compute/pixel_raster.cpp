#include "compute/pixel_raster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <latch>
#include <system_error>
#include <thread>

namespace tv {

PixelCanvas::PixelCanvas(int x0, int y0, int width, int height, float scale)
    : x0_(x0), y0_(y0), w_(std::max(width, 0)), h_(std::max(height, 0)), scale_(scale) {
  px_.assign(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_) * 4, 0.0f);
  tiles_x_ = (w_ + kTile - 1) / kTile;
  const std::size_t tiles = static_cast<std::size_t>(tiles_x_) * ((h_ + kTile - 1) / kTile);
  tile_full_.assign(tiles, 0);
  tile_writes_.assign(tiles, 0);
  words_ = (tiles_x_ + 63) / 64;
  const std::size_t tile_rows = static_cast<std::size_t>((h_ + kTile - 1) / kTile);
  full_bits_.assign(tile_rows * static_cast<std::size_t>(words_), 0);
  row_colour_.assign(tile_rows, 0);
}

void PixelCanvas::set_full(std::size_t t, std::uint32_t colour) {
  if (tile_full_[t] == colour) return;
  tile_full_[t] = colour;
  const std::size_t ty = t / static_cast<std::size_t>(tiles_x_);
  const std::size_t tx = t % static_cast<std::size_t>(tiles_x_);
  std::uint64_t* bits = &full_bits_[ty * static_cast<std::size_t>(words_)];
  const std::uint64_t bit = std::uint64_t{1} << (tx % 64);
  if (colour) {
    bits[tx / 64] |= bit;
    std::uint32_t& rc = row_colour_[ty];
    rc = rc == 0 || rc == colour ? colour : kMixed;
    return;
  }
  bits[tx / 64] &= ~bit;
  bool any = false;
  for (int w = 0; w < words_; ++w) any |= bits[w] != 0;
  if (!any) row_colour_[ty] = 0;
}

bool PixelCanvas::row_kept(int ty, int tx0, int tx1, std::uint32_t colour) const {
  const std::uint32_t rc = row_colour_[static_cast<std::size_t>(ty)];
  if (rc == kMixed) {
    // Tiles of several colours: each one looked at.
    const std::uint32_t* t =
        &tile_full_[static_cast<std::size_t>(ty) * static_cast<std::size_t>(tiles_x_)];
    for (int tx = tx0; tx <= tx1; ++tx)
      if (t[tx] != colour) return false;
    return true;
  }
  if (rc != colour) return false;
  const std::uint64_t* bits =
      &full_bits_[static_cast<std::size_t>(ty) * static_cast<std::size_t>(words_)];
  for (int w = tx0 / 64; w <= tx1 / 64; ++w) {
    const int lo = std::max(tx0 - w * 64, 0), hi = std::min(tx1 - w * 64, 63);
    const std::uint64_t want = (hi == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (hi + 1)) - 1) &
                               ~((std::uint64_t{1} << lo) - 1);
    if ((bits[w] & want) != want) return false;
  }
  return true;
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

// A crossing this close to a pixel centre is settled by the exact test: the crossings are
// computed to far better than this, so every other pixel falls on the side the crossing says.
constexpr double kTieSlack = 1e-6;

// Rows of a triangle looked at together for tiles it leaves as they are.
constexpr int kChunk = 32;
static_assert(kChunk % PixelCanvas::kTile == 0);

}  // namespace

void PixelCanvas::add_triangles(std::span<const RasterVertex> vertices,
                                std::span<const std::uint16_t> indices, const RasterClip& clip) {
  // The scissor as the painter's back end sets it: truncated origin and size, in pixels.
  const float cx0 = clip.x0 * scale_, cy0 = clip.y0 * scale_;
  const float cx1 = clip.x1 * scale_, cy1 = clip.y1 * scale_;
  if (!(cx1 > cx0) || !(cy1 > cy0)) return;
  // (Kept within the numbers of pixels there can be, so that a wild clip stays a number.)
  auto pixel = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
  const double ox = std::trunc(double{cx0}), oy = std::trunc(double{cy0});
  const int sx0 = pixel(ox), sy0 = pixel(oy);
  const int sx1 = pixel(ox + std::trunc(double{cx1 - cx0}));
  const int sy1 = pixel(oy + std::trunc(double{cy1 - cy0}));
  const int lx0 = std::max(sx0, x0_), ly0_all = std::max(sy0, y0_);
  const int lx1 = std::min(sx1, x0_ + w_), ly1_all = std::min(sy1, y0_ + h_);
  if (lx1 <= lx0 || ly1_all <= ly0_all) return;
  // Bands of rows on threads of their own for many triangles: each band takes every triangle
  // in order, so the compositing order stays that of the list. A band starts on a tile row,
  // so that each tile is only ever written by one band. There are twice as many bands as
  // threads, taken in turn, since the geometry seldom spreads evenly over the rows.
  const std::size_t tris = indices.size() / 3;
  const int rows = ly1_all - ly0_all;
  int threads_n = 1;
  if (tris >= 20'000 && rows >= 8 * kTile)
    threads_n = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  if (threads_n == 1) {
    add_band(vertices, indices, nullptr, 0, lx0, lx1, ly0_all, ly1_all);
    return;
  }
  const int bands = 2 * threads_n;
  std::vector<int> cut(static_cast<std::size_t>(bands) + 1);
  cut[0] = ly0_all;
  cut[static_cast<std::size_t>(bands)] = ly1_all;
  for (int b = 1; b < bands; ++b) {
    const int at = (ly0_all - y0_ + rows * b / bands) / kTile * kTile + y0_;
    cut[static_cast<std::size_t>(b)] =
        std::clamp(at, cut[static_cast<std::size_t>(b) - 1], ly1_all);
  }
  // Which bands each triangle's rows reach, found once for all bands.
  std::vector<std::uint8_t> reach(tris, 0);
  auto find_reach = [&](std::size_t from, std::size_t to) {
    for (std::size_t t = from; t < to; ++t) {
      const std::uint16_t* i = &indices[t * 3];
      if (i[0] >= vertices.size() || i[1] >= vertices.size() || i[2] >= vertices.size()) continue;
      const double y0 = vertices[i[0]].y, y1 = vertices[i[1]].y, y2 = vertices[i[2]].y;
      const double lo = std::min({y0, y1, y2}) * scale_ - 0.5,
                   hi = std::max({y0, y1, y2}) * scale_ + 0.5;
      if (!(hi > cut[0]) || !(lo < cut[static_cast<std::size_t>(bands)])) continue;
      std::uint8_t m = 0;
      for (int b = 0; b < bands; ++b)
        if (hi > cut[static_cast<std::size_t>(b)] && lo < cut[static_cast<std::size_t>(b) + 1])
          m |= static_cast<std::uint8_t>(1u << b);
      reach[t] = m;
    }
  };
  std::atomic<int> next{0};
  auto work = [&](int part) {
    find_reach(tris * static_cast<std::size_t>(part) / static_cast<std::size_t>(threads_n),
               tris * static_cast<std::size_t>(part + 1) / static_cast<std::size_t>(threads_n));
  };
  auto paint = [&] {
    for (int b; (b = next.fetch_add(1)) < bands;) {
      const int y0 = cut[static_cast<std::size_t>(b)], y1 = cut[static_cast<std::size_t>(b) + 1];
      if (y1 > y0)
        add_band(vertices, indices, reach.data(), static_cast<std::uint8_t>(1u << b), lx0, lx1, y0,
                 y1);
    }
  };
  // Two rounds on the same threads: the reach of every triangle, then the bands.
  std::vector<std::thread> threads;
  std::latch reached(threads_n);
  auto run = [&](int part) {
    work(part);
    reached.arrive_and_wait();
    paint();
  };
  for (int i = 1; i < threads_n; ++i) {
    try {
      threads.emplace_back(run, i);
    } catch (const std::system_error&) {
      // The threads there are do the rest.
      for (int j = i; j < threads_n; ++j) {
        work(j);
        reached.count_down();
      }
      break;
    }
  }
  run(0);
  for (std::thread& t : threads) t.join();
}

void PixelCanvas::look_at_tile(std::size_t t) {
  tile_writes_[t] = 0;
  set_full(t, 0);
  const int tx = static_cast<int>(t % static_cast<std::size_t>(tiles_x_)) * kTile;
  const int ty = static_cast<int>(t / static_cast<std::size_t>(tiles_x_)) * kTile;
  const int x1 = std::min(tx + kTile, w_), y1 = std::min(ty + kTile, h_);
  const float* first = &px_[(static_cast<std::size_t>(ty) * static_cast<std::size_t>(w_) +
                             static_cast<std::size_t>(tx)) *
                            4];
  if (first[3] != 1.0f) return;
  // The colour must be one a triangle of flat colour gives exactly.
  std::uint32_t packed = 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const long v = std::lround(first[c] * 255.0f);
    if (v < 0 || v > 255) return;
    packed |= static_cast<std::uint32_t>(v) << (8 * c);
    if (channel(packed, c) != first[c]) return;
  }
  for (int y = ty; y < y1; ++y) {
    const float* d = &px_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) +
                           static_cast<std::size_t>(tx)) *
                          4];
    for (int x = tx; x < x1; ++x, d += 4)
      if (d[0] != first[0] || d[1] != first[1] || d[2] != first[2] || d[3] != 1.0f) return;
  }
  set_full(t, packed);
}

void PixelCanvas::add_band(std::span<const RasterVertex> vertices,
                           std::span<const std::uint16_t> indices, const std::uint8_t* reach,
                           std::uint8_t band, int lx0, int lx1, int ly0, int ly1) {
  const std::size_t stride = static_cast<std::size_t>(w_) * 4;
  const std::uint32_t tile_pixels = kTile * kTile;
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    if (reach && !(reach[t / 3] & band)) continue;
    const std::uint16_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
    if (i0 >= vertices.size() || i1 >= vertices.size() || i2 >= vertices.size()) continue;
    const RasterVertex* v[3] = {&vertices[i0], &vertices[i1], &vertices[i2]};
    P2 p[3];
    for (int k = 0; k < 3; ++k) p[k] = {v[k]->x * double{scale_}, v[k]->y * double{scale_}};
    // Rows first: most triangles of a long list miss a band.
    const double miny = std::min({p[0].y, p[1].y, p[2].y}),
                 maxy = std::max({p[0].y, p[1].y, p[2].y});
    if (!(maxy - 0.5 >= ly0) || !(miny - 0.5 < ly1)) continue;
    const double minx = std::min({p[0].x, p[1].x, p[2].x}),
                 maxx = std::max({p[0].x, p[1].x, p[2].x});
    if (!std::isfinite(minx + maxx + miny + maxy)) continue;
    // The pixels whose centres lie within the corners' extent.
    auto first = [](double v, int lo, int hi) {
      return std::max(lo, static_cast<int>(std::ceil(std::clamp(v - 0.5, lo - 1.0, hi + 1.0))));
    };
    auto end = [](double v, int lo, int hi) {
      return std::min(hi,
                      static_cast<int>(std::floor(std::clamp(v - 0.5, lo - 1.0, hi + 1.0))) + 1);
    };
    const int bx0 = first(minx, lx0, lx1), bx1 = end(maxx, lx0, lx1);
    const int by0 = first(miny, ly0, ly1), by1 = end(maxy, ly0, ly1);
    if (bx1 <= bx0 || by1 <= by0) continue;
    if (((v[0]->col | v[1]->col | v[2]->col) >> 24) == 0) continue;  // nothing shows
    const bool same_rgb =
        ((v[0]->col ^ v[1]->col) & 0xFFFFFFu) == 0 && ((v[0]->col ^ v[2]->col) & 0xFFFFFFu) == 0;
    // The tiles this triangle leaves as they are: those all of its colour, opaque. When its
    // whole extent lies on such tiles it changes nothing.
    const std::uint32_t keeps = same_rgb ? ((v[0]->col & 0xFFFFFFu) | 0xFF000000u) : 0u;
    if (keeps) {
      const int tx0 = (bx0 - x0_) / kTile, tx1 = (bx1 - 1 - x0_) / kTile;
      bool kept = true;
      for (int ty = (by0 - y0_) / kTile; kept && ty <= (by1 - 1 - y0_) / kTile; ++ty)
        kept = row_kept(ty, tx0, tx1, keeps);
      if (kept) continue;
    }
    double area = edge(p[0], p[1], p[2]);
    if (!(std::fabs(area) > 0.0)) continue;
    if (area < 0.0) {
      std::swap(p[1], p[2]);
      std::swap(v[1], v[2]);
      area = -area;
    }
    // The edges k = 0, 1, 2 run p1→p2, p2→p0, p0→p1; the triangle lies on their left
    // (e ≥ 0). Along a row an edge bounds it from the left where it climbs (x ≥ crossing),
    // from the right where it falls, and a level edge keeps or drops the whole row.
    const P2* ea[3] = {&p[1], &p[2], &p[0]};
    const P2* eb[3] = {&p[2], &p[0], &p[1]};
    const bool tie[3] = {owns_ties(p[1], p[2]), owns_ties(p[2], p[0]), owns_ties(p[0], p[1])};
    double slope[3];  // crossing x per unit of y
    int side[3];      // +1 bounds from the left, -1 from the right, 0 level
    for (int k = 0; k < 3; ++k) {
      const double dy = eb[k]->y - ea[k]->y;
      side[k] = dy < 0.0 ? 1 : dy > 0.0 ? -1 : 0;
      slope[k] = side[k] ? (eb[k]->x - ea[k]->x) / dy : 0.0;
    }
    // The edges that bound from the left and from the right (one or two each, the one given
    // twice when alone), and whether a level edge is there to test.
    int left[2] = {-1, -1}, right[2] = {-1, -1};
    bool level = false;
    for (int k = 0; k < 3; ++k) {
      int* to = side[k] > 0 ? left : side[k] < 0 ? right : nullptr;
      if (!to)
        level = true;
      else if (to[0] < 0)
        to[0] = to[1] = k;
      else
        to[1] = k;
    }
    if (left[0] < 0 || right[0] < 0) continue;  // not reached with a non-zero area
    struct Line {
      double x, y, slope;
      double at(double cy) const { return x + (cy - y) * slope; }
    };
    const Line l0{ea[left[0]]->x, ea[left[0]]->y, slope[left[0]]},
        l1{ea[left[1]]->x, ea[left[1]]->y, slope[left[1]]},
        r0{ea[right[0]]->x, ea[right[0]]->y, slope[right[0]]},
        r1{ea[right[1]]->x, ea[right[1]]->y, slope[right[1]]};
    auto bounds = [&](double cy, double& lo, double& hi) {
      lo = std::max(l0.at(cy), l1.at(cy));
      hi = std::min(r0.at(cy), r1.at(cy));
    };
    auto inside = [&](int x, double cy) {
      const P2 c{x + 0.5, cy};
      for (int k = 0; k < 3; ++k) {
        const double e = edge(*ea[k], *eb[k], c);
        if (e < 0.0 || (e == 0.0 && !tie[k])) return false;
      }
      return true;
    };
    // Colours: a channel the three corners share is that value exactly (a pixel of that
    // colour stays the same under it); the others are planes through the three corners,
    // c(X, Y) = c0 + gx (X − p0.x) + gy (Y − p0.y), evaluated from each run's first pixel.
    // Set up once a pixel is to be painted: most triangles of long geometry paint none.
    double c0[4], gx[4], gy[4];
    float step[4], flat[4];
    bool varies = false, coloured = false;
    auto colour = [&] {
      coloured = true;
      const double d1x = p[1].x - p[0].x, d1y = p[1].y - p[0].y;
      const double d2x = p[2].x - p[0].x, d2y = p[2].y - p[0].y;
      const double inv = 1.0 / area;
      for (int c = 0; c < 4; ++c) {
        const float k0 = channel(v[0]->col, c), k1 = channel(v[1]->col, c),
                    k2 = channel(v[2]->col, c);
        flat[c] = k0, c0[c] = k0, gx[c] = 0.0, gy[c] = 0.0;
        if (k0 != k1 || k1 != k2) {
          varies = true;
          const double e1 = double{k1} - k0, e2 = double{k2} - k0;
          gx[c] = (e1 * d2y - e2 * d1y) * inv;
          gy[c] = (e2 * d1x - e1 * d2x) * inv;
        }
        step[c] = static_cast<float>(gx[c]);
      }
    };
    for (int y = by0; y < by1;) {
      const int yend = std::min(by1, y0_ + ((y - y0_) / kChunk + 1) * kChunk);
      if (keeps && (y != by0 || yend != by1)) {
        // A chunk of rows at once (unless it is all the triangle's rows, looked at already):
        // skipped when every tile its pixels may touch is kept. Over rows [top, bot] the triangle's
        // left bound is least at an end or a corner.
        const double top = y + 0.5, bot = yend - 0.5;
        double lo0, hi0, lo1, hi1;
        bounds(top, lo0, hi0);
        bounds(bot, lo1, hi1);
        double xmin = std::min(lo0, lo1), xmax = std::max(hi0, hi1);
        for (int k = 0; k < 3; ++k)
          if (p[k].y >= top && p[k].y <= bot)
            xmin = std::min(xmin, p[k].x), xmax = std::max(xmax, p[k].x);
        const int cx0 = std::max(bx0, static_cast<int>(std::max(std::floor(xmin), bx0 - 1.0)) - 1);
        const int cx1 =
            std::min(bx1 - 1, static_cast<int>(std::min(std::ceil(xmax), bx1 + 0.0)) + 1);
        bool kept = true;
        const int tx0 = (cx0 - x0_) / kTile, tx1 = (cx1 - x0_) / kTile;
        for (int ty = (y - y0_) / kTile; kept && ty <= (yend - 1 - y0_) / kTile; ++ty)
          kept = row_kept(ty, tx0, tx1, keeps);
        if (kept) {
          y = yend;
          continue;
        }
      }
      for (; y < yend; ++y) {
        const int ly = y - y0_;
        const std::size_t trow =
            static_cast<std::size_t>(ly / kTile) * static_cast<std::size_t>(tiles_x_);
        const double cy = y + 0.5;
        if (level) {
          bool out = false;
          for (int k = 0; k < 3; ++k)
            if (side[k] == 0) {
              const double e = (eb[k]->x - ea[k]->x) * (cy - ea[k]->y);
              out |= e < 0.0 || (e == 0.0 && !tie[k]);
            }
          if (out) continue;
        }
        double lo, hi;
        bounds(cy, lo, hi);
        // The first pixel whose centre is at or past `lo`, and one past the last at or
        // before `hi`.
        const double tl = lo - 0.5, th = hi - 0.5;
        if (tl >= bx1 || th < bx0 - 1 || tl > th + 1.0) continue;
        int xs = bx0, xe = bx1;
        if (tl > bx0 - 1) {
          const double n = std::floor(tl + 0.5);
          xs = std::fabs(tl - n) <= kTieSlack
                   ? static_cast<int>(n) + (inside(static_cast<int>(n), cy) ? 0 : 1)
                   : static_cast<int>(std::ceil(tl));
        }
        if (th < bx1) {
          const double n = std::floor(th + 0.5);
          xe = std::fabs(th - n) <= kTieSlack
                   ? static_cast<int>(n) + (inside(static_cast<int>(n), cy) ? 1 : 0)
                   : static_cast<int>(std::floor(th)) + 1;
        }
        xs = std::max(xs, bx0);
        xe = std::min(xe, bx1);
        float* row = &px_[static_cast<std::size_t>(y - y0_) * stride];
        for (int x = xs; x < xe;) {
          const int lx = x - x0_;
          const std::size_t ti = trow + static_cast<std::size_t>(lx / kTile);
          const int run_end = std::min(xe, x0_ + (lx / kTile + 1) * kTile);
          if (keeps && tile_full_[ti] == keeps) {
            x = run_end;
            continue;
          }
          if (tile_full_[ti]) set_full(ti, 0);
          if (!coloured) colour();
          float* d = row + static_cast<std::size_t>(lx) * 4;
          if (!varies) {
            const float a = std::clamp(flat[3], 0.0f, 1.0f);
            for (int i = x; i < run_end; ++i, d += 4) {
              for (int c = 0; c < 3; ++c) d[c] += (flat[c] - d[c]) * a;
              d[3] += (1.0f - d[3]) * a;
            }
          } else {
            float sc[4];
            for (int c = 0; c < 4; ++c)
              sc[c] = gx[c] == 0.0 && gy[c] == 0.0
                          ? flat[c]
                          : static_cast<float>(c0[c] + gx[c] * (x + 0.5 - p[0].x) +
                                               gy[c] * (cy - p[0].y));
            for (int i = x; i < run_end; ++i, d += 4) {
              const float a = std::clamp(sc[3], 0.0f, 1.0f);
              if (a > 0.0f) {
                for (int c = 0; c < 3; ++c) d[c] += (sc[c] - d[c]) * a;
                d[3] += (1.0f - d[3]) * a;
              }
              for (int c = 0; c < 4; ++c) sc[c] += step[c];
            }
          }
          tile_writes_[ti] += static_cast<std::uint32_t>(run_end - x);
          if (tile_writes_[ti] >= tile_pixels) look_at_tile(ti);
          x = run_end;
        }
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

void uncovered_segments(std::span<const RasterPoint> in, const RasterClip& clip, float cell,
                        float margin, int depth, std::vector<RasterPoint>& out) {
  out.clear();
  const auto finite = [](RasterPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); };
  const float gx0 = clip.x0 - margin, gy0 = clip.y0 - margin;
  const float span_x = clip.x1 - clip.x0 + 2 * margin, span_y = clip.y1 - clip.y0 + 2 * margin;
  const bool area = span_x > 0.0f && span_y > 0.0f && cell > 0.0f && std::isfinite(cell) &&
                    std::isfinite(span_x) && std::isfinite(span_y) && span_x / cell < 16384.0f &&
                    span_y / cell < 16384.0f;
  if (!area) {  // no grid to look at: every segment
    for (std::size_t i = 1; i < in.size(); ++i)
      if (finite(in[i - 1]) && finite(in[i])) out.push_back(in[i - 1]), out.push_back(in[i]);
    return;
  }
  const auto gw = static_cast<std::size_t>(std::ceil(span_x / cell));
  const auto gh = static_cast<std::size_t>(std::ceil(span_y / cell));
  // The segments kept that crossed each square so far (up to `depth`); kept between calls so
  // that a view drawn every frame does not take fresh memory each time.
  thread_local std::vector<std::uint8_t> crossed;
  thread_local std::vector<std::uint32_t> cells;
  crossed.assign(gw * gh, 0);
  const auto full = static_cast<std::uint8_t>(std::clamp(depth, 1, 255));
  const float inv = 1.0f / cell;
  // Samples along the centre line a square apart (a square it only clips at a corner may be
  // passed over: the line's width covers it from the squares beside it).
  const float spacing = cell;
  for (std::size_t i = 1; i < in.size(); ++i) {
    const RasterPoint a = in[i - 1], b = in[i];
    if (!finite(a) || !finite(b)) continue;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // A segment far longer than the view (a point just in front of the camera) is drawn.
    if (!(len <= 4.0f * (span_x + span_y))) {
      out.push_back(a);
      out.push_back(b);
      continue;
    }
    const int steps = std::max(1, static_cast<int>(std::ceil(len / spacing)));
    cells.clear();
    bool fresh = false;
    for (int k = 0; k <= steps; ++k) {
      const float f = static_cast<float>(k) / static_cast<float>(steps);
      const float cx = (a.x + dx * f - gx0) * inv, cy = (a.y + dy * f - gy0) * inv;
      if (!(cx >= 0.0f) || !(cy >= 0.0f)) continue;
      const auto ix = static_cast<std::size_t>(cx), iy = static_cast<std::size_t>(cy);
      if (ix >= gw || iy >= gh) continue;
      const std::size_t c = iy * gw + ix;
      if (!cells.empty() && cells.back() == c) continue;
      cells.push_back(static_cast<std::uint32_t>(c));
      fresh = fresh || crossed[c] < full;
    }
    if (!fresh) continue;
    for (const std::uint32_t c : cells)
      if (crossed[c] < full) ++crossed[c];
    out.push_back(a);
    out.push_back(b);
  }
}

}  // namespace tv

/*
 * Moves splats into the scene, turns them into textured screen quads on the CPU, and packs splats
 * into 32-bit words for upload. The transform fills positions and covariances parallel to `kept`;
 * the projection reads such arrays in the given order and appends four vertices and six indices
 * for each splat it does not leave out. Entries of `order` number the transformed splats, and
 * `kept` leads from there to the colours. Both jobs are cut into ranges that write to separate
 * places, so they share only data they read. Each projected range has its own mesh, and joining
 * the meshes in range order preserves the splat order.
 */
#include "geo/splat_cpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "base/thread.h"

namespace tv {

// hardware_concurrency may return 0 when the count is unknown; 4 is used then. Otherwise the count
// is capped at 8.
std::size_t splat_workers() {
  const unsigned n = std::thread::hardware_concurrency();
  if (n == 0) return 4;
  return std::clamp<std::size_t>(n, 1, 8);
}

// Rounds up so that `workers` pieces cover everything: 10 items for 4 workers give 3, hence pieces
// of 3, 3, 3 and 1. The result is at least 1, even for no items, so it can serve as a divisor.
std::size_t chunk_length(std::size_t length, std::size_t workers) {
  workers = std::max<std::size_t>(workers, 1);
  return std::max<std::size_t>(1, (length + workers - 1) / workers);
}

namespace {

using Mat3 = std::array<std::array<double, 3>, 3>;  // [row][column]

// The six terms are xx, xy, xz, yy, yz, zz, so terms 1, 2 and 4 each appear twice.
Mat3 symmetric(const Cov6& c) {
  return {{{c[0], c[1], c[2]}, {c[1], c[3], c[4]}, {c[2], c[4], c[5]}}};
}

double dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// qᵀ Σ r for the symmetric Σ.
double quad(const Vec3d& q, const Mat3& s, const Vec3d& r) {
  const double s0 = s[0][0] * r[0] + s[0][1] * r[1] + s[0][2] * r[2];
  const double s1 = s[1][0] * r[0] + s[1][1] * r[1] + s[1][2] * r[2];
  const double s2 = s[2][0] * r[0] + s[2][1] * r[1] + s[2][2] * r[2];
  return q[0] * s0 + q[1] * s1 + q[2] * s2;
}

}  // namespace

// A linear map M turns Σ into M · Σ · Mᵀ; a translation would change nothing, so none is passed.
// Scaling by 2 multiplies each term by 4. The sums run in doubles and are rounded once at the end.
Cov6 transform_covariance(const ModelMatrix& m, const Cov6& cov) {
  const Mat3 s = symmetric(cov);
  // m is column by column: element (row r, column c) is m[c * 3 + r].
  Mat3 ms{};  // M · Σ
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += m[k * 3 + r] * s[k][c];
      ms[r][c] = v;
    }
  Mat3 out{};  // (M · Σ) · Mᵀ
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += ms[r][k] * m[k * 3 + c];
      out[r][c] = v;
    }
  return {static_cast<float>(out[0][0]), static_cast<float>(out[0][1]),
          static_cast<float>(out[0][2]), static_cast<float>(out[1][1]),
          static_cast<float>(out[1][2]), static_cast<float>(out[2][2])};
}

// Slot i of pos and cov receives cloud splat kept[i]. Only the shortest of the three spans is
// covered.
void transform_points_chunk(std::span<const std::uint32_t> kept,
                            std::span<std::array<float, 3>> pos, std::span<Cov6> cov,
                            const ModelMatrix& m, const Vec3d& t, const SplatCloud& cloud) {
  const std::size_t n = std::min({kept.size(), pos.size(), cov.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t j = kept[i];
    // A bad index zeroes its slot instead of dropping it, so later slots stay in line with `kept`.
    if (j >= cloud.positions.size() || j >= cloud.covariances.size()) {
      pos[i] = {0, 0, 0};
      cov[i] = {};
      continue;
    }
    const auto& p = cloud.positions[j];
    for (int r = 0; r < 3; ++r)
      pos[i][r] = static_cast<float>(m[r] * double{p[0]} + m[3 + r] * double{p[1]} +
                                     m[6 + r] * double{p[2]} + t[r]);
    cov[i] = transform_covariance(m, cloud.covariances[j]);
  }
}

SplatMesh project_splats_chunk(std::span<const std::uint32_t> order, const SplatProjection& in) {
  SplatMesh mesh;
  project_splats_chunk_into(order, in, mesh);
  return mesh;
}

// Projects each centre, carries the covariance to the screen and draws a quad along the axes of
// the resulting ellipse. Clearing keeps the capacity, so a reused mesh need not allocate again.
void project_splats_chunk_into(std::span<const std::uint32_t> order, const SplatProjection& in,
                               SplatMesh& mesh) {
  mesh.texture = in.texture;
  mesh.vertices.clear();
  mesh.indices.clear();
  mesh.vertices.reserve(order.size() * 4);
  mesh.indices.reserve(order.size() * 6);
  const ViewCamera& cam = in.cam;
  // A covariance grows with the square of length, so k = 2 makes its terms 4 times larger and the
  // ellipse axes twice as long.
  const double k2 = in.k * in.k;
  for (const std::uint32_t s : order) {
    if (s >= in.pos.size() || s >= in.cov.size() || s >= in.kept.size()) continue;
    const std::uint32_t ci = in.kept[s];
    if (ci >= in.colours.size()) continue;
    const Vec3d v{in.pos[s][0] - cam.eye[0], in.pos[s][1] - cam.eye[1], in.pos[s][2] - cam.eye[2]};
    const double z = dot(v, cam.fwd);
    // Leaves out splats behind or very near the eye and those with a NaN depth, so the divisions
    // by z below have a positive divisor.
    if (!(z > 0.1)) continue;
    const double x = dot(v, cam.right), y = dot(v, cam.up);
    const float cx = cam.centre[0] + static_cast<float>(cam.focal * x / z);
    const float cy = cam.centre[1] - static_cast<float>(cam.focal * y / z);
    // Also leaves out a centre that is not a number.
    if (!(cx >= in.rect[0] - 120.0f && cy >= in.rect[1] - 120.0f && cx <= in.rect[2] + 120.0f &&
          cy <= in.rect[3] + 120.0f))
      continue;
    const double f = cam.focal / z;
    Vec3d q1, q2;
    for (int i = 0; i < 3; ++i) {
      q1[i] = (cam.right[i] - cam.fwd[i] * x / z) * f;
      q2[i] = (cam.up[i] - cam.fwd[i] * y / z) * f;
    }
    const Mat3 sig = symmetric(in.cov[s]);
    // a, b and d form the 2D covariance on the screen. The 0.15 on its diagonal gives even a zero
    // covariance some width.
    const double a = quad(q1, sig, q1) * k2 + 0.15;
    const double b = quad(q1, sig, q2) * k2;
    const double d = quad(q2, sig, q2) * k2 + 0.15;
    // mid ± r are the eigenvalues. For a = 5, b = 2, d = 2, mid is 3.5 and r is 2.5, giving 6 and
    // 1.
    const double mid = (a + d) / 2;
    const double r = std::sqrt(b * b + ((a - d) / 2) * ((a - d) / 2));
    // fmax: a NaN term gives the floor, not NaN.
    const double l1 = std::fmax(mid + r, 1e-8), l2 = std::fmax(mid - r, 1e-8);
    // (b, l1 - a) is an eigenvector for l1; the example gives (2, 1). It vanishes when b = 0 and a
    // >= d, where the long axis is screen x, hence the fallback (1, 0).
    double ux = b, uy = l1 - a;
    const double len = std::sqrt(ux * ux + uy * uy);
    if (len < 1e-12) {
      ux = 1;
      uy = 0;
    } else {
      ux /= len;
      uy /= len;
    }
    // The half-axes reach three standard deviations.
    double e1 = 3 * std::sqrt(l1), e2 = 3 * std::sqrt(l2);
    if (e1 > 500) continue;
    if (e2 < 0.5 && e1 > 60 * e2) continue;
    const auto& c = in.colours[ci];
    double alpha = c[3];
    // A half-axis below 0.9 is widened to 0.9 and alpha drops by the same factor, so area times
    // opacity stays the same: 0.45 is doubled and alpha halved.
    if (e1 < 0.9 || e2 < 0.9) {
      const double g1 = std::fmax(0.9 / e1, 1.0), g2 = std::fmax(0.9 / e2, 1.0);
      alpha /= g1 * g2;
      e1 *= g1;
      e2 *= g2;
    }
    // Nearly invisible splats get no quad. A NaN covariance ends here too: both half-axes sit at
    // the floor of 0.0003, so alpha is divided by 3000 twice.
    if (!(alpha >= 2.0)) continue;
    const auto abyte = static_cast<std::uint32_t>(std::min(255.0, std::trunc(alpha)));
    const std::uint32_t col =
        std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16 | abyte << 24;
    // ux and uy have y upward while the screen has y downward, so y changes sign. The
    // perpendicular (uy, -ux) therefore becomes (uy, ux).
    const float a1x = static_cast<float>(ux * e1), a1y = static_cast<float>(-uy * e1);
    const float a2x = static_cast<float>(uy * e2), a2y = static_cast<float>(ux * e2);
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.resize(base + 4);
    SplatVertex* q = mesh.vertices.data() + base;
    q[0] = {cx - a1x - a2x, cy - a1y - a2y, 0, 0, col};
    q[1] = {cx + a1x - a2x, cy + a1y - a2y, 1, 0, col};
    q[2] = {cx + a1x + a2x, cy + a1y + a2y, 1, 1, col};
    q[3] = {cx - a1x + a2x, cy - a1y + a2y, 0, 1, col};
    const std::size_t at = mesh.indices.size();
    mesh.indices.resize(at + 6);
    std::uint32_t* ix = mesh.indices.data() + at;
    // Two triangles share the diagonal from corner 0 to corner 2. Indices count from the start of
    // this mesh and are shifted when meshes are joined.
    ix[0] = base;
    ix[1] = base + 1;
    ix[2] = base + 2;
    ix[3] = base;
    ix[4] = base + 2;
    ix[5] = base + 3;
  }
}

// Ranges are half-open and the last may be shorter: length 10 with chunk 4 gives 0-4, 4-8 and
// 8-10. Length 0 gives no pieces.
void for_each_chunk(std::size_t length, std::size_t chunk,
                    const std::function<void(std::size_t, std::size_t)>& work) {
  chunk = std::max<std::size_t>(chunk, 1);
  run_pieces((length + chunk - 1) / chunk, [&](std::size_t i) {
    const std::size_t begin = i * chunk;
    work(begin, std::min(length, begin + chunk));
  });
}

void run_in_chunks(std::span<const std::uint32_t> kept, std::span<std::array<float, 3>> pos,
                   std::span<Cov6> cov, std::size_t chunk, const ModelMatrix& m, const Vec3d& t,
                   const SplatCloud& cloud) {
  // Cut to the shortest span first, because subspan past the end is undefined.
  const std::size_t n = std::min({kept.size(), pos.size(), cov.size()});
  for_each_chunk(n, chunk, [&](std::size_t b, std::size_t e) {
    transform_points_chunk(kept.subspan(b, e - b), pos.subspan(b, e - b), cov.subspan(b, e - b), m,
                           t, cloud);
  });
}

std::vector<SplatMesh> run_in_chunks(std::span<const std::uint32_t> order, std::size_t chunk,
                                     const SplatProjection& in) {
  std::vector<SplatMesh> out;
  run_in_chunks(order, chunk, in, out);
  return out;
}

void run_in_chunks(std::span<const std::uint32_t> order, std::size_t chunk,
                   const SplatProjection& in, std::vector<SplatMesh>& out) {
  // Corrected here as well as in for_each_chunk, since both divisions below use it.
  chunk = std::max<std::size_t>(chunk, 1);
  // Sized before the pieces start, so that each fills its own element and the vector does not move
  // meanwhile.
  out.resize((order.size() + chunk - 1) / chunk);
  for_each_chunk(order.size(), chunk, [&](std::size_t b, std::size_t e) {
    project_splats_chunk_into(order.subspan(b, e - b), in, out[b / chunk]);
  });
}

SplatMesh collect_chunk_results(std::vector<SplatMesh> chunks) {
  // A single mesh is moved out without copying its vertices.
  if (chunks.size() == 1) return std::move(chunks[0]);
  SplatMesh all;
  collect_chunk_results_into(chunks, all);
  return all;
}

void collect_chunk_results_into(const std::vector<SplatMesh>& chunks, SplatMesh& all) {
  all.vertices.clear();
  all.indices.clear();
  all.texture = 0;
  std::size_t nv = 0, ni = 0;
  for (const auto& c : chunks) {
    nv += c.vertices.size();
    ni += c.indices.size();
    // The first non-zero texture stands for the joined mesh.
    if (!all.texture) all.texture = c.texture;
  }
  all.vertices.reserve(nv);
  all.indices.reserve(ni);
  for (const auto& c : chunks) {
    // Read before the insert: if 8 vertices are already joined, index 0 of the next mesh becomes
    // 8.
    const auto base = static_cast<std::uint32_t>(all.vertices.size());
    all.vertices.insert(all.vertices.end(), c.vertices.begin(), c.vertices.end());
    const std::size_t at = all.indices.size();
    all.indices.resize(at + c.indices.size());
    std::uint32_t* out = all.indices.data() + at;
    for (std::size_t k = 0; k < c.indices.size(); ++k) out[k] = c.indices[k] + base;
  }
}

namespace {
// Twelve words for each splat: 0-2 position, 3 colour, 4-9 covariance, 10-11 zero. The caller must
// keep i below packable(cloud).
void pack_splat(const SplatCloud& cloud, std::size_t i, std::uint32_t* w) {
  std::memcpy(w, cloud.positions[i].data(), 12);
  w[3] = splat_colour_word(cloud.colours[i]);
  std::memcpy(w + 4, cloud.covariances[i].data(), 24);
  w[10] = w[11] = 0;
}
std::size_t packable(const SplatCloud& cloud) {
  return std::min({cloud.positions.size(), cloud.covariances.size(), cloud.colours.size()});
}
}  // namespace

std::vector<std::uint32_t> upload_splats(const SplatCloud& cloud,
                                         std::span<const std::uint32_t> kept) {
  const std::size_t n = packable(cloud);
  std::vector<std::uint32_t> words(kept.size() * 12);
  // Block k belongs to kept[k]. A bad index leaves its twelve words at zero, so later blocks keep
  // their places.
  for (std::size_t k = 0; k < kept.size(); ++k)
    if (kept[k] < n) pack_splat(cloud, kept[k], &words[k * 12]);
  return words;
}

std::vector<std::uint32_t> upload_splats(const SplatCloud& cloud) {
  const std::size_t n = packable(cloud);
  std::vector<std::uint32_t> words(n * 12);
  for (std::size_t i = 0; i < n; ++i) {
    // The layout matches pack_splat, and the two have to change together.
    std::uint32_t* w = &words[i * 12];
    std::memcpy(w, cloud.positions[i].data(), 12);
    w[3] = splat_colour_word(cloud.colours[i]);
    std::memcpy(w + 4, cloud.covariances[i].data(), 24);
    w[10] = w[11] = 0;
  }
  return words;
}

}  // namespace tv

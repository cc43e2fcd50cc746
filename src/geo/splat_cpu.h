// Gaussian splats on the processor: the kept splats moved into the scene frame, and their
// projection, back to front, into one textured screen quad per splat in the 2D painter's mesh
// form. The work is cut into chunks, each on a scoped worker thread joined before returning.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "geo/splat.h"

namespace tv {

// One vertex of the painter's textured mesh: screen position (points), texture coordinate,
// colour as R | G << 8 | B << 16 | A << 24. The painter blends straight (not premultiplied)
// colours, so the colour is the splat's own with its alpha.
struct SplatVertex {
  float x = 0, y = 0;
  float u = 0, v = 0;
  std::uint32_t col = 0;
};

// One chunk's (or the whole view's) quads: four vertices and six indices per splat, indices
// counted from the mesh's first vertex, drawn with `texture` (the painter's texture handle).
struct SplatMesh {
  std::vector<SplatVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::uint64_t texture = 0;
};

using Vec3d = std::array<double, 3>;
using Cov6 = std::array<float, 6>;

// Worker threads of the parallel steps: the available parallelism clamped to 1…8, 4 when it
// cannot be known.
std::size_t splat_workers();
// max(1, ceil(length / workers)).
std::size_t chunk_length(std::size_t length, std::size_t workers);

// M · Σ · Mᵀ of a covariance (xx, xy, xz, yy, yz, zz) in doubles, as f32 in the same order.
Cov6 transform_covariance(const ModelMatrix& m, const Cov6& cov);

// Entry i of `pos`/`cov` = the kept splat kept[i] placed by M and t.
void transform_points_chunk(std::span<const std::uint32_t> kept,
                            std::span<std::array<float, 3>> pos, std::span<Cov6> cov,
                            const ModelMatrix& m, const Vec3d& t, const SplatCloud& cloud);

// What every projection chunk reads.
struct SplatProjection {
  std::span<const std::array<float, 3>> pos;             // cpu_pos
  std::span<const Cov6> cov;                             // cpu_cov
  std::span<const std::uint32_t> kept;                   // kept_idx
  std::span<const std::array<std::uint8_t, 4>> colours;  // the cloud's colours
  ViewCamera cam;
  std::array<float, 4> rect{};  // view rectangle: min x, min y, max x, max y (points)
  double k = 1.0;               // splat size factor
  std::uint64_t texture = 0;
};

// The quads of the splats order[...] (positions into pos/cov/kept), in that order; splats
// behind the near limit, far outside the view, too large, needle-like or too faint are left out.
SplatMesh project_splats_chunk(std::span<const std::uint32_t> order, const SplatProjection& in);
// The same into `out`, whose lists are cleared and reused (no fresh pages once warm).
void project_splats_chunk_into(std::span<const std::uint32_t> order, const SplatProjection& in,
                               SplatMesh& out);

// Transform form: fills `pos` and `cov` (already sized like `kept`) chunk by chunk.
void run_in_chunks(std::span<const std::uint32_t> kept, std::span<std::array<float, 3>> pos,
                   std::span<Cov6> cov, std::size_t chunk, const ModelMatrix& m, const Vec3d& t,
                   const SplatCloud& cloud);

// Projection form: one mesh per chunk of `order`, in chunk order.
std::vector<SplatMesh> run_in_chunks(std::span<const std::uint32_t> order, std::size_t chunk,
                                     const SplatProjection& in);
// The same into `out` (resized to the chunk count, each mesh's lists reused).
void run_in_chunks(std::span<const std::uint32_t> order, std::size_t chunk,
                   const SplatProjection& in, std::vector<SplatMesh>& out);

// Runs `work(begin, end)` for consecutive pieces [begin, end) of [0, length), `chunk` long (the
// last shorter), on the kept workers already idle and the rest on the calling thread
// (`run_pieces`), and returns once all are done.
void for_each_chunk(std::size_t length, std::size_t chunk,
                    const std::function<void(std::size_t, std::size_t)>& work);

// The chunk meshes joined in order into one, each chunk's indices moved past the vertices
// before it.
SplatMesh collect_chunk_results(std::vector<SplatMesh> chunks);
// The same into `out`, whose lists are reused.
void collect_chunk_results_into(const std::vector<SplatMesh>& chunks, SplatMesh& out);

// The splats packed for the GPU renderer, twelve 32-bit words each, in cloud order: position,
// colour word (R in the low byte, bit for bit), covariance xx xy xz yy yz zz, two zeros.
std::vector<std::uint32_t> upload_splats(const SplatCloud& cloud);
// The same for the splats `kept` names, in that order (an index outside the cloud packs zeros).
std::vector<std::uint32_t> upload_splats(const SplatCloud& cloud,
                                         std::span<const std::uint32_t> kept);

}  // namespace tv

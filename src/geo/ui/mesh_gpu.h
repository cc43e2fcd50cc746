// Textured meshes on the GPU: drawn with depth testing into an offscreen colour and depth
// target of their own, then copied (premultiplied) over the view, so that where no triangle
// lies the background stays as it was. Fixed two-sided diffuse light.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "geo/mesh.h"
#include "geo/splat.h"
#include "platform/gpu/gpu.h"

namespace tv {

struct MeshGpu {
  std::shared_ptr<gpu::Pipeline> mesh_pipe;  // "mesh_pipe": into the sRGB offscreen target
  std::shared_ptr<gpu::Pipeline> blit_pipe;  // "mesh_blit_pipe": into the toolkit's target
  std::shared_ptr<gpu::Buffer> uniform;      // "mesh_uniform", 144 bytes
  gpu::BindGroup frame_bind;                 // "mesh_frame_bind"
  std::shared_ptr<gpu::Sampler> sampler;     // "mesh_sampler"
  std::shared_ptr<gpu::Buffer> vertices;     // "mesh_v"
  std::shared_ptr<gpu::Buffer> indices;      // "mesh_i"
  std::vector<MeshRange> ranges;
  std::vector<gpu::BindGroup> materials;  // one "mesh_mat_bind" per material
  std::shared_ptr<gpu::Texture> offscreen, depth;
  std::optional<gpu::RenderTarget> target;
  std::optional<gpu::BindGroup> blit_bind;  // "mesh_blit_bind"
  std::array<std::uint32_t, 2> target_size{};
  std::shared_ptr<const ObjMesh> mesh_id;  // the mesh last uploaded (held, compared by identity)
  std::string failure;                     // why the last upload drew nothing
  std::int64_t max_texture_side = 0;       // larger material textures are scaled down
};

struct SharedMeshGpu {
  std::mutex m;
  MeshGpu gpu;
};

// Compiles both shaders, builds both pipelines, the uniform buffer, its bind group and the
// sampler; buffers and targets start absent.
Result<MeshGpu> new_mesh_gpu(const GpuRenderState& state);

// Appends one material bind group per image (sRGB textures, scaled down when larger than the
// GPU takes; one that cannot be made becomes a mid-grey texel, so the ranges keep their
// materials).
void upload_mesh_material(MeshGpu& g, std::span<const RgbaImage> materials);

// The light direction the render view passes.
inline constexpr std::array<float, 3> kMeshLight{-0.35f, -0.45f, 0.82f};

struct MeshCallback final : PaintCallback {
  std::shared_ptr<SharedMeshGpu> renderer;
  std::shared_ptr<const ObjMesh> mesh;
  std::uint64_t mesh_gen = 0;
  std::array<float, 16> vp{};  // view-projection, column by column; clip z from 0 (near) to 1 (far)
  std::array<float, 9> m{};    // model matrix, column by column
  std::array<float, 3> t{};
  std::array<float, 3> light = kMeshLight;
  std::array<std::uint32_t, 2> target_size{};  // the view in physical pixels

  void prepare(PaintContext& ctx) override;
  void paint(PaintContext& ctx, gpu::RenderPass& pass) override;
};

// The view-projection of the render view's camera for a view of w × h points: clip x =
// (d · right) · 2 focal / w, clip y = (d · up) · 2 focal / h, clip w = d · fwd and clip z from 0
// at 0.2 m to 1 at 20 km (d = point − eye); column by column.
std::array<float, 16> mesh_view_projection(const ViewCamera& cam, double w, double h);

// The shader's uniform block for a callback: vp, m (columns padded to four), t, light.
std::array<float, 36> mesh_uniform_block(const MeshCallback& cb);

}  // namespace tv

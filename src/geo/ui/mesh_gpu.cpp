/*
 * Draws one textured mesh in two steps. The prepare step runs first: it uploads the mesh when the
 * callback carries a different one, rebuilds the offscreen target when the view's size changes,
 * and renders the mesh there. The paint step then lays that picture over the view with one
 * full-screen triangle. Both work on the shared GPU state under its mutex and use its pipelines
 * without testing them, so that state must come from a successful new_mesh_gpu.
 */
#include "geo/ui/mesh_gpu.h"

#include <algorithm>

#include "geo/texture.h"

namespace tv {

namespace {

// The uniform block both mesh stages read.
#define TV_MESH_BLOCK \
  "layout(std140) uniform U { mat4 vp; vec4 m0, m1, m2; vec4 t; vec4 light; } u;\n"

// The attribute locations 0, 1 and 2 and the block name U must agree with the pipeline set up in
// new_mesh_gpu.
const char* const kMeshVs = "#version 330 core\n" TV_MESH_BLOCK R"(
layout(location = 0) in vec3 p;
layout(location = 1) in vec3 n;
layout(location = 2) in vec2 uv;
out vec2 v_uv;
out vec3 v_n;
void main() {
  mat3 M = mat3(u.m0.xyz, u.m1.xyz, u.m2.xyz);
  vec3 w = M * p + u.t.xyz;
  vec4 c = u.vp * vec4(w, 1.0);
  // Depth arrives from 0 (near) to 1 (far); GL clips z from -w to w.
  c.z = 2.0 * c.z - c.w;
  gl_Position = c;
  v_uv = uv;
  v_n = M * n;
}
)";

// The abs lights a face equally from both sides, with a factor from 0.45 edge-on to 1.05 facing
// the light. Alpha is written as 1 whatever the texture holds, which marks the pixel as covered
// for the later blit.
const char* const kMeshFs = "#version 330 core\n" TV_MESH_BLOCK R"(
uniform sampler2D t_diff;
in vec2 v_uv;
in vec3 v_n;
out vec4 o;
void main() {
  vec4 c = texture(t_diff, v_uv);
  vec3 n = normalize(v_n);
  float l = 0.45 + 0.6 * abs(dot(n, normalize(u.light.xyz)));
  o = vec4(c.rgb * l, 1.0);
}
)";

// Needs no vertex buffer: ids 0, 1 and 2 give xy (0,0), (2,0) and (0,2), so positions (-1,-1),
// (3,-1) and (-1,3), one triangle that covers the whole view.
const char* const kBlitVs = R"(#version 330 core
out vec2 v_uv;
void main() {
  int v = gl_VertexID;
  vec2 xy = vec2(float((v << 1) & 2), float(v & 2));
  gl_Position = vec4(2.0 * xy - 1.0, 0.0, 1.0);
  // GL keeps the offscreen rows from the bottom: no flip.
  v_uv = xy;
}
)";

// The offscreen target is sampled as linear light; the toolkit's target is not sRGB, so the
// values are encoded here.
const char* const kBlitFs = R"(#version 330 core
uniform sampler2D t_src;
in vec2 v_uv;
out vec4 o;
vec3 encode_srgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
void main() {
  vec4 c = texture(t_src, v_uv);
#ifdef TARGET_SRGB
  vec3 rgb = c.rgb;
#else
  vec3 rgb = encode_srgb(c.rgb);
#endif
  o = vec4(rgb * c.a, c.a);
}
)";

// Shared by the sampler entry of both programs and by the bind groups for materials and blit; they
// must name the same unit.
constexpr int kTexUnit = 1;

// The shaders carry no binding numbers of their own, so block U is tied here to slot 0, where
// frame_bind puts the uniform buffer. A compile or pipeline error is passed on to the caller.
Result<std::shared_ptr<gpu::Pipeline>> make_pipeline(const std::string& label, const char* vs, const char* fs,
                                                     bool with_ubo, const char* sampler, gpu::PipelineDesc d) {
  gpu::ProgramDesc pd;
  pd.label = label;
  pd.vertex = vs;
  pd.fragment = fs;
  if (with_ubo) pd.uniform_blocks = {{"U", 0}};
  pd.samplers = {{sampler, kTexUnit}};
  auto prog = gpu::Program::create(pd);
  if (!prog) return fail(std::move(prog).error());
  auto pipe = gpu::Pipeline::create(d, std::make_shared<const gpu::Program>(std::move(*prog)));
  if (!pipe) return fail(std::move(pipe).error());
  return std::make_shared<gpu::Pipeline>(std::move(*pipe));
}

// Returns a texture no larger than max on either side, or one grey texel when the image is
// malformed or its texture cannot be created. The result is null if even that texel fails.
std::shared_ptr<gpu::Texture> material_texture(const RgbaImage& img, std::int64_t max) {
  RgbaImage scaled;
  const RgbaImage* src = &img;
  // The product is widened first: 65536 × 65536 would wrap to 0 in 32 bits and let an empty pixel
  // array pass.
  const bool valid = img.width > 0 && img.height > 0 && img.pixels.size() >= std::size_t{img.width} * img.height * 4;
  if (valid && max > 0 && (img.width > max || img.height > max)) {
    const double s = static_cast<double>(max) / std::max(img.width, img.height);
    // Truncation could bring a thin image to nothing: 8192 × 1 with max 4096 has s = 0.5 and a
    // height of 0, which is raised to 1.
    const auto w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(img.width * s));
    const auto h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(img.height * s));
    scaled = resize_rgba_triangle(img, std::min<std::uint32_t>(w, max), std::min<std::uint32_t>(h, max));
    src = &scaled;
  }
  if (valid) {
    if (auto t = gpu::Texture::create("mesh_t", gpu::TextureFormat::Rgba8Srgb, src->width, src->height)) {
      t->write(src->pixels, std::size_t{src->width} * 4);
      return std::make_shared<gpu::Texture>(std::move(*t));
    }
  }
  auto t = gpu::Texture::create("mesh_t", gpu::TextureFormat::Rgba8Srgb, 1, 1);
  if (!t) return nullptr;
  const std::uint8_t grey[4] = {128, 128, 128, 255};
  t->write(grey, 4);
  return std::make_shared<gpu::Texture>(std::move(*t));
}

}  // namespace

Result<MeshGpu> new_mesh_gpu(const GpuRenderState& state) {
  MeshGpu g;
  gpu::PipelineDesc md;
  md.label = "mesh_pipe";
  md.topology = gpu::Topology::TriangleList;
  md.depth = true;
  md.blend = gpu::Blend::None;
  md.target = gpu::TextureFormat::Rgba8Srgb;
  md.vertex.stride = sizeof(MeshVertex);
  // Location, float count and byte offset: three floats at 0, three at 12, two at 24. A change to
  // the layout of MeshVertex must be matched here.
  md.vertex.attributes = {{0, 3, 0}, {1, 3, 12}, {2, 2, 24}};
  auto mp = make_pipeline("mesh", kMeshVs, kMeshFs, true, "t_diff", md);
  if (!mp) return fail(std::move(mp).error());
  gpu::PipelineDesc bd;
  bd.label = "mesh_blit_pipe";
  bd.blend = gpu::Blend::Premultiplied;
  bd.target = state.target_format;
  std::string blit_fs = kBlitFs;
  // An sRGB target encodes on writing, so the shader must then leave its colours linear or they
  // would be encoded twice. The define goes after the first newline because #version has to stay
  // the first directive.
  if (state.target_format == gpu::TextureFormat::Rgba8Srgb)
    blit_fs.insert(blit_fs.find('\n') + 1, "#define TARGET_SRGB 1\n");
  auto bp = make_pipeline("mesh_blit", kBlitVs, blit_fs.c_str(), false, "t_src", bd);
  if (!bp) return fail(std::move(bp).error());
  auto uni = gpu::Buffer::create("mesh_uniform", gpu::BufferUsage::Uniform, 144);
  if (!uni) return fail(std::move(uni).error());
  g.mesh_pipe = std::move(*mp);
  g.blit_pipe = std::move(*bp);
  g.uniform = std::make_shared<gpu::Buffer>(std::move(*uni));
  g.frame_bind.uniform(0, g.uniform);
  gpu::SamplerDesc sd;
  sd.u = sd.v = gpu::AddressMode::Repeat;
  sd.w = gpu::AddressMode::ClampToEdge;
  g.sampler = std::make_shared<gpu::Sampler>(gpu::Sampler::create(sd));
  // Without a device the limit stays 0, which material_texture takes as no limit.
  if (state.device) g.max_texture_side = state.device->limits().max_texture_size;
  return g;
}

void upload_mesh_material(MeshGpu& g, std::span<const RgbaImage> materials) {
  for (const RgbaImage& img : materials) {
    gpu::BindGroup bg;
    bg.texture(kTexUnit, material_texture(img, g.max_texture_side), g.sampler);
    g.materials.push_back(std::move(bg));
  }
}

std::array<float, 16> mesh_view_projection(const ViewCamera& cam, double w, double h) {
  const auto row = [&](const std::array<double, 3>& axis, double k, double a, double b) {
    const double off = -(axis[0] * cam.eye[0] + axis[1] * cam.eye[1] + axis[2] * cam.eye[2]);
    return std::array<double, 4>{axis[0] * k, axis[1] * k, axis[2] * k, off * k * a + b};
  };
  // A view without width or height gets scale 0 instead of a division by zero. With w = 800 and
  // focal = 400 the scale is 1, so a point as far right as it is ahead lands on the right edge.
  const double sx = w > 0 ? 2 * cam.focal / w : 0, sy = h > 0 ? 2 * cam.focal / h : 0;
  // The depth row gives 0 at 0.2 m, where 0.2 × 1.00001 cancels the offset, and about 20000 at 20
  // km, equal to w there, hence depth 1.
  const std::array<std::array<double, 4>, 4> rows{row(cam.right, sx, 1, 0), row(cam.up, sy, 1, 0),
                                                  row(cam.fwd, 1.000010000100001, 1, -0.2000020000200002),
                                                  row(cam.fwd, 1, 1, 0)};
  std::array<float, 16> out{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[c * 4 + r] = static_cast<float>(rows[r][c]);
  return out;
}

// Follows the std140 layout in floats: vp at 0, the model columns at 16, 20 and 24, t at 28, light
// at 32. The padding stays 0, and the 36 floats fill the buffer's 144 bytes.
std::array<float, 36> mesh_uniform_block(const MeshCallback& cb) {
  std::array<float, 36> u{};
  std::copy(cb.vp.begin(), cb.vp.end(), u.begin());
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) u[16 + c * 4 + r] = cb.m[c * 3 + r];
  for (int i = 0; i < 3; ++i) {
    u[28 + i] = cb.t[i];
    u[32 + i] = cb.light[i];
  }
  return u;
}

namespace {

void upload_mesh(MeshGpu& g, const std::shared_ptr<const ObjMesh>& mesh) {
  // Recorded before the checks, so a mesh that fails is not uploaded again on the next frame.
  // Holding the pointer also keeps its address from being reused by another mesh; a mesh altered
  // in place would not be noticed.
  g.mesh_id = mesh;
  g.vertices.reset();
  g.indices.reset();
  g.ranges.clear();
  g.materials.clear();
  g.failure.clear();
  if (!mesh || mesh->vertices.empty() || mesh->indices.empty()) return;
  // An index past the vertices would make the GPU read outside the buffer.
  const std::size_t nv = mesh->vertices.size();
  if (std::any_of(mesh->indices.begin(), mesh->indices.end(), [nv](std::uint32_t i) { return i >= nv; })) {
    g.failure = "mesh_i";
    return;
  }
  auto vb = gpu::Buffer::create("mesh_v", gpu::BufferUsage::Vertex, nv * sizeof(MeshVertex),
                                gpu::as_bytes_of(std::span<const MeshVertex>(mesh->vertices)));
  auto ib = gpu::Buffer::create("mesh_i", gpu::BufferUsage::Index, mesh->indices.size() * 4,
                                gpu::as_bytes_of(std::span<const std::uint32_t>(mesh->indices)));
  if (!vb || !ib) {
    g.failure = !vb ? vb.error() : ib.error();
    return;
  }
  g.vertices = std::make_shared<gpu::Buffer>(std::move(*vb));
  g.indices = std::make_shared<gpu::Buffer>(std::move(*ib));
  g.ranges = mesh->ranges;
  // The bind groups keep the order of the images, since a range picks its material by index.
  upload_mesh_material(g, mesh->materials);
}

void make_targets(MeshGpu& g, std::uint32_t w, std::uint32_t h) {
  // The old target goes first, so a failure further down leaves it empty; prepare then tries again
  // on its next call, and paint returns early.
  g.target.reset();
  g.blit_bind.reset();
  g.offscreen.reset();
  g.depth.reset();
  g.target_size = {w, h};
  auto colour = gpu::Texture::create("mesh_offscreen", gpu::TextureFormat::Rgba8Srgb, w, h);
  auto depth = gpu::Texture::create("mesh_depth", gpu::TextureFormat::Depth32Float, w, h);
  if (!colour || !depth) {
    g.failure = !colour ? colour.error() : depth.error();
    return;
  }
  g.offscreen = std::make_shared<gpu::Texture>(std::move(*colour));
  g.depth = std::make_shared<gpu::Texture>(std::move(*depth));
  auto target = gpu::RenderTarget::create(g.offscreen, g.depth);
  if (!target) {
    g.failure = std::move(target).error();
    return;
  }
  g.target = std::move(*target);
  gpu::BindGroup bb;
  bb.texture(kTexUnit, g.offscreen, g.sampler);
  g.blit_bind = std::move(bb);
}

}  // namespace

void MeshCallback::prepare(PaintContext&) {
  if (!renderer) return;
  std::lock_guard lock(renderer->m);
  MeshGpu& g = renderer->gpu;
  if (mesh != g.mesh_id) upload_mesh(g, mesh);
  // At least 16 pixels a side, so a collapsed view still gets a valid texture size.
  const std::uint32_t w = std::max<std::uint32_t>(target_size[0], 16), h = std::max<std::uint32_t>(target_size[1], 16);
  if (!g.target || g.target_size != std::array{w, h}) make_targets(g, w, h);
  const auto block = mesh_uniform_block(*this);
  g.uniform->write(0, gpu::as_bytes_of(std::span<const float>(block)));
  if (!g.target || !g.vertices || !g.indices) return;
  // Alpha 0 leaves the background visible where no triangle lands, and depth 1 is the far end, so
  // nearer fragments can replace it.
  gpu::RenderPass pass = gpu::begin_offscreen_pass(*g.target, {0, 0, 0, 0}, 1.0f);
  pass.set_pipeline(*g.mesh_pipe);
  pass.set_bind_group(g.frame_bind);
  pass.set_vertex_buffer(*g.vertices);
  pass.set_index_buffer(*g.indices);
  for (const MeshRange& r : g.ranges) {
    // A range whose material index has no bind group is left out, not drawn with the previous
    // range's texture.
    if (r.material >= g.materials.size()) continue;
    pass.set_bind_group(g.materials[r.material]);
    pass.draw_indexed(r.first, r.count);
  }
}

void MeshCallback::paint(PaintContext&, gpu::RenderPass& pass) {
  if (!renderer) return;
  std::lock_guard lock(renderer->m);
  MeshGpu& g = renderer->gpu;
  if (!g.target || !g.blit_bind) return;
  pass.set_pipeline(*g.blit_pipe);
  pass.set_bind_group(*g.blit_bind);
  pass.draw(3);
}

}  // namespace tv

#include "geo/ui/splat_gpu.h"

#include <algorithm>

#include <imgui.h>

#include "geo/splat_cpu.h"

namespace tv {

namespace {

// The splat's screen ellipse, shared by the two programs: false when it is not drawn (behind
// the camera, a needle, too large or nearly clear). ctr in points, dir the long axis, e1 and
// e2 the half axes in points.
const char* const kSplatCommon = R"(#version 330 core
layout(std140) uniform U {
  vec4 m0, m1, m2, t, right, up, fwd, campos, fsk, px;
  ivec4 slice;
} u;
uniform usamplerBuffer data;
uniform usamplerBuffer ord;
bool splat_ellipse(int k, out vec2 ctr, out vec2 dir, out float e1, out float e2, out vec4 col) {
  ctr = vec2(0.0);
  dir = vec2(1.0, 0.0);
  e1 = e2 = 1.0;
  col = vec4(0.0);
  int s = int(texelFetch(ord, k).r);
  if (s < 0 || s * 3 + 2 >= textureSize(data)) return false;
  uvec4 w0 = texelFetch(data, s * 3);
  vec4 t1 = uintBitsToFloat(texelFetch(data, s * 3 + 1));
  vec4 t2 = uintBitsToFloat(texelFetch(data, s * 3 + 2));
  mat3 M = mat3(u.m0.xyz, u.m1.xyz, u.m2.xyz);
  vec3 w = M * uintBitsToFloat(w0.xyz) + u.t.xyz;
  vec3 rel = w - u.campos.xyz;
  float z = dot(rel, u.fwd.xyz);
  if (z < 0.1) return false;
  float x = dot(rel, u.right.xyz), y = dot(rel, u.up.xyz);
  float f = u.fsk.x, sc = f / z;
  vec3 q1 = transpose(M) * ((u.right.xyz - u.fwd.xyz * (x / z)) * sc);
  vec3 q2 = transpose(M) * ((u.up.xyz - u.fwd.xyz * (y / z)) * sc);
  mat3 S = mat3(t1.x, t1.y, t1.z, t1.y, t1.w, t2.x, t1.z, t2.x, t2.y);
  float k2 = u.fsk.w;
  float a = dot(q1, S * q1) * k2 + 0.15;
  float b = dot(q1, S * q2) * k2;
  float d = dot(q2, S * q2) * k2 + 0.15;
  float mid = 0.5 * (a + d);
  float r = sqrt(max(0.25 * (a - d) * (a - d) + b * b, 0.0));
  float l1 = max(mid + r, 1e-8), l2 = max(mid - r, 1e-8);
  dir = vec2(b, l1 - a);
  float len2 = dot(dir, dir);
  dir = len2 < 1e-18 ? vec2(1.0, 0.0) : dir * inversesqrt(len2);
  e1 = 3.0 * sqrt(l1);
  e2 = 3.0 * sqrt(l2);
  if (e2 < 0.5 && e1 > 60.0 * e2) return false;
  uint c = w0.w;
  col = vec4(float(c & 255u), float((c >> 8) & 255u), float((c >> 16) & 255u), float(c >> 24)) / 255.0;
  float g1 = max(0.9 / e1, 1.0), g2 = max(0.9 / e2, 1.0);
  col.a /= g1 * g2;
  e1 *= g1;
  e2 *= g2;
  if (e1 > 600.0 || col.a < 0.008) return false;
  float wd = u.fsk.y, ht = u.fsk.z;
  ctr = vec2(0.5 * wd + f * x / z, 0.5 * ht - f * y / z);
  return true;
}
)";

// One quad per splat (an instance), its corners on the ellipse's axes.
const char* const kSplatVs = R"(
out vec2 v_uv;
out vec4 v_col;
void main() {
  int v = gl_VertexID;
  vec2 corner = vec2(float(v & 1), float(v >> 1)) * 2.0 - 1.0;
  v_uv = corner;
  v_col = vec4(0.0);
  gl_Position = vec4(0.0, 0.0, -3.0, 1.0);
  vec2 ctr, dir;
  float e1, e2;
  vec4 col;
  if (!splat_ellipse(gl_InstanceID + u.slice.x, ctr, dir, e1, e2, col)) return;
  float wd = u.fsk.y, ht = u.fsk.z;
  vec2 a1 = vec2(dir.x * e1, -dir.y * e1), a2 = vec2(dir.y * e2, dir.x * e2);
  vec2 p = ctr + corner.x * a1 + corner.y * a2;
  gl_Position = vec4(2.0 * p.x / wd - 1.0, 1.0 - 2.0 * p.y / ht, 0.0, 1.0);
  v_col = col;
}
)";

// While the camera moves: one point per splat for every px.z-th splat of the order, its
// ellipse px.z times larger in area so that the view stays about as covered; a square as wide
// as the ellipse's long axis (at most px.w pixels, the ellipse then cut to it); the fragments
// find their place on the ellipse's axes from the point coordinate.
const char* const kSplatPointVs = R"(
flat out vec4 v_col;
flat out vec3 v_axes;
void main() {
  v_col = vec4(0.0);
  v_axes = vec3(1.0, 0.0, 1.0);
  gl_PointSize = 1.0;
  gl_Position = vec4(0.0, 0.0, -3.0, 1.0);
  vec2 ctr, dir;
  float e1, e2;
  vec4 col;
  if (!splat_ellipse(gl_VertexID * int(u.px.z), ctr, dir, e1, e2, col)) return;
  float wd = u.fsk.y, ht = u.fsk.z;
  float side = 2.0 * e1 * sqrt(u.px.z) * u.px.x / wd;
  float fit = min(side, u.px.w) / side;
  gl_PointSize = side * fit;
  v_axes = vec3(dir * fit, e1 / e2);
  gl_Position = vec4(2.0 * ctr.x / wd - 1.0, 1.0 - 2.0 * ctr.y / ht, 0.0, 1.0);
  v_col = col;
}
)";

const char* const kSplatPointFs = R"(#version 330 core
flat in vec4 v_col;
flat in vec3 v_axes;
out vec4 o;
void main() {
  vec2 q = gl_PointCoord * 2.0 - 1.0;
  float u1 = q.x * v_axes.x - q.y * v_axes.y;
  float u2 = (q.x * v_axes.y + q.y * v_axes.x) * v_axes.z;
  float r2 = u1 * u1 + u2 * u2;
  if (r2 > 1.0) discard;
  float a = v_col.a * exp(-4.5 * r2);
  o = vec4(v_col.rgb * a, a);
}
)";

const char* const kSplatFs = R"(#version 330 core
in vec2 v_uv;
in vec4 v_col;
out vec4 o;
void main() {
  float r2 = dot(v_uv, v_uv);
  if (r2 > 1.0) discard;
  float a = v_col.a * exp(-4.5 * r2);
  o = vec4(v_col.rgb * a, a);
}
)";

// The view's image laid over the view: one triangle covering the viewport, texel for pixel.
const char* const kBlitVs = R"(#version 330 core
out vec2 v_uv;
void main() {
  int v = gl_VertexID;
  vec2 xy = vec2(float((v << 1) & 2), float(v & 2));
  gl_Position = vec4(2.0 * xy - 1.0, 0.0, 1.0);
  v_uv = xy;
}
)";

// The same over the viewport as two triangles, for an opaque image.
const char* const kQuadBlitVs = R"(#version 330 core
out vec2 v_uv;
void main() {
  int v = gl_VertexID;
  vec2 xy = vec2(float(v & 1), float(v >> 1));
  gl_Position = vec4(2.0 * xy - 1.0, 0.0, 1.0);
  v_uv = xy;
}
)";

const char* const kBlitFs = R"(#version 330 core
uniform sampler2D t_src;
in vec2 v_uv;
out vec4 o;
void main() { o = texture(t_src, v_uv); }
)";

constexpr int kDataUnit = 1, kOrderUnit = 2, kImageUnit = 1;

// A picture of the view and its target, `w` × `h` pixels; false when they cannot be made.
bool make_image(std::uint32_t w, std::uint32_t h, std::shared_ptr<gpu::Texture>& image,
                std::optional<gpu::RenderTarget>& target) {
  auto colour = gpu::Texture::create("splat_image", gpu::TextureFormat::Rgba8Unorm, w, h);
  if (!colour) return false;
  auto made = std::make_shared<gpu::Texture>(std::move(*colour));
  auto t = gpu::RenderTarget::create(made, nullptr);
  if (!t) return false;
  image = std::move(made);
  target = std::move(*t);
  return true;
}

// The front picture, bound for laying it over the view.
void bind_image(SplatGpu& g) {
  gpu::BindGroup bb;
  bb.texture(kImageUnit, g.image, g.sampler);
  g.blit_bind = std::move(bb);
}

// The image target at the view's size in pixels; false when it cannot be made.
bool image_target(SplatGpu& g, std::uint32_t w, std::uint32_t h) {
  if (g.target && g.image_size == std::array{w, h}) return true;
  g.target.reset();
  g.blit_bind.reset();
  g.image.reset();
  g.image_key.reset();
  g.back_target.reset();
  g.back_image.reset();
  g.back_key.reset();
  g.image_size = {w, h};
  if (!make_image(w, h, g.image, g.target)) return false;
  bind_image(g);
  return true;
}

// The back image, at the front's size; false when it cannot be made.
bool back_target(SplatGpu& g) {
  return g.back_target || make_image(g.image_size[0], g.image_size[1], g.back_image, g.back_target);
}

// The whole back picture becomes the front one.
void show_back(SplatGpu& g) {
  std::swap(g.image, g.back_image);
  std::swap(g.target, g.back_target);
  bind_image(g);
  g.image_key = std::move(g.back_key);
  g.back_key.reset();
  ++g.images_drawn;
}

void write_slice(SplatGpu& g, std::size_t first) {
  const std::array<std::int32_t, 4> slice{static_cast<std::int32_t>(first), 0, 0, 0};
  g.uniform->write(160, gpu::as_bytes_of(std::span<const std::int32_t>(slice)));
}

// The quick pipeline, made the first time the camera moves. It is a help, not a need: without
// it every frame draws the quads.
void make_points_pipeline(SplatGpu& g) {
  if (g.points || g.points_tried) return;
  g.points_tried = true;
  gpu::ProgramDesc qd;
  qd.label = "splat_points";
  qd.vertex = std::string(kSplatCommon) + kSplatPointVs;
  qd.fragment = kSplatPointFs;
  qd.uniform_blocks = {{"U", 0}};
  qd.samplers = {{"data", kDataUnit}, {"ord", kOrderUnit}};
  auto prog = gpu::Program::create(qd);
  if (!prog) return;
  gpu::PipelineDesc d;
  d.label = "splat_points_pipe";
  d.topology = gpu::Topology::Points;
  d.blend = gpu::Blend::Premultiplied;
  d.target = g.target_format;
  if (auto q = gpu::Pipeline::create(d, std::make_shared<const gpu::Program>(std::move(*prog))))
    g.points = std::make_shared<gpu::Pipeline>(std::move(*q));
}

}  // namespace

Result<SplatGpu> create_splat_pipeline(const GpuRenderState& state) {
  gpu::ProgramDesc pd;
  pd.label = "splat";
  pd.vertex = std::string(kSplatCommon) + kSplatVs;
  pd.fragment = kSplatFs;
  pd.uniform_blocks = {{"U", 0}};
  pd.samplers = {{"data", kDataUnit}, {"ord", kOrderUnit}};
  auto prog = gpu::Program::create(pd);
  if (!prog) return fail(std::move(prog).error());
  gpu::PipelineDesc d;
  d.label = "splat_pipe";
  d.topology = gpu::Topology::TriangleStrip;
  d.blend = gpu::Blend::Premultiplied;
  d.target = state.target_format;
  auto pipe = gpu::Pipeline::create(d, std::make_shared<const gpu::Program>(std::move(*prog)));
  if (!pipe) return fail(std::move(pipe).error());
  auto uni = gpu::Buffer::create("splat_uniform", gpu::BufferUsage::Uniform, 176);
  if (!uni) return fail(std::move(uni).error());
  gpu::ProgramDesc bd;
  bd.label = "splat_blit";
  bd.vertex = kBlitVs;
  bd.fragment = kBlitFs;
  bd.samplers = {{"t_src", kImageUnit}};
  auto blit_prog = gpu::Program::create(bd);
  if (!blit_prog) return fail(std::move(blit_prog).error());
  gpu::PipelineDesc bpd;
  bpd.label = "splat_blit_pipe";
  bpd.blend = gpu::Blend::Premultiplied;
  bpd.target = state.target_format;
  auto blit =
      gpu::Pipeline::create(bpd, std::make_shared<const gpu::Program>(std::move(*blit_prog)));
  if (!blit) return fail(std::move(blit).error());
  bd.label = "splat_blit_opaque";
  bd.vertex = kQuadBlitVs;
  auto opaque_prog = gpu::Program::create(bd);
  if (!opaque_prog) return fail(std::move(opaque_prog).error());
  gpu::PipelineDesc opd;
  opd.label = "splat_blit_opaque_pipe";
  opd.topology = gpu::Topology::TriangleStrip;
  opd.blend = gpu::Blend::None;
  opd.target = state.target_format;
  auto blit_opaque =
      gpu::Pipeline::create(opd, std::make_shared<const gpu::Program>(std::move(*opaque_prog)));
  if (!blit_opaque) return fail(std::move(blit_opaque).error());
  SplatGpu g;
  g.target_format = state.target_format;
  g.max_point = state.device ? state.device->limits().max_point_size : 1.0f;
  g.blit = std::make_shared<gpu::Pipeline>(std::move(*blit));
  g.blit_opaque = std::make_shared<gpu::Pipeline>(std::move(*blit_opaque));
  gpu::SamplerDesc sd;
  sd.mag = sd.min = gpu::Filter::Nearest;
  g.sampler = std::make_shared<gpu::Sampler>(gpu::Sampler::create(sd));
  g.pipeline = std::make_shared<gpu::Pipeline>(std::move(*pipe));
  g.uniform = std::make_shared<gpu::Buffer>(std::move(*uni));
  const std::int64_t texels = state.device ? state.device->limits().max_texture_buffer_texels : 0;
  g.max_splats = static_cast<std::uint64_t>(std::max<std::int64_t>(texels, 0)) / 3;
  return g;
}

std::uint32_t quick_stride(std::size_t n) {
  return static_cast<std::uint32_t>(
      std::max<std::size_t>(1, (n + kQuickSplats - 1) / kQuickSplats));
}

std::array<float, 40> splat_uniform_block(const SplatCallback& cb) {
  std::array<float, 40> u{};
  const auto put = [&](int row, float a, float b, float c, float d = 0) {
    u[row * 4] = a;
    u[row * 4 + 1] = b;
    u[row * 4 + 2] = c;
    u[row * 4 + 3] = d;
  };
  for (int c = 0; c < 3; ++c) put(c, cb.m[c * 3], cb.m[c * 3 + 1], cb.m[c * 3 + 2]);
  put(3, cb.t[0], cb.t[1], cb.t[2]);
  put(4, cb.right[0], cb.right[1], cb.right[2]);
  put(5, cb.up[0], cb.up[1], cb.up[2]);
  put(6, cb.fwd[0], cb.fwd[1], cb.fwd[2]);
  put(7, cb.eye[0], cb.eye[1], cb.eye[2]);
  put(8, cb.focal, cb.width, cb.height, cb.scale2);
  put(9, cb.pixels[0], cb.pixels[1], static_cast<float>(std::max<std::uint32_t>(1, cb.stride)),
      cb.max_point);
  return u;
}

void SplatCallback::prepare(PaintContext& ctx) {
  if (!renderer) return;
  std::lock_guard lock(renderer->m);
  SplatGpu& g = renderer->gpu;
  bool created = false;
  if (data && g.data_gen != data_gen && !data->empty()) {
    // A buffer of the whole size, then one slice a frame until it is full.
    const std::size_t bytes = data->size() * 4;
    if (g.filling_gen != data_gen) {
      g.bind.reset();
      g.data.reset();
      g.filling_gen = data_gen;
      g.filled = 0;
      auto b = gpu::Buffer::create("splat_data", gpu::BufferUsage::StorageUint4, bytes);
      if (b) {
        g.data = std::make_shared<gpu::Buffer>(std::move(*b));
      } else {
        g.data_gen = data_gen;
        g.failure = std::move(b).error();
      }
    }
    if (g.data && g.filled < bytes) {
      const std::size_t n = std::min(kUploadSliceBytes, bytes - g.filled);
      const auto all = gpu::as_bytes_of(std::span<const std::uint32_t>(*data));
      g.data->write(g.filled, all.subspan(g.filled, n));
      g.filled += n;
      if (g.filled == bytes) {
        g.data_gen = data_gen;
        created = true;
      }
    }
  }
  if (order && order != g.order_id && !order->empty()) {
    const auto bytes = gpu::as_bytes_of(std::span<const std::uint32_t>(*order));
    g.order_id = order;
    if (!g.order || g.order_capacity < order->size()) {
      auto b =
          gpu::Buffer::create("splat_order", gpu::BufferUsage::StorageUint, bytes.size(), bytes);
      if (b) {
        g.order = std::make_shared<gpu::Buffer>(std::move(*b));
        g.order_capacity = g.order_count = order->size();
        created = true;
      } else {
        g.order.reset();
        g.bind.reset();
        g.order_capacity = g.order_count = 0;
        g.failure = std::move(b).error();
      }
    } else {
      g.order->write(0, bytes);
      g.order_count = order->size();
    }
  }
  if (created && g.data && g.order) {
    gpu::BindGroup bg;
    bg.uniform(0, g.uniform).storage(kDataUnit, g.data).storage(kOrderUnit, g.order);
    g.bind = std::move(bg);
  }
  // Nothing to draw: no picture either.
  const auto n = std::min<std::size_t>(g.order_count, static_cast<std::size_t>(std::max(0, count)));
  const auto w = static_cast<std::uint32_t>(ctx.viewport[2]),
             h = static_cast<std::uint32_t>(ctx.viewport[3]);
  if (!g.bind || n == 0 || g.data_gen != data_gen || !image_target(g, w, h)) {
    g.image_key.reset();
    return;
  }
  pixels = {static_cast<float>(w), static_cast<float>(h)};
  max_point = g.max_point;
  if (quick) make_points_pipeline(g);
  const bool points = quick && g.points;
  stride = points ? quick_stride(n) : 1;
  const auto block = splat_uniform_block(*this);
  SplatImageKey key{data_gen, g.order_id, n, block, points, background};
  if (g.image_key == key) {
    g.back_key.reset();  // back at a picture already shown: a slow one under way is dropped
    return;
  }
  std::array<float, 4> clear{0, 0, 0, 0};
  if (background) clear = {(*background)[0], (*background)[1], (*background)[2], 1.0f};
  if (!points && n > g.rest_slice && g.rest_slice > 0 && back_target(g)) {
    // Slice by slice into the back image; the front one stays shown until it is whole.
    const bool going_on = g.back_key == key;
    // A view painted in pieces calls this for each: one slice a frame.
    const int frame = ImGui::GetFrameCount();
    if (going_on && g.slice_frame == frame) return;
    g.slice_frame = frame;
    if (!going_on) {
      g.back_key = key;
      g.back_done = 0;
    }
    gpu::RenderPass pass = going_on ? gpu::continue_offscreen_pass(*g.back_target)
                                    : gpu::begin_offscreen_pass(*g.back_target, clear);
    const std::size_t m = std::min(g.rest_slice, n - g.back_done);
    g.uniform->write(0, gpu::as_bytes_of(std::span<const float>(block)));
    write_slice(g, g.back_done);
    pass.set_pipeline(*g.pipeline);
    pass.set_bind_group(*g.bind);
    pass.draw(4, static_cast<std::uint32_t>(m));
    g.back_done += m;
    ++g.slices_drawn;
    if (g.back_done == n)
      show_back(g);
    else if (more)
      more(0);
    return;
  }
  g.back_key.reset();
  g.uniform->write(0, gpu::as_bytes_of(std::span<const float>(block)));
  write_slice(g, 0);
  gpu::RenderPass pass = gpu::begin_offscreen_pass(*g.target, clear);
  if (points) {
    pass.set_pipeline(*g.points);
    pass.set_bind_group(*g.bind);
    pass.draw(static_cast<std::uint32_t>((n + stride - 1) / stride));
    ++g.quick_images;
  } else {
    pass.set_pipeline(*g.pipeline);
    pass.set_bind_group(*g.bind);
    pass.draw(4, static_cast<std::uint32_t>(n));
  }
  g.image_key = std::move(key);
  ++g.images_drawn;
}

void SplatCallback::paint(PaintContext&, gpu::RenderPass& pass) {
  if (!renderer) return;
  std::lock_guard lock(renderer->m);
  SplatGpu& g = renderer->gpu;
  const bool image = g.image_key && g.blit_bind && g.data_gen == data_gen;
  if (background) {
    // The image is opaque: laid without blending; without one, the background alone when the
    // view is left to this callback.
    if (image && g.blit_opaque) {
      pass.set_pipeline(*g.blit_opaque);
      pass.set_bind_group(*g.blit_bind);
      pass.draw(4);
    } else if (covers) {
      pass.clear({(*background)[0], (*background)[1], (*background)[2], 1.0f});
    }
    return;
  }
  if (!image) return;
  pass.set_pipeline(*g.blit);
  pass.set_bind_group(*g.blit_bind);
  pass.draw(3);
}

void warm_splat_programs() {
  auto state = open_gpu_render_state();
  if (!state) return;
  auto made = create_splat_pipeline(*state);
  if (!made) return;
  auto renderer = std::make_shared<SharedSplatGpu>();
  renderer->gpu = std::move(*made);
  renderer->gpu.rest_slice = 0;  // one pass: the slices' path asks the toolkit for its frame
  // The driver compiles the program anew for each kind of buffer it reads, and the kind comes
  // from the buffer's size; the first cloud drawn in a context decides. By trial: a first cloud
  // of 1,000 splats served the draw of a real cloud of 250,000 in the window's context, one of
  // 100 or of 16,384 (a power of two of bytes) did not.
  constexpr std::uint32_t kSplats = 1000;
  SplatCloud cloud;
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < kSplats; ++i) {
    cloud.positions.push_back({0.01f * static_cast<float>(i % 100), 0, 5});
    cloud.covariances.push_back({0.5f, 0, 0, 0.5f, 0, 0.5f});
    cloud.colours.push_back({200, 100, 50, 255});
    order.push_back(kSplats - 1 - i);
  }
  SplatCallback cb;
  cb.renderer = renderer;
  cb.data = std::make_shared<const std::vector<std::uint32_t>>(upload_splats(cloud));
  cb.data_gen = 1;
  cb.order = std::make_shared<const std::vector<std::uint32_t>>(std::move(order));
  cb.order_gen = 1;
  cb.count = static_cast<std::int32_t>(kSplats);
  cb.m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  cb.right = {1, 0, 0};
  cb.up = {0, 1, 0};
  cb.fwd = {0, 0, 1};
  // The picture's programs are compiled anew for each kind of picture they read: sides a power
  // of two or not, in each direction.
  const std::array<std::array<std::uint32_t, 2>, 4> sizes{{{15, 13}, {16, 13}, {15, 16}, {16, 16}}};
  for (const auto& [w, h] : sizes) {
    auto colour = gpu::Texture::create("warm_view", state->target_format, w, h);
    if (!colour) break;
    auto view = gpu::RenderTarget::create(std::make_shared<const gpu::Texture>(std::move(*colour)),
                                          nullptr);
    if (!view) break;
    cb.width = static_cast<float>(w);
    cb.height = static_cast<float>(h);
    cb.focal = static_cast<float>(w);
    PaintContext ctx;
    ctx.viewport = ctx.scissor = {0, 0, static_cast<int>(w), static_cast<int>(h)};
    for (const bool quick : {false, true})
      for (const bool opaque : {true, false}) {
        cb.quick = quick;
        cb.background.reset();
        if (opaque) cb.background = std::array<float, 3>{0.1f, 0.1f, 0.1f};
        cb.prepare(ctx);
        gpu::RenderPass pass = gpu::begin_offscreen_pass(*view, {0, 0, 0, 0});
        cb.paint(ctx, pass);
      }
  }
}

}  // namespace tv

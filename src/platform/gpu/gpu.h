// A thin GPU interface over OpenGL 3.3 core, in the shape of the WebGPU model the renderers are
// written against: programs from GLSL sources, pipelines (topology, depth, blending, vertex
// layout), buffers (uniform, vertex, index, read-only storage arrays as texture buffers),
// textures and samplers, bind groups, an offscreen pass, and paint callbacks placed in the
// 2D painter's draw list with a prepare step and a paint step.
//
// Everything runs on the thread that owns the GL context (the user-interface thread), and
// every object must be destroyed while that context exists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "geo/texture.h"

struct ImDrawCmd;
struct ImDrawList;

namespace tv {

namespace gpu {

// A GL object name with the function that deletes it.
class GlObject {
 public:
  using Deleter = void (*)(unsigned);
  GlObject() = default;
  GlObject(unsigned id, Deleter del) : id_(id), del_(del) {}
  GlObject(GlObject&& o) noexcept : id_(std::exchange(o.id_, 0)), del_(o.del_) {}
  GlObject& operator=(GlObject&& o) noexcept {
    if (this != &o) {
      reset();
      id_ = std::exchange(o.id_, 0);
      del_ = o.del_;
    }
    return *this;
  }
  GlObject(const GlObject&) = delete;
  GlObject& operator=(const GlObject&) = delete;
  ~GlObject() { reset(); }
  void reset() {
    if (id_ && del_) del_(id_);
    id_ = 0;
  }
  unsigned id() const { return id_; }
  explicit operator bool() const { return id_ != 0; }

 private:
  unsigned id_ = 0;
  Deleter del_ = nullptr;
};

enum class TextureFormat { Rgba8Unorm, Rgba8Srgb, Depth32Float };

struct Limits {
  std::int64_t max_texture_buffer_texels = 0;  // GL_MAX_TEXTURE_BUFFER_SIZE
  std::int64_t max_texture_size = 0;           // GL_MAX_TEXTURE_SIZE
  float max_point_size = 1.0f;                 // the upper end of GL_POINT_SIZE_RANGE, pixels
};

// The GL context current on this thread, checked once: version 3.3 or later, and its limits.
class Device {
 public:
  static Result<std::shared_ptr<Device>> open_current();
  const Limits& limits() const { return limits_; }
  const std::string& renderer() const { return renderer_; }

 private:
  Limits limits_;
  std::string renderer_;
};

// ---- programs and pipelines -----------------------------------------------------------------

// GLSL 330 sources and how their resources are bound: uniform block name → binding point,
// sampler uniform name → texture unit.
struct ProgramDesc {
  std::string label;
  std::string vertex;
  std::string fragment;
  std::vector<std::pair<std::string, int>> uniform_blocks;
  std::vector<std::pair<std::string, int>> samplers;
};

class Program {
 public:
  // The compiler's or linker's log becomes the message.
  static Result<Program> create(const ProgramDesc& desc);
  unsigned id() const { return prog_.id(); }

 private:
  GlObject prog_;
};

// Points take their size in pixels from the vertex shader (gl_PointSize) and are cut away whole
// when their centre leaves the view.
enum class Topology { TriangleList, TriangleStrip, Points };
enum class Blend { None, Premultiplied };  // premultiplied: src × 1 + dst × (1 − src alpha)

struct VertexAttribute {
  unsigned location = 0;
  int components = 0;  // f32 components
  std::size_t offset = 0;
};
struct VertexLayout {
  std::size_t stride = 0;  // 0: no vertex buffer
  std::vector<VertexAttribute> attributes;
};

struct PipelineDesc {
  std::string label;
  Topology topology = Topology::TriangleList;
  bool depth = false;  // 32-bit float depth, less-or-equal, writes on
  Blend blend = Blend::None;
  TextureFormat target = TextureFormat::Rgba8Unorm;  // sRGB targets encode on write
  VertexLayout vertex;
};

class Pipeline {
 public:
  static Result<Pipeline> create(const PipelineDesc& desc, std::shared_ptr<const Program> program);
  const PipelineDesc& desc() const { return desc_; }
  const Program& program() const { return *program_; }
  unsigned vertex_array() const { return vao_.id(); }

 private:
  PipelineDesc desc_;
  std::shared_ptr<const Program> program_;
  GlObject vao_;  // the vertex layout's attribute state
};

// ---- buffers, textures, samplers ------------------------------------------------------------

enum class BufferUsage {
  Uniform,
  Vertex,
  Index,         // u32 indices
  StorageUint4,  // read-only array of 4 × u32, read in shaders as a usamplerBuffer (RGBA32UI)
  StorageUint,   // read-only array of u32, as a usamplerBuffer (R32UI)
};

class Buffer {
 public:
  // `size` bytes, initialised with `init` when given (its size must not exceed `size`).
  static Result<Buffer> create(const std::string& label, BufferUsage usage, std::size_t size,
                               std::span<const std::uint8_t> init = {});
  void write(std::size_t offset, std::span<const std::uint8_t> bytes);
  BufferUsage usage() const { return usage_; }
  std::size_t size() const { return size_; }
  unsigned id() const { return buf_.id(); }
  unsigned texture_id() const { return tex_.id(); }  // the texture buffer of a storage buffer

 private:
  BufferUsage usage_ = BufferUsage::Vertex;
  std::size_t size_ = 0;
  GlObject buf_;
  GlObject tex_;
};

template <class T>
std::span<const std::uint8_t> as_bytes_of(std::span<const T> v) {
  return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size_bytes()};
}

class Texture {
 public:
  // A 2D texture of one mip level.
  static Result<Texture> create(const std::string& label, TextureFormat format, std::uint32_t width,
                                std::uint32_t height);
  // Writes `height` rows of RGBA8 pixels, `bytes_per_row` apart (colour formats only).
  void write(std::span<const std::uint8_t> pixels, std::size_t bytes_per_row);
  TextureFormat format() const { return format_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  unsigned id() const { return tex_.id(); }

 private:
  TextureFormat format_ = TextureFormat::Rgba8Unorm;
  std::uint32_t width_ = 0, height_ = 0;
  GlObject tex_;
};

enum class AddressMode { Repeat, ClampToEdge };
enum class Filter { Nearest, Linear };

struct SamplerDesc {
  AddressMode u = AddressMode::ClampToEdge, v = AddressMode::ClampToEdge,
              w = AddressMode::ClampToEdge;
  Filter mag = Filter::Linear, min = Filter::Linear, mip = Filter::Nearest;
  float lod_min = 0.0f, lod_max = 32.0f;
};

class Sampler {
 public:
  static Sampler create(const SamplerDesc& desc);
  unsigned id() const { return s_.id(); }

 private:
  GlObject s_;
};

// What a draw reads: uniform buffers on binding points, textures with their samplers and
// storage buffers on texture units (as the program's ProgramDesc assigned them).
class BindGroup {
 public:
  BindGroup& uniform(int binding, std::shared_ptr<const Buffer> buffer);
  BindGroup& texture(int unit, std::shared_ptr<const Texture> tex,
                     std::shared_ptr<const Sampler> sampler);
  BindGroup& storage(int unit, std::shared_ptr<const Buffer> buffer);
  void bind() const;

 private:
  struct Entry {
    int kind = 0;  // 0 uniform, 1 texture, 2 storage
    int slot = 0;
    std::shared_ptr<const Buffer> buffer;
    std::shared_ptr<const Texture> tex;
    std::shared_ptr<const Sampler> sampler;
  };
  std::vector<Entry> entries_;
};

// A colour texture and an optional depth texture to draw into.
class RenderTarget {
 public:
  static Result<RenderTarget> create(std::shared_ptr<const Texture> colour,
                                     std::shared_ptr<const Texture> depth);
  const Texture& colour() const { return *colour_; }
  unsigned framebuffer() const { return fbo_.id(); }
  bool has_depth() const { return depth_ != nullptr; }

 private:
  std::shared_ptr<const Texture> colour_, depth_;
  GlObject fbo_;
};

// ---- passes -------------------------------------------------------------------------------

// Draw commands into one target with a viewport in pixels (GL's origin at the bottom left).
class RenderPass {
 public:
  void set_pipeline(const Pipeline& p);
  void set_bind_group(const BindGroup& g) { g.bind(); }
  void set_vertex_buffer(const Buffer& b);
  void set_index_buffer(const Buffer& b);
  void draw(std::uint32_t vertices, std::uint32_t instances = 1);
  // Indices [first, first + count) of the u32 index buffer, base vertex 0.
  void draw_indexed(std::uint32_t first, std::uint32_t count, std::uint32_t instances = 1);
  // Fills the pass's scissor (or its whole target without one) with a colour.
  void clear(const std::array<float, 4>& colour);

 private:
  const Pipeline* pipeline_ = nullptr;
  std::size_t index_count_ = 0;
};

// Binds the target, viewport = its size, no scissor, cleared to the colour and (when it has
// one) the depth value. The caller's framebuffer is restored by the paint callback machinery.
RenderPass begin_offscreen_pass(const RenderTarget& target,
                                const std::array<float, 4>& clear_colour, float clear_depth = 1.0f);
// The same, keeping what the target holds (a picture drawn over several passes).
RenderPass continue_offscreen_pass(const RenderTarget& target);

}  // namespace gpu

// The frame's GPU render state: the device and the toolkit's target format.
struct GpuRenderState {
  std::shared_ptr<gpu::Device> device;
  gpu::TextureFormat target_format = gpu::TextureFormat::Rgba8Unorm;
};

// Opens the render state of the GL context current on this thread.
Result<GpuRenderState> open_gpu_render_state();

// ---- paint callbacks ------------------------------------------------------------------------

// Handed to the steps of a paint callback.
struct PaintContext {
  std::array<int, 4>
      viewport{};  // x, y (bottom left, GL), width, height in pixels: the callback's rect
  std::array<int, 4> scissor{};  // the draw list's clip rectangle, the same form
  float pixels_per_point = 1.0f;
};

class PaintCallback {
 public:
  virtual ~PaintCallback() = default;
  // Uploads and offscreen passes, before anything is drawn into the toolkit's target.
  virtual void prepare(PaintContext&) {}
  // Drawing into the toolkit's target: viewport = the callback's rectangle, scissor = the clip.
  virtual void paint(PaintContext& ctx, gpu::RenderPass& pass) = 0;
  // What the callback paints, as a number that changes whenever its picture may change; 0 when
  // it may change in any frame. A callback at the same place with the same number as in the
  // last frame is not painted again, except where something else over it changed: it is then
  // called once for each such piece, its scissor the piece, and paints the same as before there.
  virtual std::uint64_t picture_stamp() const { return 0; }
};

// Places `cb` in the draw list at this point of the painting; `rect` is its rectangle in
// points (min x, min y, max x, max y). The toolkit's render state is restored afterwards.
void add_paint_callback(ImDrawList* list, const std::array<float, 4>& rect,
                        std::shared_ptr<PaintCallback> cb);
// The picture stamp of the paint callback a draw command calls, 0 for any other command.
std::uint64_t paint_callback_stamp(const ImDrawCmd& cmd);
// Drops the callbacks of the last frame (and the GPU objects they hold) while their context is
// still current: the window loop calls it before the context goes, so that a later context
// never receives the deletes of the earlier one's object numbers.
void release_paint_callbacks();

// A texture of the 2D painter (RGBA, linear filtering, clamped edges, no mipmaps).
struct ToolkitTexture {
  gpu::Texture tex;
  std::uint64_t handle() const { return tex.id(); }  // the painter's texture id
};
Result<std::shared_ptr<ToolkitTexture>> create_toolkit_texture(const RgbaImage& image);
// How many textures made by create_toolkit_texture are alive (for leak checks).
std::size_t live_toolkit_textures();

// The textures whose contents were written (made, uploaded to, drawn into) since the last call,
// taken out: the window loop paints again whatever shows them (platform/frame_damage.h).
std::vector<unsigned> take_written_textures();

}  // namespace tv

#include "platform/gpu/gpu.h"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "base/lang.h"

namespace tv {
namespace gpu {

namespace {

void delete_buffer(unsigned id) { glDeleteBuffers(1, &id); }
void delete_texture(unsigned id) { glDeleteTextures(1, &id); }
void delete_sampler(unsigned id) { glDeleteSamplers(1, &id); }
void delete_vao(unsigned id) { glDeleteVertexArrays(1, &id); }
void delete_fbo(unsigned id) { glDeleteFramebuffers(1, &id); }

std::vector<unsigned>& written_textures() {
  thread_local std::vector<unsigned> ids;  // the GL thread's (a worker's context has its own)
  return ids;
}
void note_written(unsigned id) {
  std::vector<unsigned>& w = written_textures();
  if (std::find(w.begin(), w.end(), id) == w.end()) w.push_back(id);
}
void delete_program(unsigned id) { glDeleteProgram(id); }
void delete_shader(unsigned id) { glDeleteShader(id); }

std::int64_t get_int(GLenum what) {
  GLint v = 0;
  glGetIntegerv(what, &v);
  return v;
}

// Drains the error flags; true when there was one.
bool gl_failed() {
  bool any = false;
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) any = true;
  return any;
}

}  // namespace

Result<std::shared_ptr<Device>> Device::open_current() {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (!version) return fail(tr("Aucun contexte OpenGL actif.", "No current OpenGL context."));
  (void)gl_failed();
  const std::int64_t major = get_int(GL_MAJOR_VERSION), minor = get_int(GL_MINOR_VERSION);
  if (major < 3 || (major == 3 && minor < 3))
    return fail(trf("OpenGL 3.3 requis (trouvé : {})", "OpenGL 3.3 required (found: {})", version));
  auto d = std::make_shared<Device>();
  d->limits_.max_texture_buffer_texels = get_int(GL_MAX_TEXTURE_BUFFER_SIZE);
  d->limits_.max_texture_size = get_int(GL_MAX_TEXTURE_SIZE);
  GLfloat points[2] = {1.0f, 1.0f};
  glGetFloatv(GL_POINT_SIZE_RANGE, points);
  d->limits_.max_point_size = std::max(1.0f, points[1]);
  if (const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) d->renderer_ = r;
  (void)gl_failed();
  return d;
}

// ---- programs ---------------------------------------------------------------------------------

namespace {

Result<GlObject> compile(GLenum stage, const std::string& label, const std::string& src) {
  GlObject sh(glCreateShader(stage), delete_shader);
  const char* text = src.c_str();
  glShaderSource(sh.id(), 1, &text, nullptr);
  glCompileShader(sh.id());
  GLint ok = 0;
  glGetShaderiv(sh.id(), GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint n = 0;
    glGetShaderiv(sh.id(), GL_INFO_LOG_LENGTH, &n);
    std::string log(static_cast<std::size_t>(std::max(n, 1)), '\0');
    glGetShaderInfoLog(sh.id(), n, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return fail(trf("Nuanceur « {} » : {}", "Shader \"{}\": {}", label, log));
  }
  return sh;
}

}  // namespace

Result<Program> Program::create(const ProgramDesc& desc) {
  auto vs = compile(GL_VERTEX_SHADER, desc.label, desc.vertex);
  if (!vs) return fail(std::move(vs).error());
  auto fs = compile(GL_FRAGMENT_SHADER, desc.label, desc.fragment);
  if (!fs) return fail(std::move(fs).error());
  Program p;
  p.prog_ = GlObject(glCreateProgram(), delete_program);
  glAttachShader(p.id(), vs->id());
  glAttachShader(p.id(), fs->id());
  glLinkProgram(p.id());
  glDetachShader(p.id(), vs->id());
  glDetachShader(p.id(), fs->id());
  GLint ok = 0;
  glGetProgramiv(p.id(), GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint n = 0;
    glGetProgramiv(p.id(), GL_INFO_LOG_LENGTH, &n);
    std::string log(static_cast<std::size_t>(std::max(n, 1)), '\0');
    glGetProgramInfoLog(p.id(), n, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return fail(trf("Nuanceur « {} » : {}", "Shader \"{}\": {}", desc.label, log));
  }
  for (const auto& [name, binding] : desc.uniform_blocks) {
    const GLuint block = glGetUniformBlockIndex(p.id(), name.c_str());
    if (block == GL_INVALID_INDEX)
      return fail(trf("Nuanceur « {} » : bloc « {} » absent", "Shader \"{}\": no block \"{}\"",
                      desc.label, name));
    glUniformBlockBinding(p.id(), block, static_cast<GLuint>(binding));
  }
  GLint prev = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &prev);
  glUseProgram(p.id());
  for (const auto& [name, unit] : desc.samplers) {
    const GLint loc = glGetUniformLocation(p.id(), name.c_str());
    if (loc < 0)
      return fail(trf("Nuanceur « {} » : échantillonneur « {} » absent",
                      "Shader \"{}\": no sampler \"{}\"", desc.label, name));
    glUniform1i(loc, unit);
  }
  glUseProgram(static_cast<GLuint>(prev));
  if (gl_failed())
    return fail(trf("Nuanceur « {} » : erreur OpenGL", "Shader \"{}\": OpenGL error", desc.label));
  return p;
}

Result<Pipeline> Pipeline::create(const PipelineDesc& desc,
                                  std::shared_ptr<const Program> program) {
  if (!program) return fail("pipeline " + desc.label);
  Pipeline p;
  p.desc_ = desc;
  p.program_ = std::move(program);
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  p.vao_ = GlObject(vao, delete_vao);
  return p;
}

// ---- buffers, textures, samplers ----------------------------------------------------------------

Result<Buffer> Buffer::create(const std::string& label, BufferUsage usage, std::size_t size,
                              std::span<const std::uint8_t> init) {
  if (init.size() > size) return fail("buffer " + label);
  const bool storage = usage == BufferUsage::StorageUint4 || usage == BufferUsage::StorageUint;
  if (storage) {
    const std::size_t texel = usage == BufferUsage::StorageUint4 ? 16 : 4;
    const std::int64_t max = get_int(GL_MAX_TEXTURE_BUFFER_SIZE);
    if (size / texel > static_cast<std::size_t>(std::max<std::int64_t>(max, 0)))
      return fail(trf("« {} » : {} éléments, le GPU en accepte {}",
                      "\"{}\": {} elements, the GPU takes {}", label, size / texel, max));
  }
  (void)gl_failed();
  Buffer b;
  b.usage_ = usage;
  b.size_ = size;
  GLuint id = 0;
  glGenBuffers(1, &id);
  b.buf_ = GlObject(id, delete_buffer);
  glBindBuffer(GL_COPY_WRITE_BUFFER, id);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(std::max<std::size_t>(size, 4)),
               nullptr, usage == BufferUsage::Uniform ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  if (!init.empty())
    glBufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(init.size()), init.data());
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  if (storage) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    b.tex_ = GlObject(tex, delete_texture);
    glBindTexture(GL_TEXTURE_BUFFER, tex);
    glTexBuffer(GL_TEXTURE_BUFFER, usage == BufferUsage::StorageUint4 ? GL_RGBA32UI : GL_R32UI, id);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
  }
  if (gl_failed())
    return fail(
        trf("« {} » : mémoire du GPU insuffisante", "\"{}\": not enough GPU memory", label));
  return b;
}

void Buffer::write(std::size_t offset, std::span<const std::uint8_t> bytes) {
  if (offset > size_ || bytes.size() > size_ - offset || bytes.empty()) return;
  glBindBuffer(GL_COPY_WRITE_BUFFER, buf_.id());
  glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset),
                  static_cast<GLsizeiptr>(bytes.size()), bytes.data());
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

Result<Texture> Texture::create(const std::string& label, TextureFormat format, std::uint32_t width,
                                std::uint32_t height) {
  const std::int64_t max = get_int(GL_MAX_TEXTURE_SIZE);
  if (width == 0 || height == 0 || width > max || height > max)
    return fail(trf("« {} » : taille {} × {} refusée par le GPU",
                    "\"{}\": size {} × {} refused by the GPU", label, width, height));
  (void)gl_failed();
  Texture t;
  t.format_ = format;
  t.width_ = width;
  t.height_ = height;
  GLuint id = 0;
  glGenTextures(1, &id);
  t.tex_ = GlObject(id, delete_texture);
  note_written(id);
  GLint prev = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
  glBindTexture(GL_TEXTURE_2D, id);
  const auto w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
  switch (format) {
    case TextureFormat::Rgba8Unorm:
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      break;
    case TextureFormat::Rgba8Srgb:
      glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      break;
    case TextureFormat::Depth32Float:
      glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, w, h, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                   nullptr);
      break;
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prev));
  if (gl_failed())
    return fail(
        trf("« {} » : mémoire du GPU insuffisante", "\"{}\": not enough GPU memory", label));
  return t;
}

void Texture::write(std::span<const std::uint8_t> pixels, std::size_t bytes_per_row) {
  if (format_ == TextureFormat::Depth32Float || bytes_per_row < std::size_t{width_} * 4 ||
      bytes_per_row % 4)
    return;
  if (pixels.size() < bytes_per_row * (height_ - 1) + std::size_t{width_} * 4) return;
  GLint prev = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
  note_written(tex_.id());
  glBindTexture(GL_TEXTURE_2D, tex_.id());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bytes_per_row / 4));
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width_),
                  static_cast<GLsizei>(height_), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prev));
}

namespace {
GLint gl_wrap(AddressMode m) { return m == AddressMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE; }
}  // namespace

Sampler Sampler::create(const SamplerDesc& d) {
  Sampler s;
  GLuint id = 0;
  glGenSamplers(1, &id);
  s.s_ = GlObject(id, delete_sampler);
  glSamplerParameteri(id, GL_TEXTURE_WRAP_S, gl_wrap(d.u));
  glSamplerParameteri(id, GL_TEXTURE_WRAP_T, gl_wrap(d.v));
  glSamplerParameteri(id, GL_TEXTURE_WRAP_R, gl_wrap(d.w));
  glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, d.mag == Filter::Linear ? GL_LINEAR : GL_NEAREST);
  GLint min = 0;
  if (d.min == Filter::Linear)
    min = d.mip == Filter::Linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
  else
    min = d.mip == Filter::Linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
  glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, min);
  glSamplerParameterf(id, GL_TEXTURE_MIN_LOD, d.lod_min);
  glSamplerParameterf(id, GL_TEXTURE_MAX_LOD, d.lod_max);
  return s;
}

BindGroup& BindGroup::uniform(int binding, std::shared_ptr<const Buffer> buffer) {
  entries_.push_back({0, binding, std::move(buffer), nullptr, nullptr});
  return *this;
}
BindGroup& BindGroup::texture(int unit, std::shared_ptr<const Texture> tex,
                              std::shared_ptr<const Sampler> sampler) {
  entries_.push_back({1, unit, nullptr, std::move(tex), std::move(sampler)});
  return *this;
}
BindGroup& BindGroup::storage(int unit, std::shared_ptr<const Buffer> buffer) {
  entries_.push_back({2, unit, std::move(buffer), nullptr, nullptr});
  return *this;
}

void BindGroup::bind() const {
  for (const Entry& e : entries_) {
    switch (e.kind) {
      case 0:
        glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(e.slot), e.buffer->id());
        break;
      case 1:
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(e.slot));
        glBindTexture(GL_TEXTURE_2D, e.tex->id());
        glBindSampler(static_cast<GLuint>(e.slot), e.sampler ? e.sampler->id() : 0);
        break;
      default:
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(e.slot));
        glBindTexture(GL_TEXTURE_BUFFER, e.buffer->texture_id());
        // Fetches ignore a sampler, but a software driver keys its compiled program on the
        // sampler left on the unit by an earlier draw: none, so the key is always the same.
        glBindSampler(static_cast<GLuint>(e.slot), 0);
        break;
    }
  }
  // The painter binds its textures on the active unit, which must stay the first.
  glActiveTexture(GL_TEXTURE0);
}

Result<RenderTarget> RenderTarget::create(std::shared_ptr<const Texture> colour,
                                          std::shared_ptr<const Texture> depth) {
  if (!colour) return fail("render target");
  RenderTarget t;
  t.colour_ = std::move(colour);
  t.depth_ = std::move(depth);
  GLint prev = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prev);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  t.fbo_ = GlObject(fbo, delete_fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.colour_->id(), 0);
  if (t.depth_)
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t.depth_->id(), 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(prev));
  if (status != GL_FRAMEBUFFER_COMPLETE)
    return fail(
        trf("Cible de rendu incomplète (0x{:x})", "Incomplete render target (0x{:x})", status));
  return t;
}

// ---- passes ---------------------------------------------------------------------------------

void RenderPass::set_pipeline(const Pipeline& p) {
  pipeline_ = &p;
  const PipelineDesc& d = p.desc();
  glUseProgram(p.program().id());
  glBindVertexArray(p.vertex_array());
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  if (d.topology == Topology::Points)
    glEnable(GL_PROGRAM_POINT_SIZE);
  else
    glDisable(GL_PROGRAM_POINT_SIZE);
  if (d.depth) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  if (d.blend == Blend::Premultiplied) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (d.target == TextureFormat::Rgba8Srgb)
    glEnable(GL_FRAMEBUFFER_SRGB);
  else
    glDisable(GL_FRAMEBUFFER_SRGB);
}

void RenderPass::set_vertex_buffer(const Buffer& b) {
  if (!pipeline_) return;
  const VertexLayout& l = pipeline_->desc().vertex;
  glBindBuffer(GL_ARRAY_BUFFER, b.id());
  for (const VertexAttribute& a : l.attributes) {
    glEnableVertexAttribArray(a.location);
    glVertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE,
                          static_cast<GLsizei>(l.stride), reinterpret_cast<const void*>(a.offset));
  }
}

void RenderPass::set_index_buffer(const Buffer& b) {
  if (!pipeline_) return;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.id());
  index_count_ = b.size() / 4;
}

namespace {
GLenum mode_of(const Pipeline* p) {
  if (!p) return GL_TRIANGLES;
  switch (p->desc().topology) {
    case Topology::TriangleStrip:
      return GL_TRIANGLE_STRIP;
    case Topology::Points:
      return GL_POINTS;
    case Topology::TriangleList:
      break;
  }
  return GL_TRIANGLES;
}
}  // namespace

void RenderPass::draw(std::uint32_t vertices, std::uint32_t instances) {
  if (!pipeline_ || vertices == 0 || instances == 0) return;
  glDrawArraysInstanced(mode_of(pipeline_), 0, static_cast<GLsizei>(vertices),
                        static_cast<GLsizei>(instances));
}

void RenderPass::draw_indexed(std::uint32_t first, std::uint32_t count, std::uint32_t instances) {
  if (!pipeline_ || count == 0 || instances == 0) return;
  if (first > index_count_ || count > index_count_ - first) return;
  glDrawElementsInstanced(mode_of(pipeline_), static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                          reinterpret_cast<const void*>(std::uintptr_t{first} * 4),
                          static_cast<GLsizei>(instances));
}

void RenderPass::clear(const std::array<float, 4>& c) {
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(c[0], c[1], c[2], c[3]);
  glClear(GL_COLOR_BUFFER_BIT);
}

RenderPass continue_offscreen_pass(const RenderTarget& target) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
  note_written(target.colour().id());
  glViewport(0, 0, static_cast<GLsizei>(target.colour().width()),
             static_cast<GLsizei>(target.colour().height()));
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  return RenderPass{};
}

RenderPass begin_offscreen_pass(const RenderTarget& target, const std::array<float, 4>& c,
                                float clear_depth) {
  (void)continue_offscreen_pass(target);
  glClearColor(c[0], c[1], c[2], c[3]);
  GLbitfield bits = GL_COLOR_BUFFER_BIT;
  if (target.has_depth()) {
    glDepthMask(GL_TRUE);
    glClearDepth(clear_depth);
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  glClear(bits);
  return RenderPass{};
}

}  // namespace gpu

Result<GpuRenderState> open_gpu_render_state() {
  auto d = gpu::Device::open_current();
  if (!d) return fail(std::move(d).error());
  GpuRenderState s;
  s.device = std::move(*d);
  s.target_format = gpu::TextureFormat::Rgba8Unorm;  // the window's framebuffer is not sRGB
  return s;
}

// ---- paint callbacks ------------------------------------------------------------------------

namespace {

struct CallbackEntry {
  std::array<float, 4> rect{};
  std::shared_ptr<PaintCallback> cb;
};

// The entries of the frame being built; those of the previous frame were drawn before this
// frame began, so they go when the first entry of a new frame arrives.
struct CallbackFrame {
  int frame = -1;
  std::vector<std::unique_ptr<CallbackEntry>> entries;
};
CallbackFrame& callback_frame() {
  static CallbackFrame f;
  return f;
}

// A rectangle in points to GL pixels: x, y from the bottom, width, height.
std::array<int, 4> to_pixels(float x0, float y0, float x1, float y1, const ImDrawData* dd) {
  const float sx = dd->FramebufferScale.x, sy = dd->FramebufferScale.y;
  const float fb_h = dd->DisplaySize.y * sy;
  const int l = static_cast<int>(std::lround((x0 - dd->DisplayPos.x) * sx));
  const int r = static_cast<int>(std::lround((x1 - dd->DisplayPos.x) * sx));
  const int t = static_cast<int>(std::lround((y0 - dd->DisplayPos.y) * sy));
  const int b = static_cast<int>(std::lround((y1 - dd->DisplayPos.y) * sy));
  return {l, static_cast<int>(std::lround(fb_h)) - b, std::max(0, r - l), std::max(0, b - t)};
}

void run_callback(const ImDrawList*, const ImDrawCmd* cmd) {
  auto* e = static_cast<CallbackEntry*>(cmd->UserCallbackData);
  const ImDrawData* dd = ImGui::GetDrawData();
  if (!e || !e->cb || !dd) return;
  PaintContext ctx;
  ctx.viewport = to_pixels(e->rect[0], e->rect[1], e->rect[2], e->rect[3], dd);
  const ImVec4 c = cmd->ClipRect;
  ctx.scissor = to_pixels(std::max(c.x, e->rect[0]), std::max(c.y, e->rect[1]),
                          std::min(c.z, e->rect[2]), std::min(c.w, e->rect[3]), dd);
  ctx.pixels_per_point = dd->FramebufferScale.x;
  if (ctx.viewport[2] <= 0 || ctx.viewport[3] <= 0 || ctx.scissor[2] <= 0 || ctx.scissor[3] <= 0)
    return;
  GLint fb = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fb);
  try {
    e->cb->prepare(ctx);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(fb));
    glViewport(ctx.viewport[0], ctx.viewport[1], ctx.viewport[2], ctx.viewport[3]);
    glEnable(GL_SCISSOR_TEST);
    glScissor(ctx.scissor[0], ctx.scissor[1], ctx.scissor[2], ctx.scissor[3]);
    glDisable(GL_FRAMEBUFFER_SRGB);
    gpu::RenderPass pass;
    e->cb->paint(ctx, pass);
  } catch (...) {
    // A failed step draws nothing; the toolkit's drawing goes on.
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(fb));
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_DEPTH_TEST);
  glActiveTexture(GL_TEXTURE0);
  glBindSampler(0, 0);
  // The rest (program, vertex array, blending, scissor, viewport) is set again by the
  // toolkit's reset that follows in the draw list.
}

}  // namespace

void add_paint_callback(ImDrawList* list, const std::array<float, 4>& rect,
                        std::shared_ptr<PaintCallback> cb) {
  if (!list || !cb) return;
  CallbackFrame& f = callback_frame();
  if (f.frame != ImGui::GetFrameCount()) {
    f.frame = ImGui::GetFrameCount();
    f.entries.clear();
  }
  f.entries.push_back(std::make_unique<CallbackEntry>(CallbackEntry{rect, std::move(cb)}));
  list->AddCallback(&run_callback, f.entries.back().get());
  list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

std::uint64_t paint_callback_stamp(const ImDrawCmd& cmd) {
  if (cmd.UserCallback != &run_callback) return 0;
  const auto* e = static_cast<const CallbackEntry*>(cmd.UserCallbackData);
  return e && e->cb ? e->cb->picture_stamp() : 0;
}

void release_paint_callbacks() {
  CallbackFrame& f = callback_frame();
  f.entries.clear();
  f.frame = -1;
}

namespace {
std::atomic<std::size_t>& live_toolkit_count() {
  static std::atomic<std::size_t> n{0};
  return n;
}
}  // namespace

std::vector<unsigned> take_written_textures() { return std::exchange(gpu::written_textures(), {}); }

Result<std::shared_ptr<ToolkitTexture>> create_toolkit_texture(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() < std::size_t{image.width} * image.height * 4)
    return fail(tr("Image vide", "Empty image"));
  auto t =
      gpu::Texture::create("toolkit", gpu::TextureFormat::Rgba8Unorm, image.width, image.height);
  if (!t) return fail(std::move(t).error());
  t->write(image.pixels, std::size_t{image.width} * 4);
  live_toolkit_count().fetch_add(1, std::memory_order_relaxed);
  std::shared_ptr<ToolkitTexture> out(new ToolkitTexture, [](ToolkitTexture* p) {
    delete p;
    live_toolkit_count().fetch_sub(1, std::memory_order_relaxed);
  });
  out->tex = std::move(*t);
  return out;
}

std::size_t live_toolkit_textures() { return live_toolkit_count().load(std::memory_order_relaxed); }

}  // namespace tv

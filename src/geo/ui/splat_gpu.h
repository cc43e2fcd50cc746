// Gaussian splats on the GPU: one instanced quad per splat, expanded in the vertex shader
// from its 3D covariance to a screen ellipse three standard deviations wide, shaded with a
// Gaussian falloff and blended back to front (premultiplied) in the order the CPU computed.
// The splats are drawn into an image of the view, which is then laid over the view; a frame
// whose splats, order, camera and size are those of the image only lays it again (redraws for
// other windows cost no splat drawing).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/result.h"
#include "platform/gpu/gpu.h"

namespace tv {

using SplatWords = std::shared_ptr<const std::vector<std::uint32_t>>;

// What a picture of the view was drawn from: (splats' generation, order, count, uniform
// block, drawn as points, background).
using SplatImageKey = std::tuple<std::uint64_t, SplatWords, std::size_t, std::array<float, 40>,
                                 bool, std::optional<std::array<float, 3>>>;

// A resting picture draws at most this many splats a frame. On a software renderer a splat's
// quad costs its vertex work on the frame's thread, about 0.27 ms a thousand splats here: the
// 300,000 of the default budget in one pass held a frame 80 ms, in three a frame holds 27.
inline constexpr std::size_t kRestSliceSplats = 100'000;

struct SplatGpu {
  std::shared_ptr<gpu::Pipeline> pipeline;  // "splat_pipe"
  std::shared_ptr<gpu::Pipeline> points;    // "splat_points_pipe": the moving camera's, made at
  bool points_tried = false;                // its first use; may be absent
  gpu::TextureFormat target_format = gpu::TextureFormat::Rgba8Unorm;
  std::shared_ptr<gpu::Buffer> uniform;  // "splat_uniform", 176 bytes
  std::shared_ptr<gpu::Buffer> data;     // "splat_data": 12 words per splat
  std::shared_ptr<gpu::Buffer> order;    // "splat_order": u32 splat indices
  std::size_t order_capacity = 0;
  std::size_t order_count = 0;
  std::optional<gpu::BindGroup> bind;        // "splat_bind"
  std::optional<std::uint64_t> data_gen;     // the generation of the splats uploaded
  std::optional<std::uint64_t> filling_gen;  // the generation being uploaded, `filled` bytes so far
  std::size_t filled = 0;
  SplatWords order_id;           // the order last uploaded (held, compared by identity)
  std::uint64_t max_splats = 0;  // what the GPU's storage arrays can hold
  std::string failure;           // an upload failed: draw on the processor from now on
  float max_point = 1;           // the largest point, pixels

  // The image of the view and what it was drawn from.
  std::shared_ptr<gpu::Pipeline> blit;         // "splat_blit_pipe"
  std::shared_ptr<gpu::Pipeline> blit_opaque;  // "splat_blit_opaque_pipe": over a background
  std::shared_ptr<gpu::Sampler> sampler;
  std::shared_ptr<gpu::Texture> image;  // "splat_image", premultiplied
  std::optional<gpu::RenderTarget> target;
  std::optional<gpu::BindGroup> blit_bind;
  std::array<std::uint32_t, 2> image_size{0, 0};
  std::optional<SplatImageKey> image_key;
  // A resting picture of more than rest_slice splats is drawn over several frames into
  // the back image (back_done splats of the order so far) while the front one is shown; it
  // becomes the front when whole.
  std::shared_ptr<gpu::Texture> back_image;
  std::optional<gpu::RenderTarget> back_target;
  std::optional<SplatImageKey> back_key;
  std::size_t back_done = 0;
  std::size_t rest_slice = kRestSliceSplats;  // (tests draw smaller slices)
  int slice_frame = -1;                       // the toolkit's frame of the last slice
  std::uint64_t images_drawn = 0;             // whole pictures so far (for tests)
  std::uint64_t quick_images = 0;  // of which drawn as points
  std::uint64_t slices_drawn = 0;  // the passes of pictures drawn over several frames
};

// The renderer shared with its paint callbacks.
struct SharedSplatGpu {
  std::mutex m;
  SplatGpu gpu;
};

// Compiles the shader and builds the pipeline and the uniform buffer; buffers start absent.
Result<SplatGpu> create_splat_pipeline(const GpuRenderState& state);

// One frame's drawing of the splats, through the toolkit's paint callback.
struct SplatCallback final : PaintCallback {
  std::shared_ptr<SharedSplatGpu> renderer;
  SplatWords data;             // packed splats (upload_splats) and their generation; none when the
  std::uint64_t data_gen = 0;  // renderer holds that generation already
  SplatWords order;            // splat indices, back to front, and their generation
  std::uint64_t order_gen = 0;
  float width = 0, height = 0;  // the view in points
  std::array<float, 9> m{};     // model matrix, column by column
  std::array<float, 3> t{}, right{}, up{}, fwd{}, eye{};
  float focal = 1;
  float scale2 = 1;  // size factor squared
  std::int32_t count = 0;
  // The camera is moving: one point per splat instead of a quad (the picture of a resting
  // camera is always the quads').
  bool quick = false;
  std::array<float, 2> pixels{};  // the view in pixels, the largest point and the share of the
  float max_point = 1;            // order drawn quickly (set by prepare)
  std::uint32_t stride = 1;
  // The view's background (straight RGB): the image is made over it, opaque. Without one the
  // image is laid over what the view drew before, with its transparency. `covers`: the
  // callback paints the whole view, the background alone while it has no image.
  std::optional<std::array<float, 3>> background;
  bool covers = false;
  // Set by the view once the renderer holds a whole picture of these inputs (0 otherwise): the
  // same stamp, the same picture.
  std::uint64_t stamp = 0;
  // Asks for another frame while a picture is drawn over several (none: the picture waits for
  // the next frame something else asks for).
  std::function<void(int ms)> more;

  void prepare(PaintContext& ctx) override;
  void paint(PaintContext& ctx, gpu::RenderPass& pass) override;
  std::uint64_t picture_stamp() const override { return stamp; }
};

// The packed splats go up in slices of this many bytes, one a frame.
inline constexpr std::size_t kUploadSliceBytes = std::size_t{8} << 20;

// A moving camera's splats: every stride-th of the order, at most about this many (on a
// software renderer each point costs its vertex work on the frame's thread: at 32 Ki a
// following camera's frame costs some 2 ms less than at 64 Ki, for a coarser moving picture).
inline constexpr std::size_t kQuickSplats = 32768;
std::uint32_t quick_stride(std::size_t n);

// Draws a cloud through every pipeline of a renderer of its own (quads, points, both ways of
// laying the image), in the GL context current on this thread, into targets of its own: the
// start-up's warm-up of the driver's compiled programs (platform/gpu/warmup.h). Everything it
// makes goes before it returns, while that context is current.
void warm_splat_programs();

// The shader's uniform block for a callback (ten 4 × f32 vectors).
std::array<float, 40> splat_uniform_block(const SplatCallback& cb);

}  // namespace tv

// Drawing the splats of the render view each frame: on the GPU through the splat renderer's
// paint callback when the frame has a GPU render state and the renderer could be made, else
// on the processor as one textured mesh of the 2D painter.
#pragma once

#include <array>
#include <optional>

#include "geo/splat_order.h"

struct ImDrawList;

namespace tv {

struct GpuRenderState;

// The camera is the view camera (points, centre of the view); `rect` the view rectangle in
// points (min x, min y, max x, max y); `state` the frame's GPU render state or null. On the
// GPU, a view that changed within kSplatRestMs is drawn quickly (kQuickSplats points, with
// the order it had: see order_held) and `repaint` is asked for the frame that draws it in
// full once it rests and its new order landed. With a `background` (straight RGB), the
// GPU draws the splats' picture over it, opaque; true when the view already has a picture:
// then the GPU paints the whole view this frame, picture or not (the caller may note it opaque).
bool draw_splats(SplatViewState& v, ImDrawList* painter, const ViewCamera& cam,
                 const std::array<float, 4>& rect, const SplatPlacement& place,
                 const GpuRenderState* state, const RepaintAfter& repaint = {},
                 const std::optional<std::array<float, 3>>& background = std::nullopt);

// Whether the view's splats have their final picture for the last frame's view, so that the
// next frames show the same as long as nothing changes: the processor draws them whole in every
// frame; the GPU's picture is of the whole upload and the latest order (none on its way), drawn
// in full and not as a moving camera's points. False before the first frame that draws them.
bool splat_picture_at_rest(const SplatViewState& v);

// Adds a CPU screen mesh to the painter in pieces of at most 65,536 vertices (the painter's
// indices are 16-bit).
void paint_splat_mesh(ImDrawList* painter, const SplatMesh& mesh);

// The most vertices one piece of paint_splat_mesh holds.
inline constexpr std::size_t kPainterPieceVertices = 65536;

}  // namespace tv

// Pixels hidden behind opaque windows are not drawn: on a software renderer every blended
// pixel costs, and stacked windows cover the same pixels many times.
#pragma once

#include <optional>

struct ImDrawData;
struct ImGuiWindow;
struct ImRect;

namespace tv {

// The part of a top-level window that its background covers opaquely in this frame (below
// the title bar, inside the rounded corners and the soft edge), when the window drew one: its
// background colour at full alpha is the first thing in its list, along its left edge.
std::optional<ImRect> opaque_background(const ImGuiWindow* w);

// Narrows the scissor rectangles of the rendered frame `dd` so that no command draws under the
// opaque background of a window drawn after it: each command becomes the pieces of its
// rectangle that stay visible (none when hidden). The picture is unchanged, pixel for pixel.
// Only for a framebuffer at one pixel per unit and the origin at 0 (else nothing is changed).
void clip_hidden_parts(ImDrawData* dd);

}  // namespace tv

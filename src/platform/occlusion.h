// Pixels hidden behind opaque windows are not drawn: on a software renderer every blended
// pixel costs, and stacked windows cover the same pixels many times.
#pragma once

#include <optional>

struct ImDrawData;
struct ImDrawList;
struct ImGuiWindow;
struct ImRect;
struct ImVec2;

namespace tv {

// The part of a top-level window that its background covers opaquely in this frame (below
// the title bar, inside the rounded corners and the soft edge), when the window drew one: its
// background colour at full alpha is the first thing in its list, along its left edge.
std::optional<ImRect> opaque_background(const ImGuiWindow* w);

// Tells this frame's clip_hidden_parts that `dl` has just been painted over [min, max] with an
// opaque plain colour, under its current clip rectangle (a plot's background): the lists drawn
// before `dl` are hidden there.
void note_opaque_fill(ImDrawList* dl, const ImVec2& min, const ImVec2& max);

// The same for a paint callback just added to `dl` that fills [min, max] opaquely whatever it
// has to show (a 3D view's image over its background): what the list drew before the
// callback, and the lists drawn before it, are hidden there.
void note_opaque_callback(ImDrawList* dl, const ImVec2& min, const ImVec2& max);

// Narrows the scissor rectangles of the rendered frame `dd` so that no command draws under the
// opaque background of a window drawn after it, nor under an opaque fill noted for a list drawn
// after it: each command becomes the pieces of its rectangle that stay visible (none when
// hidden). The picture is unchanged, pixel for pixel. Only for a framebuffer at one pixel per
// unit and the origin at 0 (else nothing is changed).
void clip_hidden_parts(ImDrawData* dd);

// Turns the narrowing off (tests that compare the screen drawn with and without it).
void set_occlusion_enabled(bool on);

}  // namespace tv

// The toolkit's renderer samples its font atlas at every pixel it paints, at the atlas's white
// texel for a plain fill as for a glyph. On a software renderer that sampling is about half of
// a blended pixel's cost, and plain fills (window and view backgrounds, filled shapes) are much
// of a frame's pixels. Long runs of plain triangles are therefore drawn with a program that
// takes the vertex colour alone: the colour times a white texel is the colour itself, so the
// picture is the same, pixel for pixel.
#pragma once

#include <cstdint>
#include <optional>

#include <imgui.h>

#include "platform/gpu/gpu.h"

namespace tv {

// Splits the commands of `dd` that draw with the texture `atlas` so that each run of
// consecutive triangles whose three corners all sit at the texture coordinate `white`, and
// whose area (clipped to the command's rectangle) is at least `min_area` square units, is
// drawn between a callback `plain` (with `plain_data`) and the toolkit's reset of its render
// state; what is not such a run is drawn as before, in the same order. Callbacks, commands of
// other textures and short runs are left as they are (a switch of program costs more than a
// few hundred pixels save). Returns the runs made.
int split_plain_runs(ImDrawData* dd, ImTextureID atlas, ImVec2 white, float min_area,
                     ImDrawCallback plain, void* plain_data);

// A plain run of this many square units (pixels at one pixel per unit) is worth the switch.
inline constexpr float kPlainRunMinArea = 4096.0f;

// The GL program of the plain runs, made on its first use while the toolkit's own program is
// current (its attribute places and projection are taken from it). A failure to build it
// leaves the runs drawn by the toolkit's program from then on.
class PlainFillProgram {
 public:
  PlainFillProgram() = default;
  PlainFillProgram(const PlainFillProgram&) = delete;
  PlainFillProgram& operator=(const PlainFillProgram&) = delete;

  // Splits `dd` for this program (nothing when it failed or is turned off).
  void prepare(ImDrawData* dd);
  // Frees the program (the GL context is still current).
  void release();

 private:
  static void use(const ImDrawList*, const ImDrawCmd* cmd);
  bool make(std::uint32_t toolkit_program);

  std::optional<gpu::Program> program_;
  std::uint32_t toolkit_ = 0;  // the toolkit's program ours was made from
  int proj_ = -1, toolkit_proj_ = -1;
  bool failed_ = false;
};

// Turns the plain program off (tests that compare the screen drawn both ways).
void set_plain_fills_enabled(bool on);

}  // namespace tv

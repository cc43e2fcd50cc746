// What changed on the screen since the previous frame. A frame where only the cursor or a
// read-out moved draws the same triangles as the one before almost everywhere; the window loop
// keeps the last frame in a picture of its own and paints again only the parts whose drawing
// changed, so that a software renderer fills the pixels of the cursor lines and read-outs rather
// than every window's curves, grids and pictures again.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include <imgui.h>

namespace tv {

// A rectangle of whole pixels, top left origin, max excluded.
struct DamageRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
};

// Compares each frame's draw data with the previous frame's. The commands of a list are matched
// by their clip rectangle, texture and rank; in a matched pair the runs of triangles both draw
// in the same order are left out, and what lies between (in either frame) is damaged. A
// command without a partner, a paint callback without a picture stamp or whose stamp changed
// (its picture is the callback's own) and a command using a texture written since the previous
// frame damage their whole area.
// What a frame paints: everything, or only these rectangles (which do not overlap; none when
// nothing changed).
struct FrameDamageResult {
  bool full = true;  // the first frame, a new size, most of the screen changed
  std::vector<DamageRect> rects;
};

class FrameDamage {
 public:
  using Result = FrameDamageResult;
  // `written` holds the textures whose contents were written since the previous frame; `full`
  // asks for a whole frame (a rebuilt font atlas, a new target). Only for one pixel per unit
  // and the origin at 0 (else every frame is full).
  Result update(const ImDrawData* dd, std::span<const unsigned> written, bool full);

  // Frames compared, and the share of those painted in part (for tests and benchmarks).
  std::uint64_t frames() const { return frames_; }
  std::uint64_t partial_frames() const { return partial_; }

 private:
  struct Command {
    std::vector<std::uint64_t> tris;  // one hash per triangle, in order
    std::vector<ImVec4> boxes;        // each triangle's bounds (x0, y0, x1, y1)
    ImVec4 clip;
    bool whole = false;  // always damaged (callback without a stamp, written texture)
  };
  using Key = std::uint64_t;  // list, clip, texture and rank
  std::unordered_map<Key, Command> prev_, next_;
  // The changed runs inside a command: found again within kResync triangles, at most kMostRuns
  // of them (the rest is damaged whole).
  static constexpr std::size_t kResync = 256, kMostRuns = 32;
  std::unordered_map<std::uint64_t, std::size_t> near_;  // a triangle's hash -> its last place
  std::uint64_t order_ = 0;  // the lists' owners in drawing order
  int width_ = 0, height_ = 0;
  std::uint64_t frames_ = 0, partial_ = 0;
};

// Keeps of the rendered frame `dd` only what lies in `rects`: each command's scissor becomes its
// pieces within the rectangles, each piece with only the triangles that reach into it (a
// command outside all of them is dropped). Callbacks keep their place: one damaged whole is
// called once, one damaged in part once per piece, with the piece's scissor.
void keep_damaged_parts(ImDrawData* dd, std::span<const DamageRect> rects);

// Turns the painting in part off (tests comparing the screen drawn both ways).
void set_partial_redraw_enabled(bool on);
bool partial_redraw_enabled();

}  // namespace tv

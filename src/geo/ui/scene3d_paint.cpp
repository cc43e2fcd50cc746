/*
 * Paints 3D scene geometry through the toolkit's 2D painter. Faces come back from shade_faces with
 * their screen outline and colour and are filled in that order, so later faces cover earlier ones.
 * Tracks go through uncovered_runs, which reduces a screen line to the stretches that still add
 * something, and then through paint_runs, which cuts each run into pieces the painter can index. A
 * caller may keep the runs and call paint_runs again without repeating the coverage pass.
 */
#include "geo/ui/scene3d_paint.h"

#include <algorithm>
#include <array>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "geo/scene_frame.h"

namespace tv {

namespace {

ImU32 face_colour(const std::array<std::uint8_t, 4>& c) { return IM_COL32(c[0], c[1], c[2], 255); }

// A filled polygon: the toolkit's convex fill, or triangles for a concave outline (an L-shaped
// roof seen from above) that a convex fill would spill over.
void fill_polygon(ImDrawList* dl, const std::vector<std::array<float, 2>>& pts, ImU32 colour) {
  // The casts below read float pairs as ImVec2 in place, so the two types must have the same size.
  static_assert(sizeof(ImVec2) == sizeof(std::array<float, 2>));
  const auto* v = reinterpret_cast<const ImVec2*>(pts.data());
  const int n = static_cast<int>(pts.size());
  if (polygon_is_convex(pts)) {
    dl->AddConvexPolyFilled(v, n, colour);
    return;
  }
  const std::vector<std::uint32_t> tris = polygon_triangles(pts);
  // An outline that yields no triangles draws nothing, and returning here keeps the reservation
  // below from being made for it.
  if (tris.empty()) return;
  const ImVec2 uv = dl->_Data->TexUvWhitePixel;
  dl->PrimReserve(static_cast<int>(tris.size()), n);
  // Indices count from the draw list's current vertex, which has to be read before PrimWriteVtx
  // advances it.
  const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  for (int i = 0; i < n; ++i) dl->PrimWriteVtx(v[i], uv, colour);
  for (std::uint32_t t : tris) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + t));
}

}  // namespace

void shade_scene_mesh(ImDrawList* painter, const ViewCamera& camera,
                      std::span<const SceneFace> faces) {
  if (!painter) return;
  const std::vector<ShadedFace> shaded = shade_faces(camera, faces);
  for (const ShadedFace& f : shaded) {
    fill_polygon(painter, f.screen, face_colour(f.colour));
    if (f.outline)
      painter->AddPolyline(reinterpret_cast<const ImVec2*>(f.screen.data()),
                           static_cast<int>(f.screen.size()), IM_COL32(32, 32, 36, 255),
                           ImDrawFlags_Closed, 1.0f);
  }
}

void chunked_polyline(ImDrawList* dl, const std::array<float, 2>* pts, std::size_t n,
                      std::uint32_t colour, float width) {
  static_assert(sizeof(ImVec2) == sizeof(std::array<float, 2>));
  const auto* v = reinterpret_cast<const ImVec2*>(pts);
  constexpr std::size_t kChunk = 4096;
  // With 10,000 points the pieces start at 0, 4096 and 8192 and hold 4097, 4097 and 1808 points. A
  // single point left over starts no piece.
  for (std::size_t at = 0; at + 1 < n; at += kChunk) {
    const std::size_t len = std::min(kChunk + 1, n - at);
    dl->AddPolyline(v + at, static_cast<int>(len), colour, 0, width);
  }
}

void uncovered_runs(std::span<const RasterPoint> line, const RasterClip& clip, float width,
                    PolylineRuns& out) {
  thread_local std::vector<RasterPoint> kept;
  uncovered_segments(line, clip, 1.0f, width, kTrackDepth, kept);
  out.points.clear();
  out.counts.clear();
  // kept holds segments as pairs of end points. A segment starting exactly where the last one
  // ended extends that run; any other opens a new one.
  for (std::size_t k = 0; k + 1 < kept.size(); k += 2) {
    const std::array<float, 2> a{kept[k].x, kept[k].y}, b{kept[k + 1].x, kept[k + 1].y};
    if (out.counts.empty() || out.points.back() != a) {
      out.points.push_back(a);
      out.counts.push_back(1);
    }
    out.points.push_back(b);
    ++out.counts.back();
  }
}

void paint_runs(ImDrawList* dl, std::span<const std::array<float, 2>> points,
                std::span<const std::uint32_t> counts, std::uint32_t colour, float width) {
  std::size_t at = 0;
  for (const std::uint32_t n : counts) {
    // Counts that claim more points than there are stop the painting before it reads past the
    // span.
    if (at + n > points.size()) break;
    chunked_polyline(dl, points.data() + at, n, colour, width);
    at += n;
  }
}

void paint_uncovered_polyline(ImDrawList* dl, std::span<const RasterPoint> line,
                              const RasterClip& clip, std::uint32_t colour, float width) {
  thread_local PolylineRuns runs;
  uncovered_runs(line, clip, width, runs);
  paint_runs(dl, runs.points, runs.counts, colour, width);
}

}  // namespace tv

// Painting with the toolkit's 2D painter: solid faces (shading, then far-to-near order) and
// tracks driven lap after lap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "compute/pixel_raster.h"

#include "geo/scene_model.h"
#include "geo/splat.h"

struct ImDrawList;

namespace tv {

void shade_scene_mesh(ImDrawList* painter, const ViewCamera& camera, std::span<const SceneFace> faces);

// One polyline in pieces of a few thousand points (sharing their ends), so that no single
// primitive outgrows the painter's 16-bit vertex indices.
void chunked_polyline(ImDrawList* painter, const std::array<float, 2>* pts, std::size_t n,
                      std::uint32_t colour, float width);

// A screen polyline (a non-finite point breaks it) as the runs of its segments that paint
// something the segments before them did not (uncovered_segments: `depth` lines over the
// same pixels are as opaque as any more), each run one polyline: a track driven lap after lap
// costs what its pixels cost, not what its laps do.
inline constexpr int kTrackDepth = 8;
void paint_uncovered_polyline(ImDrawList* painter, std::span<const RasterPoint> line,
                              const RasterClip& clip, std::uint32_t colour, float width);

// The runs that painting is made of: their points one after the other, and each run's count.
struct PolylineRuns {
  std::vector<std::array<float, 2>> points;
  std::vector<std::uint32_t> counts;
};
void uncovered_runs(std::span<const RasterPoint> line, const RasterClip& clip, float width,
                    PolylineRuns& out);
void paint_runs(ImDrawList* painter, std::span<const std::array<float, 2>> points,
                std::span<const std::uint32_t> counts, std::uint32_t colour, float width);

}  // namespace tv

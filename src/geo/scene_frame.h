// The 3D view's per-frame maths that draws nothing: the vehicle's attitude and the chase camera,
// the smoothed GPS track, face shading and depth order, polygon triangles, the distances and
// rules of the map-data requests, and the texts written over the scene.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/angles.h"
#include "geo/scene_model.h"
#include "geo/splat.h"

namespace tv {

struct Dataset;
struct TerrainGrid;
struct BuildingSet;

inline constexpr double kSceneEarthRadiusM = 6378137.0;

// ---- pose and camera --------------------------------------------------------------------

// The attitude matrix from the vehicle frame (forward, right, down) to the scene frame (east,
// north, up), column by column, for yaw, pitch and roll in radians (yaw about the vertical,
// then pitch, then roll).
std::array<double, 9> vehicle_attitude(double yaw, double pitch, double roll);

// East and north parts of the vehicle's forward axis (first column), normalised; north when
// the axis is vertical.
std::array<double, 2> horizontal_heading(const std::array<double, 9>& attitude);
// The same of its right axis (second column); east when vertical.
std::array<double, 2> horizontal_right(const std::array<double, 9>& attitude);

// The chase camera 5 m behind the vehicle along its heading at `height`, aimed 0.8 m above the
// vehicle's ground point, never rolled. `area` is x, y, width, height in points.
ViewCamera chase_camera(const std::array<double, 9>& attitude, double height, double fov_deg,
                        const std::array<float, 4>& area);

// The master-time sample nearest to t (a tie takes the earlier); 0 on an empty axis.
std::size_t nearest_sample(const std::vector<double>& time, double t);

// ---- smoothed track ---------------------------------------------------------------------

// What the track is made from: the dataset's generation, so that another recording or lap
// selection of the same length, or GPS channels replaced in place, differ.
std::uint64_t track_source_key(const Dataset& ds);

// The centred moving average over ±smoothing_ms / 2 of the valid GPS samples (gps_valid absent
// or not 0, both coordinates finite and not both 0), one value per master sample, NaN where the
// sample is not valid or the channels are missing. A channel shorter than the master axis
// counts as invalid past its end.
void smooth_track(const Dataset& ds, double smoothing_ms, std::vector<double>& lat,
                  std::vector<double>& lon);

// The columns that track is made from, read in place (by a worker under a lease of the data);
// none without the position channels.
struct SceneTrackColumns {
  std::span<const double> time, lat, lon;
  std::optional<std::span<const double>> valid;
};
std::optional<SceneTrackColumns> scene_track_columns(const Dataset& ds);
// The same smoothing over `in` (lat and lon one per time, NaN where none). `stop` is asked
// now and then; false when it ended the work (lat and lon are then not whole).
bool smooth_track(const SceneTrackColumns& in, double smoothing_ms, std::vector<double>& lat,
                  std::vector<double>& lon, const std::function<bool()>& stop);

// The samples of the smoothed track the view's ribbon draws: along each run of valid
// samples, a sample closer than `min_step_m` to the last one kept is left out (the last of a
// run stays); `kRibbonBreak` separates the runs.
inline constexpr std::uint32_t kRibbonBreak = 0xFFFFFFFFu;
std::vector<std::uint32_t> thin_track(std::span<const double> lat, std::span<const double> lon,
                                      double min_step_m);

// The ribbon in pieces of at most kRibbonPiece entries, each with the box of its samples'
// latitudes and longitudes (empty, min > max, when it holds only breaks): a frame walks only
// the pieces near the vehicle, not the whole recording's ribbon.
inline constexpr std::size_t kRibbonPiece = 256;
struct RibbonPiece {
  std::uint32_t begin = 0, end = 0;  // entries [begin, end) of the ribbon
  double lat_min = 0, lat_max = -1, lon_min = 0, lon_max = -1;
};
std::vector<RibbonPiece> ribbon_pieces(std::span<const std::uint32_t> ribbon,
                                       std::span<const double> lat, std::span<const double> lon);

// ---- scene frame ------------------------------------------------------------------------

// (east, north) metres of (lat, lon) from the reference, flat around it.
std::array<double, 2> local_offset_m(double lat, double lon, double lat0, double lon0);
double local_distance_m(double lat, double lon, double lat0, double lon0);

// The ground height of a scene point relative to h0: the grid's height there minus h0, within
// ±120 m; 0 without a grid or a sample.
double scene_ground_height(const TerrainGrid* grid, double vehicle_lat, double vehicle_lon,
                           double east, double north, double h0);

// Scene-frame walls and roofs of the buildings within 119 m of the vehicle (unlit, outlined).
void append_building_faces(const BuildingSet& set, const TerrainGrid* grid, double lat, double lon,
                           double h0, std::vector<SceneFace>& faces);

// ---- shading ----------------------------------------------------------------------------

inline constexpr std::array<double, 3> kSceneLight{-0.35045588917675863, -0.45058614322726115,
                                                   0.8210680832141203};

struct ShadedFace {
  std::vector<std::array<float, 2>> screen;  // projected corners
  std::array<std::uint8_t, 4> colour{};      // shaded, alpha 255
  bool outline = false;
  double depth = 0.0;  // mean depth of the corners
};

// Shaded, projected faces, farthest first (equal depths keep their order). Degenerate faces,
// lit faces seen from behind or edge-on and faces with a corner behind the camera are left out.
std::vector<ShadedFace> shade_faces(const ViewCamera& camera, std::span<const SceneFace> faces);

// Triangles (index triples) covering a simple polygon, convex or not, by ear clipping; a
// polygon with no ear left (self-crossing) is finished as a fan.
std::vector<std::uint32_t> polygon_triangles(std::span<const std::array<float, 2>> points);
bool polygon_is_convex(std::span<const std::array<float, 2>> points);

// ---- map-data requests ------------------------------------------------------------------

// How far the vehicle may move from the ground image's centre before a new one is asked for.
double imagery_refetch_distance_m(double metres_per_pixel);

// Whether the terrain layer wants a new grid with this key (trimmed) at this position.
bool terrain_needs_grid(const std::optional<TerrainGrid>& grid, std::string_view key, double lat,
                        double lon);

// Whether a throttled layer may ask again: no anchor, moved more than `radius_m` from it, no
// request yet, or the last one older than `max_age_s` whole seconds.
bool request_allowed(const std::optional<std::array<double, 2>>& anchor,
                     const std::optional<std::chrono::steady_clock::time_point>& requested_at,
                     std::chrono::steady_clock::time_point now, double lat, double lon,
                     double radius_m, long max_age_s);

// Whole seconds since `then` (fractions dropped, never negative).
long age_seconds(std::chrono::steady_clock::time_point then,
                 std::chrono::steady_clock::time_point now);

// ---- texts ------------------------------------------------------------------------------

// "yaw 272°  pitch -1.2°  roll 0.1°" from degrees.
std::string attitude_status_text(double yaw_deg, double pitch_deg, double roll_deg);

// A message of more than 90 characters cut to its first 89 and "…"; characters are counted
// as code points and a UTF-8 sequence is never split.
std::string cut_scene_message(std::string_view text);

}  // namespace tv

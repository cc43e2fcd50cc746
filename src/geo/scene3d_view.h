// The state of the 3D view window: its controls, the map-data layers with their pending jobs,
// and the smoothed track. Kept for the whole run, never saved.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/http.h"
#include "base/keyed_job.h"
#include "geo/buildings.h"
#include "geo/imagery.h"
#include "geo/scene_frame.h"
#include "geo/terrain.h"
#include "settings/web_settings.h"

namespace tv {

struct ToolkitTexture;
class WindowLoop;

// The ground image in use and where it lies.
struct GroundTexture {
  std::shared_ptr<ToolkitTexture> texture;  // owns the picture
  std::uint64_t handle = 0;                 // the painter's texture id
  double lat = 0;
  double lon = 0;
  double centre_x = 0;
  double centre_y = 0;
  double metres_per_pixel = 0;
  std::uint32_t zoom = 0;
  ImageryKind kind = ImageryKind::Satellite;
};

struct SceneView {
  using Instant = std::chrono::steady_clock::time_point;

  bool open = false;
  bool playing = false;
  double speed = 1.0;  // 0.1 … 20
  ImageryKind imagery = ImageryKind::Satellite;
  std::uint32_t zoom = 18;  // 14 … 19
  bool relief = true;
  bool buildings = true;
  double camera_height = 2.0;  // metres, 0.3 … 80
  double fov_deg = 55.0;
  double smoothing_ms = 400.0;  // 0 … 2000
  std::string maptiler_key;     // the application's, refreshed every frame
  std::string terrain_key;      // the key as the terrain rules last saw it

  std::optional<GroundTexture> ground_texture;
  std::optional<ImageryJobHandle> imagery_job;
  std::optional<std::string> imagery_error;
  std::optional<Instant> imagery_requested_at;

  std::optional<TerrainGrid> terrain;
  std::uint64_t terrain_gen = 0;  // grids installed so far
  std::optional<TerrainJobHandle> terrain_job;
  std::optional<std::string> terrain_error;
  std::optional<Instant> terrain_requested_at;
  std::optional<std::array<double, 2>> terrain_anchor;  // latitude, longitude

  std::optional<BuildingSet> building_set;
  std::optional<BuildingsJobHandle> buildings_job;
  std::optional<std::string> buildings_error;
  std::optional<Instant> buildings_requested_at;
  std::optional<std::array<double, 2>> buildings_anchor;

  std::vector<double> track_lat, track_lon;  // one per master sample, NaN where none
  std::size_t track_samples = 0;
  double track_smoothing = -1.0;
  std::uint64_t track_source = 0;  // the dataset the track was made from (track_source_key)
  std::vector<std::uint32_t> track_ribbon;  // the samples the ribbon draws (thin_track)
  std::vector<RibbonPiece> track_pieces;    // the ribbon's pieces and their boxes
  std::uint64_t tracks_made = 0;            // tracks installed so far (tests)
  // A long recording's track, being made on a worker for (samples, smoothing, source).
  struct TrackKey {
    std::size_t samples = 0;
    double smoothing = 0.0;
    std::uint64_t source = 0;
    bool operator==(const TrackKey&) const = default;
  };
  struct Track {
    std::vector<double> lat, lon;
    std::vector<std::uint32_t> ribbon;
    std::vector<RibbonPiece> pieces;
  };
  KeyedJob<TrackKey, Track> track_job;

  // The pose, camera and area of the last frame: a frame where they changed paints its
  // background as a clear (scene3d_window.cpp); those frames so far (tests).
  std::optional<std::array<double, 17>> last_view;
  std::uint64_t cleared_frames = 0;

  // The ribbon's painted runs of the last frame and what they were made for (the camera and
  // the clip, the track, the ground): a frame where none changed paints them again without
  // walking the laps near the car. A cache of the painting, hence mutable.
  struct RibbonPaint {
    std::array<double, 22> key{};
    const void* ribbon = nullptr;
    const void* pieces = nullptr;
    std::size_t piece_count = 0;
    const void* terrain = nullptr;
    std::uint64_t terrain_gen = 0, tracks = 0;
    std::vector<std::array<float, 2>> points;
    std::vector<std::uint32_t> counts;
  };
  mutable std::optional<RibbonPaint> ribbon_paint;
  mutable std::uint64_t ribbons_made = 0;  // runs made again (tests)

  // The settings' web addresses and the client of the jobs (none: one made from the settings'
  // limits when a job starts), refreshed every frame like the key.
  std::optional<WebSettings> web;
  std::shared_ptr<HttpClient> http;
  WindowLoop* loop = nullptr;  // asked for the next frame while playing
};

}  // namespace tv

// The 3D view window: a chase camera over the ground, the terrain, the buildings and the GPS
// track at the shared time cursor, painted on the processor with the toolkit's draw lists.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "geo/scene3d_view.h"
#include "geo/splat.h"

struct ImDrawList;

namespace tv {

struct Dataset;
struct RgbaImage;

// `area` is the screen area available to the window: x, y, width, height.
void show_scene3d_window(SceneView& view, const Dataset& source, double& cursor,
                         const std::array<float, 4>& area);

// What the jobs of the view start with: the clock, the three workers and the texture upload
// (tests replace them).
struct SceneJobEnv {
  std::function<SceneView::Instant()> now;
  std::function<Result<ImageryJobHandle>(ImageryJob)> start_imagery;
  std::function<Result<TerrainJobHandle>(TerrainJob)> start_terrain;
  std::function<Result<BuildingsJobHandle>(BuildingsJob)> start_buildings;
  std::function<Result<GroundTexture>(const RgbaImage&)> upload;
};
// The real clock, workers and GPU texture.
const SceneJobEnv& default_scene_job_env();

// What one frame of the view showed (for tests and diagnostics).
struct Scene3dFrame {
  bool scene = false;                  // the scene was drawn
  bool moved = false;                  // the car or the camera moved since the last frame
  std::optional<std::string> message;  // the centred message instead of a scene
  std::string status;
  std::vector<std::string> failures;
};

// The window's content; the toolbar row; both on the current toolkit window.
Scene3dFrame scene3d_ui(SceneView& view, const Dataset& ds, double& cursor, const SceneJobEnv& env);
void scene3d_toolbar_ui(SceneView& view, double& cursor, double t0, double t1);

// The toolbar's resets.
void scene_imagery_reset(SceneView& view);
void scene_terrain_restart(SceneView& view);
void scene_buildings_restart(SceneView& view);

// Brings the smoothed track up to date for this dataset and smoothing.
void update_scene_track(SceneView& view, const Dataset& ds);

// The jobs of one frame at the vehicle's position: each delivers what arrived and may start a
// new request.
void scene_imagery_step(SceneView& view, const SceneJobEnv& env, double lat, double lon);
void scene_terrain_step(SceneView& view, const SceneJobEnv& env, double lat, double lon);
void scene_buildings_step(SceneView& view, const SceneJobEnv& env, double lat, double lon);

// Where and how the vehicle stands this frame.
struct ScenePose {
  double lat = 0;
  double lon = 0;
  std::array<double, 9> attitude{};  // vehicle → scene, column by column
  double h0 = 0;                     // ground height under the vehicle
  ViewCamera camera;
};

// The scene in its order: textured ground, grid lines, track ribbon, shadow, then the building
// and car faces far to near. The caller clips the painter to the area.
void draw_scene3d(ImDrawList* dl, const SceneView& view, const ScenePose& pose);

}  // namespace tv

// Interfaces the application shell calls whose owners have not landed yet. Each block is
// declared under its final name with a minimal body in pending_stubs.cpp, and is deleted (with
// its stub) when the owning module lands:
//   - GPS map view                           (src/geo/map_window.h)
//   - 3D view and 3D render window states    (src/geo/scene3d*.h, splat_window.h)
//   - GNSS post-processing window state      (src/gnss/rtk_window.h)
//   - virtual-channel window state           (src/compute/vchan_window.h)
//   - tile tree of a tab                     (src/app/tiles)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/dataset.h"
#include "settings/lap_settings.h"
#include "settings/window_settings.h"

namespace tv {

// ---- GPS map ---------------------------------------------------------------------------------

struct MapView {
  std::string lat_channel;
  std::string lng_channel;
  std::uint64_t id = 0;
  bool open = true;
  std::vector<std::array<double, 2>> track;  // latitude, longitude
  std::optional<GateConfig> gate;
  std::optional<std::pair<double, double>> followed_period;
  std::optional<GateConfig> gate_request;
  std::optional<RectFrac> map_placement;
  std::optional<RectFrac> layout_rect;
};

std::optional<MapView> new_map_view(const Dataset& ds, std::uint64_t id, const std::string& lat,
                                    const std::string& lng);
void refit_map_view(MapView& map, const Dataset& ds);

// ---- 3D view, 3D render window, GNSS post-processing, virtual-channel window -------------------

enum class GroundImagery : std::uint8_t { Satellite, Map, None };

struct SceneView {
  bool open = false;
  bool playing = false;
  double speed = 1.0;
  float fov_deg = 55.0f;
  float cam_height_m = 2.0f;
  double smoothing = 400.0;
  double smoothing_cached = -1.0;
  std::vector<std::array<double, 3>> smoothed_path;
  GroundImagery imagery = GroundImagery::Satellite;
  std::uint32_t imagery_zoom = 18;
  bool relief = true;
  bool buildings = true;
  std::string maptiler_key;
};

struct RenderView {
  bool open = false;
  void* gpu = nullptr;  // the shell's GPU render state of this frame
};
RenderView new_render_view();

struct RtkState {
  bool open = false;
  double error_smoothing_s = 120.0;
  bool use_official_base_coords = true;
};

struct VchanEditorState {
  bool open = false;
  bool reference_open = false;
  std::string name_text;
  std::string formula_text;
};

struct TileTree {};

}  // namespace tv


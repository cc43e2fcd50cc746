// Interfaces the application shell calls whose owners have not landed yet. Each block is
// declared under its final name with a minimal body in pending_stubs.cpp, and is deleted (with
// its stub) when the owning module lands:
//   - plot window and curve model            (src/plot/plot_window.h)
//   - GPS map view                           (src/geo/map_window.h)
//   - 3D view and 3D render window states    (src/geo/scene3d*.h, splat_window.h)
//   - GNSS post-processing window state      (src/gnss/rtk_window.h)
//   - virtual-channel window state           (src/compute/vchan_window.h)
//   - elevation job result                   (src/geo/elevation.h)
//   - tile tree of a tab                     (src/app/tiles)
//   - BRX reader and writer                  (src/data/brx.h)
//   - open dispatch by extension             (src/data/open.h)
//   - default fusion settings                (src/fusion/fusion.h)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compute/laps.h"
#include "data/dataset.h"
#include "settings/channel_settings.h"
#include "settings/enums.h"
#include "settings/lap_settings.h"
#if __has_include("settings/files.h")
#include "settings/files.h"
#include "settings/layout_settings.h"
#include "settings/window_settings.h"
#else
#include "app/pending_settings.h"
#endif
#include "base/result.h"
#include <filesystem>

namespace tv {

// ---- plot window and curve model -------------------------------------------------------------

struct PlotCurve {
  std::size_t channel_index = 0;
  Rgba color{255, 255, 255, 255};
  Filter filter;
  CurveYMode y_mode;
  bool hidden = false;
  double shift_x = 0.0;
  std::vector<RefLine> ref_lines;
  std::uint64_t area = 0;
  float man_top = 0.0f;
  float man_bottom = 1.0f;
  std::optional<std::uint64_t> best_fit;
  std::uint64_t x_axis = 0;
  std::optional<std::vector<double>> display_values;
  double value_min = 0.0, value_max = 1.0, value_mean = 0.0;
};

struct PlotWindow {
  std::string title;
  YLayout y_layout;
  std::vector<PlotCurve> curves;
  WindowKind kind = WindowKind::Time;
  std::optional<RectFrac> placement;
  std::vector<PlotCurve> xy_x_curves;
  WindowConfig settings;  // the persisted fields this placeholder does not spell out

  std::uint64_t id = 0;
  bool open = true;
  std::pair<double, double> x_range{0.0, 1.0};
  std::uint64_t width_px = 1200;
  std::optional<std::pair<double, double>> pending_x_view;
  std::vector<std::pair<double, double>> zoom_history;
  std::vector<std::pair<double, double>> zoom_redo;
  bool place_reference_mode = false;
  std::optional<std::pair<double, double>> followed_period;
  std::vector<Lap> laps;
  std::vector<double> split_marks;
  bool touch_input = false;
  std::optional<double> cut_request;
  std::optional<std::pair<double, double>> zoom_all_request;
  std::optional<std::pair<std::size_t, std::optional<ChannelCal>>> cal_edit_request;
  std::optional<double> offset_drag;
  std::optional<RectFrac> layout_rect;
};

PlotWindow new_plot_window(std::uint64_t id, std::string title, std::vector<PlotCurve> curves,
                           YLayout y_layout);
std::optional<PlotWindow> window_from_config(const WindowConfig& config, const Dataset& ds,
                                             std::uint64_t& next_id);
WindowConfig window_to_config(const PlotWindow& window, const Dataset& ds);
std::optional<PlotCurve> curve_from_config(const CurveConfig& config, const Dataset& ds);
CurveConfig curve_to_config(const PlotCurve& curve, const Dataset& ds);
void refresh_curve_values(PlotCurve& curve, const Dataset& ds);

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

struct ElevationResult {
  std::optional<std::vector<double>> values;
  std::string error;
};

struct TileTree {};

// ---- BRX, open dispatch, fusion defaults -----------------------------------------------------

}  // namespace tv

#if __has_include("data/brx.h")
#include "data/brx.h"
#else
namespace tv {
struct BrxFile {
  Dataset dataset;
  std::optional<LapConfig> laps;
  std::vector<AliasConfig> aliases;
};
Result<BrxFile> read_brx(const std::filesystem::path& path);
Result<void> write_brx(const std::filesystem::path& path, const Dataset& ds,
                       const LapConfig& laps, const std::vector<AliasConfig>& aliases);
}  // namespace tv
#endif

#if __has_include("data/open.h")
#include "data/open.h"
#else
namespace tv {
Result<Dataset> load_dataset_by_extension(const std::filesystem::path& path);
}  // namespace tv
#endif

#if __has_include("fusion/fusion.h")
#include "fusion/fusion.h"
#else
namespace tv {
FusionConfig default_fusion_config(const Dataset& ds);
}  // namespace tv
#endif

namespace tv {

}  // namespace tv

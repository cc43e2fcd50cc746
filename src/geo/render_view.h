// The state of the 3D render window (one for the whole run, never persisted: a model's placement
// lives in its .georef.json) and the headless maths of its view: the replay track and the
// vehicle pose, the model's ground grid, the track kinematics, the orbit camera, measurement
// picking and rescaling, the overlay's numbers and the crop of a screenshot.
//
// Local metres: x east, y north, z up, origin at the first valid fix of the track
// (`track_origin`), vertical zero at that fix's altitude (`track_alt0`).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/job.h"
#include "base/keyed_job.h"
#include "base/result.h"
#include "geo/mesh.h"
#include "geo/splat.h"
#include "geo/splat_order.h"
#include "settings/georef.h"

namespace tv {

struct Dataset;
struct GpuRenderState;
struct SharedMeshGpu;   // geo/mesh_gpu.h
struct RecorderHandle;  // geo/recorder.h
struct Screenshot;      // platform/window_loop.h

using Clock = std::chrono::steady_clock;
using Vec3 = std::array<double, 3>;

// A load job's one message: the model, or a message in the current language.
using MeshLoadResult = Result<std::shared_ptr<const ObjMesh>>;
using SplatLoadResult = Result<std::shared_ptr<const SplatCloud>>;

// The ground heights of the placed model on a regular grid: cell (i, j) at i + nx · j covers
// [x0 + i·cell, x0 + (i+1)·cell) × [y0 + j·cell, …); NaN or +∞ where there is no value.
struct HeightGrid {
  std::vector<float> heights;
  double x0 = 0.0, y0 = 0.0;
  double cell = 2.0;
  std::uint32_t nx = 0, ny = 0;
};

// What the window shell offers the view this frame (set by the shell before the window runs).
struct RenderShell {
  const GpuRenderState* gpu = nullptr;  // null: splats on the processor, no meshes
  std::string gpu_error;                // why there is no GPU render state
  std::function<void(int ms)> repaint_after;
  std::function<void()> request_screenshot;
  std::function<std::vector<Screenshot>()> collect_screenshots;
};

// (latitude channel, sample count, smoothing ms, data generation)
using TrackKey = std::tuple<std::string, std::uint64_t, std::uint32_t, std::uint64_t>;

// The replay track of one key: the raw track in local metres, the smoothed trajectory, and the
// origin (first valid fix) with its altitude.
struct ReplayTrack {
  std::vector<double> t;
  std::vector<Vec3> xyz;
  std::vector<double> smooth_t;
  std::vector<Vec3> smooth_xyz;
  std::optional<std::pair<double, double>> origin;
  double alt0 = 0.0;
};

struct RenderView {
  // Window and replay.
  bool open = false;
  bool playing = false;
  double play_speed = 1.0;
  std::optional<Clock::time_point> last_tick;
  bool follow = true;
  bool hud = true;
  bool ground_3d = true;
  float smoothing_s = 0.5f;
  float fps_ema = 60.0f;

  // Model and load jobs. The splat model, its GPU packing, budget and scale live in `sv`.
  std::optional<Job<MeshLoadResult>> mesh_rx;
  std::optional<Job<SplatLoadResult>> splat_rx;
  std::shared_ptr<const ObjMesh> mesh;
  std::uint64_t mesh_gen = 0;
  std::optional<std::string> load_error;
  std::optional<std::filesystem::path> metadata_path;
  SplatViewState sv;

  // Placement.
  GeoRef georef;
  std::uint64_t georef_gen = 0;
  std::optional<Clock::time_point> georef_edited;
  bool georef_save = false;
  std::optional<std::string> georef_note;
  std::optional<std::pair<double, double>> track_origin;
  std::optional<double> track_alt0;
  // Saving: a placement asked to be saved but not written yet, and when the last write was.
  bool georef_save_pending = false;
  std::optional<Clock::time_point> georef_saved_at;

  // Track cache: the key of the track shown, and a long recording's track being made on a
  // worker for a new key (the track of the last key stays shown until it lands).
  std::string lat_channel, lon_channel, alt_channel;
  TrackKey track_key{"", 0, 0, 0};
  KeyedJob<TrackKey, ReplayTrack> track_job;
  std::uint64_t tracks_made = 0;  // tracks installed so far (tests)
  // The model's splats have been drawn: only their first picture waits for the track.
  bool splats_drawn = false;
  std::vector<double> track_t;
  std::vector<Vec3> track_xyz;
  std::vector<double> smooth_t;
  std::vector<Vec3> smooth_xyz;

  // Camera.
  Vec3 cam_target{0, 0, 0};
  double cam_yaw = 0.6;
  double cam_pitch = 0.5;
  double cam_dist = 120.0;
  std::optional<Vec3> car_pos;
  std::optional<double> car_yaw;

  // Measurement.
  bool measuring = false;
  std::vector<Vec3> measure_pts;
  double measure_real_m = 10.0;

  // Recording.
  std::shared_ptr<RecorderHandle> recorder;
  std::optional<std::string> rec_status;

  // Render caches.
  RenderShell shell;
  std::shared_ptr<SharedMeshGpu> mesh_renderer;
  std::string mesh_gpu_error;  // why the mesh renderer could not be made
  std::optional<HeightGrid> ground;
  std::optional<std::uint64_t> ground_gen;
  // The track's points the view draws (about 4000 of the trajectory, on the ground), made
  // again only when the track or the ground changes: a frame where the camera or the car
  // moved projects them, nothing more. `track_points_made` counts the makings (tests).
  std::vector<Vec3> track_points;
  std::optional<std::tuple<std::uint64_t, bool, std::uint64_t, bool>> track_points_key;
  std::uint64_t track_points_made = 0;
  std::uint64_t ground_builds = 0;  // height grids built so far (tests)
};

RenderView new_render_view();

// ---- placement ---------------------------------------------------------------------------

// (east, north) of (lat, lon) from the origin (lat0, lon0), in metres.
std::array<double, 2> local_offset(double lat, double lon, double lat0, double lon0);
// The inverse: (lat, lon) of (east, north) metres from the origin.
std::array<double, 2> offset_to_lat_lon(double east, double north, double lat0, double lon0);

// The model's matrix and translation in local metres (E = N = 0 without a track origin).
SplatPlacement model_placement(const RenderView& rv);

// The same nine fields or the same effective axis convention.
bool same_placement(const GeoRef& a, const GeoRef& b);

// The placement of a metadata.xml's ENU origin and offset (Z up, scale 1).
GeoRef georef_from_metadata(const MetadataOrigin& m, std::optional<double> track_alt0);

// The placement a new model gets without a .georef.json or usable metadata.xml.
GeoRef fallback_georef(const RenderView& rv, bool mesh);

// Puts the orbit centre on the placed model (mesh centre, or mean of about 1000 splats).
void recentre_on_model(RenderView& rv);

// A new model: clears the note, finds metadata.xml, places it, bumps the generations, recentres.
void apply_mesh(RenderView& rv, std::shared_ptr<const ObjMesh> mesh);
void apply_splats(RenderView& rv, std::shared_ptr<const SplatCloud> cloud);

// The model file whose .georef.json the placement is written to.
std::optional<std::filesystem::path> model_path(const RenderView& rv);

// Placement writes: at most one per `kSaveInterval` while edits go on, then one when they pause.
inline constexpr double kSaveInterval = 0.5;
bool placement_save_due(const RenderView& rv, Clock::time_point now);
// Consumes `georef_save`; writes when due; a failed write becomes `load_error`.
void save_placement_step(RenderView& rv, Clock::time_point now);

// ---- replay track and pose ---------------------------------------------------------------

// The first candidate that is exactly a channel's name, or empty text.
std::string find_channel_by_names(const Dataset& ds, std::span<const std::string_view> candidates);

// Names, cache key and (on a miss) the raw track and the smoothed trajectory. A recording of
// at least `worker_samples` samples has its track made on a worker reading the columns in
// place under a lease of the dataset: until it lands the view keeps the track it had (none
// for a first one) and false is returned; a new key starts it again. Without a worker thread
// the track is made here. True once the track of the current key is in place.
bool update_replay_track(RenderView& rv, const Dataset& ds,
                         std::size_t worker_samples = std::numeric_limits<std::size_t>::max());

// The recordings whose replay track the render window makes on a worker: from there its fresh
// memory alone (some 30 bytes a sample, twice) costs the frame tens of milliseconds.
inline constexpr std::size_t kReplayTrackWorkerSamples = 200'000;

// True while a track is being made for the current key and the view has none yet.
bool replay_track_preparing(const RenderView& rv);

// Thinning (> 1 mm) and the moving-window mean of the raw track.
void smooth_track(std::span<const double> t, std::span<const Vec3> xyz, double smoothing_s,
                  std::vector<double>& out_t, std::vector<Vec3>& out_xyz);

// smooth_track in steps: `step` does about `budget` samples of work and is true once the
// trajectory is whole (then in `kt` and `out_xyz`).
struct TrackSmoother {
  std::vector<double> kt;         // the thinned track's times, also the output's
  std::vector<std::size_t> keep;  // the indices of its points
  std::vector<Vec3> out_xyz;
  std::size_t i = 0, k = 0, lo = 0, hi = 0;  // the input thinned, the output made, the window
  Vec3 sum{0, 0, 0};
  bool thinned = false;
  bool step(std::span<const double> t, std::span<const Vec3> xyz, double smoothing_s,
            std::size_t budget);
};

// The columns a replay track is made from (read in place: the caller keeps them alive). A
// longitude or altitude on another time base than the latitude's is resampled onto it.
struct ReplayColumns {
  std::span<const double> lat, lat_time;
  std::span<const double> lon, lon_time;
  std::span<const double> alt, alt_time;  // empty without an altitude
  bool lon_same_base = true, alt_same_base = true;
};
// The whole track; none once `stop` (looked at every 64 Ki samples) says so.
std::optional<ReplayTrack> build_replay_track(const ReplayColumns& in, double smoothing_s,
                                              const std::function<bool()>& stop = {});

// Position on a trajectory at time t; none for an empty one.
std::optional<Vec3> trajectory_at(std::span<const double> t, std::span<const Vec3> xyz,
                                  double time);
std::optional<Vec3> track_pose_at(const RenderView& rv, double t);

// Heading (radians clockwise from north) at time t: 0 when standing still or with one point.
double trajectory_heading(std::span<const double> t, std::span<const Vec3> xyz, double time);

// Eases car_pos / car_yaw (and the orbit centre with `follow`); false when there is no pose.
// `repaint` is set when something still moves.
bool update_vehicle_pose(RenderView& rv, double dt, double t, bool& repaint);

// Speed (m/s), longitudinal and lateral acceleration (g) on the trajectory at t.
struct Kinematics {
  double speed = 0.0;
  double lon_g = 0.0;
  double lat_g = 0.0;
};
std::optional<Kinematics> track_kinematics_at(std::span<const double> t, std::span<const Vec3> xyz,
                                              double time);

// ---- ground grid -------------------------------------------------------------------------

struct GroundCell {
  std::array<float, 8> h;
  GroundCell() { h.fill(std::numeric_limits<float>::infinity()); }
};
struct GroundBounds {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  double cell = 2.0;
  std::uint32_t nx = 1, ny = 1;
};

// The grid's extent around the trajectory (or the orbit centre) and its cell size.
GroundBounds ground_bounds(std::span<const Vec3> trajectory, const Vec3& cam_target);
void add_ground_sample(std::vector<GroundCell>& cells, std::vector<std::uint16_t>& counts,
                       const GroundBounds& b, const Vec3& p);
float ground_cell_height(const GroundCell& c, std::uint16_t count);
std::vector<float> collect_ground_heights(std::span<const GroundCell> cells,
                                          std::span<const std::uint16_t> counts);
// Three passes of filling non-finite cells with the mean of their finite four neighbours.
void fill_ground_holes(std::vector<float>& heights, std::uint32_t nx, std::uint32_t ny);
// The whole build for the placed model's points.
HeightGrid build_height_grid(const RenderView& rv);
// Builds the grid when it is on, a model is loaded, the placement changed and edits paused.
void update_ground_grid(RenderView& rv, Clock::time_point now);

// The ground height at (x, y), or `fallback`.
double sample_height_grid(const RenderView& rv, double x, double y, double fallback);

// ---- camera, picking, measurement --------------------------------------------------------

// tan(27.5°): a vertical field of view of 55°.
inline constexpr double kTanHalfFov = 0.5205670505517462;

// rect: left, top, right, bottom in points.
ViewCamera orbit_camera(const RenderView& rv, const std::array<float, 4>& rect);

// Orbit input of one frame: drag (dx, dy) with or without pan, wheel s.
void orbit_drag(RenderView& rv, double dx, double dy, bool pan);
void orbit_wheel(RenderView& rv, double s);

// Where a click at (px, py) meets the horizontal plane at the height of the track point nearest
// the orbit centre; none when parallel, behind, or 100 km or more away.
std::optional<Vec3> pick_ground_point(const RenderView& rv, const ViewCamera& cam, double px,
                                      double py);

// "Apply" of the measurement row: rescales about the middle of the two points (d > 1e-6).
bool apply_measured_scale(RenderView& rv);

// ---- replay clock, overlay numbers, recording --------------------------------------------

// (start, end) of the master time axis; (0, 1) when empty or not increasing.
std::pair<double, double> time_span(const Dataset& ds);

// One step of the real-time replay: moves the cursor, stops at the end.
void replay_step(RenderView& rv, double& cursor, double end, Clock::time_point now);

// "01:05.25" (minutes not wrapped; 0 for negative or NaN).
std::string clock_text(double t);
// "REC 01:05".
std::string rec_text(double seconds);

// Speed in km/h from the first source there is: "gps_speed_kmh", "fus_speed_kmh",
// "GPS_Speed" × 3.6, the kinematics × 3.6; never below 0.
using ChannelLookup = std::function<std::optional<double>(std::string_view name, double t)>;
double hud_speed_kmh(const ChannelLookup& value, const std::optional<Kinematics>& kin, double t);
// (lateral, longitudinal) g from "fus_glat"/"fus_glon", else the kinematics.
std::optional<std::array<double, 2>> hud_accel(const ChannelLookup& value,
                                               const std::optional<Kinematics>& kin, double t);
// Screen angle (radians, from +x towards +y) of a speed on the 0–240 km/h dial.
double speed_dial_angle(double kmh);
// The g-g dot offset in points (lateral · 36, −longitudinal · 36) shortened to 55.8.
std::array<double, 2> gg_offset(double lat_g, double lon_g);

// The view rectangle in physical pixels of an image (x0, y0, x1, y1), clamped to it.
std::array<int, 4> crop_rect_pixels(const std::array<float, 4>& rect, float pixels_per_point,
                                    int width, int height);

// The statistics labels of the import row.
std::string splat_stats_text(std::uint64_t budget, std::uint64_t n, std::uint64_t total);
std::string mesh_stats_text(const ObjMesh& m);
// The label of a splat budget ("300 k" for a value that is none of the choices).
std::string budget_label(std::uint64_t budget);

}  // namespace tv

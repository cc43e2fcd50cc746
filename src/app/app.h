// The application object: everything the user works on, owned by the window loop for the
// whole run, and the operations of the shell on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "base/http.h"
#include "base/job.h"
#include "compute/lap_selection.h"
#include "compute/laps.h"
#include "compute/vchan_editor.h"
#include "data/brx.h"
#include "data/dataset.h"
#include "data/derived_channel.h"
#include "data/open.h"
#include "fusion/fusion.h"
#include "geo/elevation.h"
#include "geo/map_view.h"
#include "geo/render_view.h"
#include "geo/scene3d_view.h"
#include "gnss/rtk_state.h"
#include "platform/file_dialog.h"
#include "platform/tiles.h"
#include "platform/window_loop.h"
#include "plot_model/compare_trace.h"
#include "plot_model/plot_window.h"
#include "plot_model/plot_window_config.h"
#include "settings/enums.h"
#include "settings/files.h"
#include "settings/fusion_settings.h"
#include "settings/lap_settings.h"
#include "settings/layout_settings.h"
#include "settings/window_settings.h"

struct ImGuiContext;

namespace tv {

// One row of the merge dialog.
struct MergeSource {
  Dataset dataset;
  std::string prefix;
  std::string name;
  double offset = 0.0;
};

// One further recording of compare mode, with its own laps.
struct CompareFile {
  Dataset dataset;
  std::string label;
  std::vector<Lap> laps;
};

// What compare mode overlays: the current recording (no file index) or compare file i, a whole
// recording (no lap) or lap j of it, shifted by `offset` seconds.
struct CompareSelection {
  std::optional<std::size_t> file;
  std::optional<std::size_t> lap;
  double offset = 0.0;
  CurveColor colour{255, 255, 255, 255};
};

// One pane of a tab's tile layout: 0 = analysis window, 1 = the tab's GPS map.
struct Pane {
  std::uint64_t kind = 0;
  std::uint64_t window_id = 0;
  bool operator==(const Pane& o) const {
    return kind == o.kind && (kind == 1 || window_id == o.window_id);
  }
};

// The tile tree of a tab: a docking tree over the tab's panes.
using PaneTree = tiles::Tree<Pane>;

// One panel of the workspace. While it is the active tab its windows and map live in App.
struct Tab {
  std::optional<MapView> map;
  std::optional<PaneTree> tiles;  // absent until the tab is first shown in the tiled layout
  std::string name;
  std::vector<PlotWindow> windows;
  std::vector<Pane> panes;
};

// "Panel N" / "Panneau N" in the current language.
std::string panel_name(std::size_t n);

// What belongs to the recording in hand: given back to its defaults (by one assignment) when
// another recording is installed.
struct RecordingState {
  std::optional<Dataset> lap_selection;
  std::optional<std::vector<KeptInterval>> lap_time_map;
  double lap_selection_length = 0.0;
  std::optional<std::string> dataset_info;
  std::optional<std::string> status;
  std::optional<std::vector<DerivedChannel>> correction_channels;
  std::optional<Job<ElevationResult>> elevation_job;  // reset: the lookup stops
  std::optional<std::vector<double>> elevation_values;
  std::optional<std::vector<double>> elevation_times;  // the altitude's own times (gps_lat's)
  std::optional<Job<FusionRun>> fusion_job;  // a run of a long recording; reset: dropped

  // Laps, split and compare.
  LapConfig lap_config;
  std::vector<Lap> selection_laps;
  std::vector<std::size_t> selected_laps;
  std::vector<std::uint8_t> lap_markers;
  bool laps_erased = false;
  bool split_mode = false;
  std::vector<double> split_marks;
  bool split_confirm = false;
  std::vector<CompareFile> compare_files;
  std::vector<CompareSelection> compare_selections;
  // The selection a horizontal drag in a time window shifts (drawn as the reference trace).
  std::optional<std::size_t> compare_reference;
  std::uint32_t compare_colour_counter = 0;  // the next selection's colour, never given back
  CompareValueStore compare_values;  // filled by prepare_plot_context
  std::vector<std::string> alias_channels;
};

struct App : RecordingState {
  RecordingState& recording() { return *this; }

  // Recording and time.
  std::optional<Dataset> dataset;
  double cursor = 0.0;
  std::optional<std::pair<double, double>> followed_period;
  std::optional<FusionConfig> fusion;
  // +1 at every load of a recording (jobs started for an earlier load are abandoned).
  std::uint64_t load_generation = 0;

  // Web service addresses and request limits of the settings file; the client of the web jobs
  // (none: the real one, made from those limits when a job starts).
  std::optional<WebSettings> web;
  std::shared_ptr<HttpClient> http;

  // Laps and compare beyond the recording.
  std::vector<Lap> laps;
  bool compare_mode = false;
  std::vector<MergeSource> merge_list;

  // Workspace.
  std::vector<Tab> tabs;
  std::size_t active_tab = 0;
  std::vector<PlotWindow> windows;
  std::optional<MapView> map;
  std::uint64_t next_window_id = 0;
  LayoutMode mode = LayoutMode::Floating;
  std::optional<std::size_t> renaming_tab;
  std::string rename_text;
  bool rename_focus = false;
  std::optional<std::array<float, 4>> central_rect;
  std::uint8_t tile_frames = 0;
  bool carousel_open = false;
  bool carousel_hold = false;
  std::size_t carousel_index = 0;
  float carousel_scroll = 0.0f;

  // Preferences, names and texts.
  std::uint8_t lang = 0;
  Theme theme = Theme::Dark;
  std::uint8_t applied_theme = 255;
  bool touch_mode = false;
  float touch_zoom = 1.4f;
  bool touch_zoom_applied = false;
  bool channel_sort_az = false;
  std::string maptiler_key;
  std::vector<AliasConfig> aliases;
  std::map<std::string, std::string> glossary;
  std::string glossary_search;

  // Windows and their states.
  bool about_open = false, merge_open = false, laps_open = false, aliases_open = false,
       glossary_open = false, key_open = false, fusion_open = false;
  SceneView scene_view;
  RenderView render_view;
  RtkWindowState rtk_state;
  VirtualChannelEditor vchan_editor;
  FunctionReferenceState function_reference;
  std::string last_layout_text;

  // Set by the fusion window during a frame; served by the fusion step of the same frame.
  bool fusion_requested = false;
  // Recordings with more master samples than this run the fusion on a worker thread.
  std::size_t fusion_worker_samples = 200000;

  // The data the windows show: the lap-selection view when there is one, else the recording.
  const Dataset* source() const {
    return lap_selection ? &*lap_selection : (dataset ? &*dataset : nullptr);
  }
};

// What the window loop hands the creator.
struct CreationContext {
  ImGuiContext* ui = nullptr;  // the toolkit context (the current one when null)
  WindowLoop* loop = nullptr;
};

// What a BRX file brings beside its recording.
struct BrxExtras {
  std::optional<LapConfig> laps;
  std::vector<AliasConfig> aliases;
};

// A recording file read, not yet installed: reading needs no App, so it may run on a worker.
struct ReadRecording {
  Dataset dataset;
  bool brx = false;  // then `extras` and the file's own formula channels
  BrxExtras extras;
  std::vector<Channel> formulas;
};
// A BRX file (extension brx in any case), else the dispatch by extension.
Result<ReadRecording> read_recording_file(const std::filesystem::path& path);
// Installs what read_recording_file gave; a failure only replaces `status`.
void install_read_recording(App& app, Result<ReadRecording> read);

// The file named on the command line, read on a worker from the moment the program starts,
// while the window and the GL driver come up; new_app installs it. The saved preferences are
// read first, so that the reader's messages are in the saved language.
struct StartupFile {
  Prefs prefs;
  std::future<Result<ReadRecording>> read;  // not valid without a file
};
StartupFile start_reading(std::optional<std::filesystem::path> path);

// Builds the application object: settings, theme, first tab, then the start-up file if any.
std::unique_ptr<App> new_app(StartupFile startup, const CreationContext& ctx);
// The same with the file read here.
std::unique_ptr<App> new_app(std::optional<std::filesystem::path> path, const CreationContext& ctx);

// ---- opening files ---------------------------------------------------------------------------

// The seven named filters of File ▸ Open file…, in the current language.
std::vector<FileFilter> open_file_filters();
// File ▸ Open file…: the native dialog, then open_path with the chosen file.
void open_file_dialog(App& app);
// A BRX file (extension brx in any case) with its laps and aliases, else the dispatch by
// extension; a failure only replaces `status`.
void open_path(App& app, std::filesystem::path path);

// Makes `ds` the current recording, resets the per-recording state and applies the saved
// layout. Never fails.
void install_loaded_dataset(App& app, Dataset ds, std::optional<BrxExtras> extras = std::nullopt);

// ---- layout ----------------------------------------------------------------------------------

LayoutConfig build_layout_config(const App& app);
// Brings every number of a window record read from a layout into what the windows can use.
void sanitize_window_config(WindowConfig& w);
void apply_layout_config(App& app, const LayoutConfig& layout);

// ---- requests, recomputations, autosave ------------------------------------------------------

// Per window: its curves' channel names and its X curves' channel names.
using WindowNames = std::pair<std::vector<std::string>, std::vector<std::string>>;
using NameSnapshot = std::vector<WindowNames>;
struct WorkspaceSnapshot {
  NameSnapshot active;
  std::vector<NameSnapshot> stored;  // one per tab
};

NameSnapshot snapshot_names(const Dataset& ds, std::span<const PlotWindow> windows);
WorkspaceSnapshot snapshot_workspace(const App& app);
// Binds curves again by name after the channel list changed; curves whose channel is gone are
// removed.
void refresh_windows_channels(const Dataset& ds, std::vector<PlotWindow>& windows,
                              const NameSnapshot& snapshot);
void rebind_workspace(App& app, const WorkspaceSnapshot& snap);
// Makes curves recorded under `from` bind to the channel now named `to`.
void rename_in_snapshot(WorkspaceSnapshot& snap, const std::string& from, const std::string& to);
void refit_fixed_ranges(PlotWindow& window);

// A time of the lap-selection view on the recording's own axis.
double map_selection_time(const App& app, double t);

void serve_window_requests(App& app);  // cut times, zoom of all time windows, offset, gate
void apply_calibration_edits(App& app);
// When the fusion window asked for a run: in the frame, or on a worker (replacing a pending
// run) for a recording longer than `fusion_worker_samples`.
void run_fusion_step(App& app);
// Installs a worker's fusion run when it arrives, unless the recording's time axis changed.
void poll_fusion_job(App& app, WindowLoop* loop);
void poll_elevation(App& app, WindowLoop* loop);
// Writes the compact layout text when it differs from the last text tried. Returns true when
// a write was attempted.
bool autosave_layout(App& app);

// ---- laps, lap selection and compare ---------------------------------------------------------

void recompute_laps(App& app);
void refresh_lap_selection(App& app);
// Rebuilds the lap-selection view's data from the recording (after its channel list changed),
// keeping the joined axis and leaving the curves and maps alone; nothing without a view.
void rebuild_lap_selection_view(App& app);
void zoom_time_windows_to(App& app, double t0, double t1);
void remove_selected_lap(std::vector<std::size_t>& selected, std::size_t position);
std::vector<CompareTrace> build_plot_context(bool compare_mode,
                                             std::span<const CompareSelection> selections,
                                             std::optional<std::size_t> reference,
                                             std::span<const Lap> laps,
                                             std::span<const CompareFile> files,
                                             const Dataset* source);
// This frame's compare traces, with the display values of the filtered channels the windows
// draw made beforehand into `app.compare_values` (what no window draws any more is let go).
std::vector<CompareTrace> prepare_plot_context(App& app);

// ---- aliases and the channel filter ----------------------------------------------------------

void resolve_channel_aliases(App& app);
std::vector<std::size_t> filter_channel_indices(std::span<const std::string> names,
                                                std::string_view search, bool sort_az);

// ---- merge and split ------------------------------------------------------------------------

// The merge dialog's Add: the native dialog, then the chosen file as a new row (prefix from its
// stem). A file that does not load only replaces `status`.
void add_merge_file(App& app);
// Merges the recording with the rows; on failure the recording and the rows come back.
void run_merge(App& app);
// Split mode's keys for this frame (presses of Escape, L and Enter).
void handle_split_keys(App& app, bool escape, bool l, bool enter);
// The split confirmation's Apply: marks mapped to recording time, merged into the manual cuts,
// laps recomputed, split mode left.
void apply_split(App& app);

// ---- the running frame -----------------------------------------------------------------------

// The window loop of the frame being drawn (null in headless use and between frames).
WindowLoop* frame_loop();
void set_frame_loop(WindowLoop* loop);
// File ▸ Quit: asks the window loop to close the main window (counted in headless use).
void request_quit();
int quit_requests();

// ---- BRX save --------------------------------------------------------------------------------

// After laps were erased: the remaining laps joined end to end, with their boundaries as manual
// cuts. None: the recording is written as it is, with `lap_config`.
struct BrxPayload {
  Dataset dataset;
  LapConfig laps;
};
std::optional<BrxPayload> erased_laps_payload(const App& app);
// "<stem>.brx", or "capture.brx".
std::string default_brx_name(const std::string& source);
void save_brx_dialog(App& app);

}  // namespace tv

// The application object: everything the user works on, owned by the window loop for the
// whole run. The operations on it are declared by the headers of their own files (start-up,
// opening files, layout, requests, rebinding, laps, compare, aliases, merge and split, …).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/http.h"
#include "base/job.h"
#include "compute/lap_selection.h"
#include "compute/laps.h"
#include "compute/vchan_editor.h"
#include "data/dataset.h"
#include "data/derived_channel.h"
#include "fusion/fusion.h"
#include "geo/elevation.h"
#include "geo/map_view.h"
#include "geo/render_view.h"
#include "geo/scene3d_view.h"
#include "gnss/rtk_state.h"
#include "platform/tiles.h"
#include "plot_model/compare_values.h"
#include "plot_model/plot_window.h"
#include "settings/enums.h"
#include "settings/fusion_settings.h"
#include "settings/lap_settings.h"
#include "settings/web_settings.h"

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
  // Formula channel → the inputs of the current recording's formula this file lacks.
  std::map<std::string, std::vector<std::string>> missing_inputs;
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
  std::optional<Job<FusionRun>> fusion_job;            // a run of a long recording; reset: dropped
  std::vector<FusionNote> fusion_notes;                // what the last installed run had to tell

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
  CompareValueStore compare_values;          // filled by prepare_plot_context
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
  // The frame's layout autosave writes on this thread (made at the first write; its end waits
  // for the last text posted).
  std::shared_ptr<class LayoutWriter> layout_writer;

  // Set by the fusion window during a frame; served by the fusion step of the same frame.
  bool fusion_requested = false;
  // Recordings with more master samples than this run the fusion on a worker thread.
  std::size_t fusion_worker_samples = 200000;

  // The data the windows show: the lap-selection view when there is one, else the recording.
  const Dataset* source() const {
    return lap_selection ? &*lap_selection : (dataset ? &*dataset : nullptr);
  }
};

}  // namespace tv

// The fusion settings panel: the mode, the fourteen inputs, the lever arm, the tuning sections
// and the recompute button. Every widget writes its field of the settings in place; an edit the
// user committed (a drag that ended, a typed value, a pick, a tick) asks for a fusion run.
#pragma once

#include <array>
#include <span>

#include "data/dataset.h"
#include "fusion/fusion.h"
#include "settings/enums.h"
#include "settings/fusion_settings.h"

namespace tv {

// Draws the panel's content into the current window (the side panel the shell docks at the
// left edge) while `open` is set; its close button clears `open` once the content is drawn.
// `computing`: a fusion run is under way on a worker, shown with a spinner. Returns true when
// the user asked for a fusion run in this frame (an edit, or the recompute button), also in the
// frame in which the panel is closed; false while `open` is not set. `notes`: what the last run
// had to tell (a divergence, a re-seed), shown under the title row.
bool show_fusion_window(bool& open, const Dataset& ds, FusionConfig& config, bool computing = false,
                        std::span<const FusionNote> notes = {});

// ---- the pieces of the panel, in drawing order ----------------------------------------------

// What the panel works on for one frame.
struct FusionPanelRefs {
  const Dataset& ds;
  FusionConfig& config;
  bool computing = false;
  std::span<const FusionNote> notes = {};
};

// Title row, separator, then the scrolled body.
void fusion_panel_content(FusionPanelRefs refs, bool& close_request, bool& edit, bool& request);
// The last run's notes, wrapped, in the warning colour.
void fusion_notes_text(std::span<const FusionNote> notes);
// The heading and the close button (which sets `close_request`).
void fusion_title_bar(bool& close_request);
// The body: mode, notes, inputs, lever arm, the six sections, the output note and the button.
// An edit sets `edit`; an edit or the button sets `request`.
void fusion_window_body(FusionPanelRefs refs, bool& edit, bool& request);

// "Mode:" and its drop-down list; another mode than the current one sets `edit`.
void fusion_mode_combo(FusionMode& mode, bool& edit);
void fusion_mode_list(FusionMode& mode, bool& edit);
// The label of a mode in the current language.
const char* fusion_mode_label(FusionMode mode);

// The fourteen input rows; true when one of them reported an edit.
bool fusion_inputs_grid(const Dataset& ds, FusionConfig& config);
// One row: label, channel drop-down list (identified by the label), coefficient.
bool input_ref_row(const Dataset& ds, const char* label, InputRef& input);
// The drop-down list of a row: "—", then the channel picker. A click on either is an edit.
void input_channel_menu(InputRef& input, bool& edit, const Dataset& ds);
// The three lever-arm components (forward, right, down, metres).
void lever_arm_editor(bool& edit, std::array<double, 3>& lever);

// ---- the tuning sections ----------------------------------------------------------------------

// Each draws its controls and returns true when one of them reported an edit in this frame.
bool gnss_noise_panel(FusionConfig& config);
bool imu_noise_panel(FusionConfig& config);
bool imu_filtering_panel(Filter& accel_filter, Filter& gyro_filter);
bool vehicle_panel(bool& comp_kinematic, double& accel_gate);
bool mono_antenna_panel(MonoConfig& mono);
bool initialization_panel(double& init_speed_gate);

// A number field (0 … 1e9, 0.0005 per point) followed by its label.
bool number_row(const char* label, double& value);
// One pre-filter row: the sensor label, the kind list (identified by the label), its parameter.
bool imu_prefilter_editor(const char* sensor_label, Filter& filter);
// The kind list: None (always an edit), Low-pass 5 Hz, Moving average 100 ms (an edit when the
// kind changes; the parameter never carries over).
void filter_kind_combo(Filter& filter, bool& edit);

// A number field under the panel's edit rule: an edit when a drag on it ended in this frame, or
// when its value changed while no drag is under way (typed value, keyboard step). During a drag
// the value is written every frame without an edit. Unbounded when `lo`/`hi` are not finite.
bool committed_drag(const char* id, double& value, double speed, double lo, double hi,
                    const char* prefix = "", const char* suffix = "");

}  // namespace tv

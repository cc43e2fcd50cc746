// The tuning sections of the fusion settings panel: GNSS and IMU noise, the IMU pre-filters, the
// vehicle options, the mono-antenna smoother and the initialisation gate.
#include <initializer_list>
#include <string>

#include <imgui.h>

#include "base/lang.h"
#include "editors/filter_menu.h"
#include "editors/small_editors.h"
#include "fusion/ui/fusion_window.h"
#include "platform/fonts.h"

namespace tv {

namespace {

// Widths here are in pixels. The filter combo adds 20 to this one, while its parameter drag uses
// it unchanged.
constexpr float kNumberWidth = 110.0f;
// Upper bound that number_row hands to committed_drag, together with a lower bound of 0, so the
// values edited through that helper are kept non-negative.
constexpr double kNumberMax = 1e9;

// A check box with its hover text; true when ticked or unticked in this frame.
bool check_row(const char* label, const char* hover, bool& value) {
  // The result has to be kept in a variable: the hover test and tooltip that follow submit further
  // ImGui calls, and the caller still needs the tick state of this frame.
  const bool changed = ImGui::Checkbox(ui_text(label).c_str(), &value);
  // IsItemHovered refers to the last submitted item, so nothing may be drawn between the check box
  // and this test.
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    // A tooltip sizes itself to its content, so without a wrap position the long hover texts would
    // run out as one line. The limit follows the font: at a 16 px font it is 30 × 16 = 480 px.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    ImGui::TextUnformatted(ui_text(hover).c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  return changed;
}

// Wrap position 0 means the right end of the content area, so the note reflows with the panel
// width. The push and pop must stay paired, or the wrapping would leak into the rows drawn
// afterwards.
void wrapped_note(const char* text) {
  ImGui::PushTextWrapPos(0.0f);
  small_dim_text(text);
  ImGui::PopTextWrapPos();
}

// One line of a settings table: which MonoConfig member to edit, and its label in both languages.
// A pointer to member ties the row to a field rather than to an object, so number_rows can apply
// the same table to whichever MonoConfig it receives. The type admits double members only;
// booleans go through check_row.
struct NumberRow {
  double MonoConfig::*field;
  const char* fr;
  const char* en;
};

// Draws the rows in list order and reports whether one of them was committed in this frame. An
// empty list draws nothing and returns false.
bool number_rows(MonoConfig& mono, std::initializer_list<NumberRow> rows) {
  bool edit = false;
  // The |= matters: it evaluates its right side even when edit is already true. With a
  // short-circuiting || the rows after an edited one would vanish for that frame. In mono.*r.field
  // the member access r.field binds first, giving mono.*(r.field).
  for (const NumberRow& r : rows) edit |= number_row(tr(r.fr, r.en), mono.*r.field);
  return edit;
}

}  // namespace

// Puts the drag first and its label to the right. The result comes from committed_drag, so a mouse
// drag counts as one edit when it ends, although value itself moves during the drag.
bool number_row(const char* label, double& value) {
  const std::string text = ui_text(label);
  // The text after ## is hidden but still forms the widget ID. The label is therefore the identity
  // of the row: two rows with the same label in the same ID scope would share their drag state,
  // and that scope spans the sections, since a collapsing header opens none of its own.
  const std::string id = "##" + text;
  ImGui::SetNextItemWidth(kNumberWidth);
  const bool edit = committed_drag(id.c_str(), value, 0.0005, 0.0, kNumberMax);
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  // Unformatted output, so a percent sign in a label would be shown as it is and not read as a
  // format.
  ImGui::TextUnformatted(text.c_str());
  return edit;
}

// Edits the config in place and returns true if a row was committed. The rows are chained with |=,
// so they are drawn whatever the earlier ones returned.
bool gnss_noise_panel(FusionConfig& c) {
  bool edit = check_row(
      tr("GPS exact (recale la position sur la mesure)",
         "Exact GPS (snap position to measurement)"),
      tr("Mode Mono-antenne : considère la position GPS comme exacte → la trajectoire se recale "
         "fortement sur la mesure (σ position serré). Sur un GPS précis (PPK) elle colle à la "
         "mesure ; sur un GPS bruité, le gating évite de chasser le bruit. (Le mode Navigation "
         "reste piloté par σ position.)",
         "Mono-antenna mode: treats GPS position as exact → the trajectory snaps strongly onto "
         "the measurement (tight position σ). On precise GPS (PPK) it hugs the measurement; on "
         "noisy GPS the gating avoids chasing noise. (Navigation mode stays driven by its "
         "position σ.)"),
      c.gps_exact);
  edit |=
      number_row(tr("σ position horizontale (m)", "σ horizontal position (m)"), c.gnss_horiz_std);
  edit |= number_row(tr("σ position verticale (m)", "σ vertical position (m)"), c.gnss_vert_std);
  // Zero is a meaningful entry here, as the label tells the user, so the lower bound of number_row
  // has to stay inclusive.
  edit |= number_row(tr("σ vitesse GNSS (m/s, 0 = désactivé)", "σ GNSS speed (m/s, 0 = off)"),
                     c.gnss_vel_std);
  return edit;
}

// Noise and bias pairs: a σ gives the size and the τ below it the time constant in seconds. The
// first label is the same in both languages and so skips tr.
bool imu_noise_panel(FusionConfig& c) {
  bool edit = number_row("σ gyro (rad/s)", c.gyro_noise);
  edit |= number_row(tr("σ accéléro (m/s²)", "σ accel (m/s²)"), c.accel_noise);
  edit |= number_row(tr("σ biais gyro (rad/s)", "σ gyro bias (rad/s)"), c.gyro_bias_std);
  edit |= number_row(tr("τ biais gyro (s)", "τ gyro bias (s)"), c.gyro_bias_tau);
  edit |= number_row(tr("σ biais accéléro (m/s²)", "σ accel bias (m/s²)"), c.accel_bias_std);
  edit |= number_row(tr("τ biais accéléro (s)", "τ accel bias (s)"), c.accel_bias_tau);
  edit |= number_row(tr("σ facteur d'échelle", "σ scale factor"), c.scale_std);
  edit |= number_row(tr("τ facteur d'échelle (s)", "τ scale factor (s)"), c.scale_tau);
  return edit;
}

// Fills an already open combo; imu_prefilter_editor calls it between BeginCombo and EndCombo. It
// sets edit and never clears it, so an edit noted earlier survives.
void filter_kind_combo(Filter& filter, bool& edit) {
  if (ImGui::Selectable(ui_text(tr("Aucun", "None")).c_str(), filter.kind == Filter::Kind::None)) {
    // Replaces the whole filter, parameter included: a cutoff the user had tuned is gone, and
    // choosing Low-pass again starts from the default.
    filter = Filter::none();
    edit = true;  // also when it already was None: the user asked for an unfiltered run
  }
  // Selectable stands before the && so that the entry is drawn in any case. The second test
  // ignores a click on the kind already set, which would otherwise overwrite a tuned cutoff with
  // the default.
  if (ImGui::Selectable(ui_text(tr("Passe-bas", "Low-pass")).c_str(),
                        filter.kind == Filter::Kind::LowPass) &&
      filter.kind != Filter::Kind::LowPass) {
    filter = Filter::low_pass(kCutoffDefaultHz);
    edit = true;
  }
  if (ImGui::Selectable(ui_text(tr("Moyenne mobile", "Moving avg")).c_str(),
                        filter.kind == Filter::Kind::MovingAverage) &&
      filter.kind != Filter::Kind::MovingAverage) {
    // Both kinds keep their number in the same param, in Hz for a cutoff and in ms for a window.
    // Changing kind must therefore install a fresh default; 50 Hz carried over would be read as 50
    // ms.
    filter = Filter::moving_average(kWindowDefaultMs);
    edit = true;
  }
}

namespace {
const char* filter_kind_label(Filter::Kind kind) {
  // No default case, so a compiler that checks switches can point out a new kind without a label.
  // The empty text after the switch covers values outside the enumerators.
  switch (kind) {
    case Filter::Kind::None:
      return tr("Aucun", "None");
    case Filter::Kind::LowPass:
      return tr("Passe-bas", "Low-pass");
    case Filter::Kind::MovingAverage:
      return tr("Moyenne mobile", "Moving avg");
  }
  return "";
}
}  // namespace

// One line per sensor: name, kind combo, then the parameter if the kind has one. The sensor label
// also seeds the widget IDs, so the two calls in imu_filtering_panel must pass different labels.
bool imu_prefilter_editor(const char* sensor_label, Filter& filter) {
  bool edit = false;
  const std::string text = ui_text(sensor_label);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text.c_str());
  ImGui::SameLine();
  const std::string id = "##" + text;
  ImGui::SetNextItemWidth(kNumberWidth + 20.0f);
  if (ImGui::BeginCombo(id.c_str(), ui_text(filter_kind_label(filter.kind)).c_str())) {
    filter_kind_combo(filter, edit);
    ImGui::EndCombo();
  }
  // The parameter of the kind now set, in the same frame as a change of kind.
  const std::string param_id = id + "_param";
  // Reads the kind after the combo has possibly changed it, so the drag shown already has the unit
  // and limits that belong to the new param.
  switch (filter.kind) {
    case Filter::Kind::None:
      break;
    case Filter::Kind::LowPass:
      ImGui::SameLine();
      ImGui::SetNextItemWidth(kNumberWidth);
      // The empty string fills the prefix argument, because the unit is passed as the suffix that
      // follows it. The step is 0.1 for Hz and 1.0 for ms.
      edit |= committed_drag(param_id.c_str(), filter.param, 0.1, kCutoffMinHz, kCutoffMaxHz, "",
                             " Hz");
      break;
    case Filter::Kind::MovingAverage:
      ImGui::SameLine();
      ImGui::SetNextItemWidth(kNumberWidth);
      edit |= committed_drag(param_id.c_str(), filter.param, 1.0, kWindowMinMs, kWindowMaxMs, "",
                             " ms");
      break;
  }
  return edit;
}

// The two filters are independent: each sensor can have its own kind and parameter. A commit in
// either makes the result true.
bool imu_filtering_panel(Filter& accel_filter, Filter& gyro_filter) {
  wrapped_note(tr("Lisse le signal capteur (bruit/vibrations) avant le filtre de Kalman.",
                  "Smooths the sensor signal (noise/vibration) before the Kalman filter."));
  bool edit = imu_prefilter_editor(tr("Accéléromètre", "Accelerometer"), accel_filter);
  edit |= imu_prefilter_editor("Gyroscope", gyro_filter);
  return edit;
}

// Takes the two settings by reference instead of the whole config, so this section cannot touch
// anything else.
bool vehicle_panel(bool& comp_kinematic, double& accel_gate) {
  bool edit = check_row(
      tr("Compenser l'accélération du véhicule (anti-roulis en virage)",
         "Compensate vehicle acceleration (anti-roll in corners)"),
      tr("Retire l'accélération latérale/longitudinale (vitesse GPS × taux de lacet) avant "
         "d'utiliser l'accéléro comme verticale.",
         "Removes lateral/longitudinal acceleration (GPS speed × yaw rate) before using the "
         "accelerometer as vertical."),
      comp_kinematic);
  edit |=
      number_row(tr("porte accéléro (fraction de g)", "accel gate (fraction of g)"), accel_gate);
  return edit;
}

// Mixes tables of numbers with check boxes, separated into groups by rules. The check boxes do not
// hide or disable the numbers below them: the straight-line thresholds stay editable while the
// realignment is unticked.
bool mono_antenna_panel(MonoConfig& m) {
  using M = MonoConfig;
  wrapped_note(
      tr("Post-traitement (passe avant + lisseur RTS). Bras de levier ci-dessus. Le "
         "dérapage β vient de la NHC latérale modulée par l'accélération latérale "
         "mesurée.",
         "Post-processing (forward pass + RTS smoother). Lever arm above. Sideslip β "
         "comes from the lateral NHC gated by measured lateral acceleration."));
  bool edit = number_rows(m, {{&M::nhc_lat_accel_gate, "seuil relâche NHC latérale (m/s²) ★",
                               "lateral NHC relax gate (m/s²) ★"},
                              {&M::nhc_lat_inflate, "inflation variance NHC virage",
                               "NHC variance inflation in corners"}});
  ImGui::Separator();
  edit |= check_row(
      tr("Recalage ligne droite (roll→0, yaw→cap GPS)",
         "Straight-line recal (roll→0, yaw→GPS course)"),
      tr("En ligne droite (accél. latérale faible), corrige le roulis vers 0 et le cap vers la "
         "route GPS. Gaté sur l'accél. latérale mesurée : β reste libre en virage.",
         "When straight (low lateral accel), pulls roll to 0 and heading to GPS course. Gated on "
         "measured lateral accel: β stays free in corners."),
      m.straight_recal);
  // The two σ here are entered in degrees, as their field names and labels say, unlike the gyro
  // values further down, which are in radians.
  edit |= number_rows(
      m,
      {{&M::straight_lat_gate, "seuil ligne droite (m/s²)", "straight-line gate (m/s²)"},
       {&M::straight_speed, "vitesse mini cap fiable (m/s)", "min speed for reliable course (m/s)"},
       {&M::sigma_straight_yaw_deg, "σ recalage cap (°)", "σ heading recal (°)"},
       {&M::sigma_straight_roll_deg, "σ recalage roulis (°)", "σ roll recal (°)"}});
  ImGui::Separator();
  edit |= check_row(
      tr("Roulis = intégration gyro seule", "Roll = gyro integration only"),
      tr("fused_roll calculé par intégration pure du gyroscope (axe avant, dé-biaisé), sans "
         "recalage par le filtre. Capture la dynamique de roulis caisse ; peut dériver lentement.",
         "fused_roll from pure gyro integration (forward axis, de-biased), not corrected by the "
         "filter. Captures body-roll dynamics; may slowly drift."),
      m.roll_gyro_only);
  ImGui::Separator();
  edit |= number_rows(
      m, {{&M::sigma_pos_h, "σ position GPS horizontale (m)", "σ GPS position horizontal (m)"},
          {&M::sigma_pos_v, "σ position GPS verticale (m)", "σ GPS position vertical (m)"},
          {&M::sigma_vel_h, "σ vitesse GPS horizontale (m/s)", "σ GPS velocity horizontal (m/s)"},
          {&M::sigma_vel_v, "σ vitesse GPS verticale (m/s)", "σ GPS velocity vertical (m/s)"}});
  ImGui::Separator();
  edit |= number_rows(m, {{&M::sigma_nhc_lat, "σ NHC latérale (m/s)", "σ NHC lateral (m/s)"},
                          {&M::sigma_nhc_vert, "σ NHC verticale (m/s)", "σ NHC vertical (m/s)"},
                          {&M::sigma_zupt, "σ ZUPT (m/s)", "σ ZUPT (m/s)"},
                          {&M::zupt_speed, "seuil arrêt ZUPT (m/s)", "ZUPT speed (m/s)"}});
  ImGui::Separator();
  edit |=
      number_rows(m, {{&M::sigma_acc, "σ accéléro (m/s²/√Hz)", "σ accel (m/s²/√Hz)"},
                      {&M::sigma_gyro, "σ gyro (rad/s/√Hz)", "σ gyro (rad/s/√Hz)"},
                      {&M::sigma_acc_bias, "σ biais accéléro (m/s²/√s)", "σ accel bias (m/s²/√s)"},
                      {&M::sigma_gyro_bias, "σ biais gyro (rad/s/√s)", "σ gyro bias (rad/s/√s)"},
                      {&M::gate_chi2, "seuil rejet χ²/d.o.f.", "χ²/d.o.f. reject gate"}});
  return edit;
}

// A single row, so the commit result of number_row is passed straight on.
bool initialization_panel(double& init_speed_gate) {
  return number_row(tr("seuil vitesse cap initial (m/s)", "initial heading speed gate (m/s)"),
                    init_speed_gate);
}

}  // namespace tv

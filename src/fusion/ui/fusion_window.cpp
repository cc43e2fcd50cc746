// The fusion settings panel: title row, mode, inputs, lever arm, the tuning sections (in
// fusion_tuning_window.cpp), the output note and the recompute button.
#include "fusion/ui/fusion_window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/lang.h"
#include "editors/channel_picker.h"
#include "editors/small_editors.h"
#include "editors/window_title.h"
#include "platform/fonts.h"
#include "platform/theme.h"

namespace tv {

namespace {

// Pixel widths: this one fixes the third column of the input table, the next one each of the three
// lever arm drags.
constexpr float kCoefWidth = 96.0f;
constexpr float kLeverWidth = 96.0f;

// The label in front of a selector: the theme's strong text colour.
void strong_label(const char* text) {
  // Lowers the text to the baseline of a framed widget, so the label lines up with the combo that
  // follows on the same line.
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, im_vec4(rgb_hex(strong_text_colour())));
  ImGui::TextUnformatted(ui_text(text).c_str());
  ImGui::PopStyleColor();
}

// A turning arc the height of a text line.
void spinner() {
  const float h = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Drawing through the draw list does not move the layout cursor. The Dummy reserves the square,
  // so that the text after SameLine starts beside the arc and not on top of it.
  ImGui::Dummy(ImVec2(h, h));
  const float r = h * 0.4f;
  const ImVec2 c(p.x + h * 0.5f, p.y + h * 0.5f);
  // The angle comes from the clock at 6 radians per second, a full turn in about 1.05 s whatever
  // the frame rate. No state is kept between frames.
  const float a = static_cast<float>(ImGui::GetTime() * 6.0);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The arc spans 4.5 rad, about 258°, and the remaining gap makes the turning visible. For a 16
  // px line the radius is 6.4, so with half the 2 px stroke it reaches 7.4 and stays inside the 8
  // px half-width.
  dl->PathArcTo(c, r, a, a + 4.5f, 16);
  dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
}

// Ties a table row to a config member through a pointer to member, so one loop serves
// accelerometer, gyro, magnetometer and GPS inputs alike.
struct InputRow {
  InputRef FusionConfig::*field;
  const char* fr;
  const char* en;
};

// The order here is the order on screen. Labels must differ from one another within a language,
// because input_ref_row builds its widget IDs from them.
constexpr InputRow kInputRows[] = {
    {&FusionConfig::ax, "Acc avant (m/s²)", "Acc forward (m/s²)"},
    {&FusionConfig::ay, "Acc droite (m/s²)", "Acc right (m/s²)"},
    {&FusionConfig::az, "Acc bas (m/s²)", "Acc down (m/s²)"},
    {&FusionConfig::wx, "Gyro avant (rad/s)", "Gyro forward (rad/s)"},
    {&FusionConfig::wy, "Gyro droite (rad/s)", "Gyro right (rad/s)"},
    {&FusionConfig::wz, "Gyro bas (rad/s)", "Gyro down (rad/s)"},
    {&FusionConfig::mx, "Magnéto avant (µT)", "Mag forward (µT)"},
    {&FusionConfig::my, "Magnéto droite (µT)", "Mag right (µT)"},
    {&FusionConfig::mz, "Magnéto bas (µT)", "Mag down (µT)"},
    {&FusionConfig::gps_lat, "GPS lat (rad)", "GPS lat (rad)"},
    {&FusionConfig::gps_lon, "GPS lon (rad)", "GPS lon (rad)"},
    {&FusionConfig::gps_alt, "GPS alt (m)", "GPS alt (m)"},
    {&FusionConfig::gps_speed, "GPS vitesse (m/s)", "GPS speed (m/s)"},
    {&FusionConfig::gps_course, "GPS cap (°)", "GPS heading (°)"},
};

// Modes offered by the combo, in this order. A mode with a label but without an entry here could
// be shown as current but not chosen.
constexpr FusionMode kModes[] = {FusionMode::Orientation, FusionMode::OrientationMag,
                                 FusionMode::Navigation, FusionMode::MonoAntenna};

}  // namespace

// Wraps drag_double so that a mouse drag is reported once, at its end, while value follows the
// mouse throughout. Since an edit asks for a fusion run, this avoids a request for every step of a
// drag. Changes made by other means, such as typing, are passed on in the frame in which they are
// reported.
bool committed_drag(const char* id, double& value, double speed, double lo, double hi,
                    const char* prefix, const char* suffix) {
  std::optional<double> mn, mx;
  // An infinite bound leaves the optional empty, meaning no limit on that side. The coefficients
  // and lever arms use this to accept either sign.
  if (std::isfinite(lo)) mn = lo;
  if (std::isfinite(hi)) mx = hi;
  const bool changed = drag_double(id, value, speed, mn, mx, prefix, suffix);
  // Must directly follow the drag: the ID read is that of the last item. It is the key for both
  // the stored flag and the text input test.
  const ImGuiID item = ImGui::GetItemID();
  // Whether the drag under way (or just ended) has moved the value.
  bool& moved = context_flag(item);
  const ImGuiContext& g = *GImGui;
  // A drag is an active item driven by the mouse and not in text entry. The last test is needed
  // because a Ctrl+click turns the widget into a text field, whose input must not be held back as
  // a drag.
  const bool dragging = ImGui::IsItemActive() && g.ActiveIdSource == ImGuiInputSource_Mouse &&
                        !ImGui::TempInputIsActive(item);
  if (dragging) {
    // Accumulates, since the mouse may rest in some frames. If the value changes in frames 1 and 3
    // and the button is released in frame 5, frames 1 to 4 return false and frame 5 returns true.
    moved |= changed;
    return false;
  }
  if (moved) {  // the drag ended in this frame
    // Cleared before returning, or the same drag would be reported again in the next frame. A
    // press without movement never sets the flag, so it ends without an edit.
    moved = false;
    return true;
  }
  return changed;
}

// Shared by the combo face, its entries and the notes, so a mode carries the same name in all
// three places.
const char* fusion_mode_label(FusionMode mode) {
  switch (mode) {
    case FusionMode::Orientation:
      return tr("Orientation (IMU + cap GPS)", "Orientation (IMU + GPS heading)");
    case FusionMode::OrientationMag:
      return tr("Orientation + magnétomètre", "Orientation + magnetometer");
    case FusionMode::Navigation:
      return tr("Navigation GNSS/INS", "GNSS/INS navigation");
    case FusionMode::MonoAntenna:
      return tr("Mono-antenne (RTS, dérapage β)", "Mono-antenna (RTS, sideslip β)");
  }
  return "";
}

// Sets edit only on a real change of mode. Picking the current one again closes the combo without
// asking for a run.
void fusion_mode_list(FusionMode& mode, bool& edit) {
  for (FusionMode m : kModes) {
    if (ImGui::Selectable(ui_text(fusion_mode_label(m)).c_str(), m == mode) && m != mode) {
      mode = m;
      edit = true;
    }
  }
}

void fusion_mode_combo(FusionMode& mode, bool& edit) {
  strong_label(tr("Mode :", "Mode:"));
  ImGui::SameLine();
  // A negative width stretches the combo to the right edge, leaving 1 px.
  ImGui::SetNextItemWidth(-1.0f);
  if (ImGui::BeginCombo("##fusion_mode", ui_text(fusion_mode_label(mode)).c_str())) {
    fusion_mode_list(mode, edit);
    ImGui::EndCombo();
  }
}

// Contents of an open input combo: a dash that unassigns the channel, then the picker. The
// multiplier is left alone in both cases, so it survives a change of channel.
void input_channel_menu(InputRef& input, bool& edit, const Dataset& ds) {
  if (ImGui::Selectable(ui_text("—").c_str(), !input.channel)) {
    input.channel.reset();
    edit = true;
  }
  // The config holds a name, the picker wants an index. Without a channel the picker gets no
  // current entry.
  const std::optional<std::size_t> current =
      input.channel ? exact_channel_index(ds, *input.channel) : std::nullopt;
  if (auto picked = channel_picker(ds, current)) {
    // Stores the name rather than the index, so the choice does not depend on the position of the
    // channel in this dataset.
    input.channel = ds.channels[*picked].name;
    edit = true;
  }
}

// Fills one row of the three-column table opened by fusion_inputs_grid, and must be called inside
// it. Returns true when the channel or the coefficient was committed.
bool input_ref_row(const Dataset& ds, const char* label, InputRef& input) {
  bool edit = false;
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(ui_text(label).c_str());

  ImGui::TableNextColumn();
  const std::string id = "##" + ui_text(label);
  // Shows the stored name without looking it up in the dataset; a dash stands for an unassigned
  // input.
  const std::string face = ui_text(input.channel ? *input.channel : std::string("—"));
  ImGui::SetNextItemWidth(-1.0f);
  // The largest height flag gives the picker as much room as the popup can take. EndCombo belongs
  // inside the if: it may be called only when BeginCombo returned true.
  if (ImGui::BeginCombo(id.c_str(), face.c_str(), ImGuiComboFlags_HeightLargest)) {
    input_channel_menu(input, edit, ds);
    ImGui::EndCombo();
  }

  ImGui::TableNextColumn();
  ImGui::SetNextItemWidth(-1.0f);
  // The added prefix keeps the drag apart from the combo in the same row: "##coef##GPS alt (m)"
  // against "##GPS alt (m)".
  const std::string coef_id = "##coef" + id;
  constexpr double kOpen = std::numeric_limits<double>::infinity();
  // Unbounded on both sides because the sign carries meaning: a coefficient of -1 reverses an axis
  // that is mounted the other way round.
  edit |= committed_drag(coef_id.c_str(), input.mult, 0.0001, -kOpen, kOpen, "× ");
  return edit;
}

bool fusion_inputs_grid(const Dataset& ds, FusionConfig& config) {
  bool edit = false;
  // As with the combos, EndTable may run only if BeginTable returned true. Otherwise no row is
  // drawn and the result stays false.
  if (ImGui::BeginTable("##fusion_inputs", 3, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("channel", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("coef", ImGuiTableColumnFlags_WidthFixed, kCoefWidth);
    for (const InputRow& row : kInputRows)
      edit |= input_ref_row(ds, tr(row.fr, row.en), config.*row.field);
    ImGui::EndTable();
  }
  return edit;
}

// The array order is forward, right, down in metres; prefixes and IDs follow the same index and
// must be reordered together with it. Negative offsets are allowed.
void lever_arm_editor(bool& edit, std::array<double, 3>& lever) {
  constexpr double kOpen = std::numeric_limits<double>::infinity();
  const char* prefixes[3] = {tr("av ", "fwd "), tr("dr ", "right "), tr("bas ", "down ")};
  // Fixed IDs, so unlike the rows named by their label these drags keep their identity when the
  // language changes.
  const char* ids[3] = {"##lever_fwd", "##lever_right", "##lever_down"};
  for (int i = 0; i < 3; ++i) {
    if (i) ImGui::SameLine();
    ImGui::SetNextItemWidth(kLeverWidth);
    edit |= committed_drag(ids[i], lever[static_cast<std::size_t>(i)], 0.01, -kOpen, kOpen,
                           prefixes[i]);
  }
}

void fusion_title_bar(bool& close_request) {
  ImFont* heading = text_font(TextStyle::Heading);
  // A null heading font means the current font is kept. The pop repeats the same test, since an
  // unmatched PopFont would upset the font stack.
  if (heading) ImGui::PushFont(heading);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(ui_text(tr("🧮  Fusion GNSS/INS", "🧮  GNSS/INS fusion")).c_str());
  if (heading) ImGui::PopFont();
  // Keeps the button between 16 and 22 px. With a frame height of 27 the side is 22, and a content
  // edge at x = 400 puts the button at 378.
  const float side = std::clamp(ImGui::GetFrameHeight(), 16.0f, 22.0f);
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - side));
  if (close_button("##fusion_close")) close_request = true;
}

// Draws the scrolling part and edits the config in place. The two flags differ in meaning: edit
// says a setting was committed, request says a run is wanted. Both are set here and never cleared.
void fusion_window_body(FusionPanelRefs refs, bool& edit, bool& request) {
  FusionConfig& c = refs.config;
  fusion_mode_combo(c.mode, edit);
  small_dim_text(tr("Voir fusions.md pour le détail de chaque mode.",
                    "See fusions.md for details on each mode."));
  ImGui::Separator();
  ImGui::PushTextWrapPos(0.0f);
  small_dim_text(
      tr("Entrées : canal × coefficient (→ unités SI ; signe = signe du coeff.). Corps = "
         "avant/droite/bas (FRD), navigation = nord/est/bas (NED).",
         "Inputs: channel × coefficient (→ SI units; sign = coeff. sign). Body = "
         "forward/right/down (FRD), navigation = north/east/down (NED)."));
  ImGui::PopTextWrapPos();
  if (fusion_inputs_grid(refs.ds, c)) edit = true;
  ImGui::Separator();
  ImGui::TextUnformatted(ui_text(tr("Bras de levier antenne GNSS (corps FRD, m)",
                                    "GNSS antenna lever arm (FRD body, m)"))
                             .c_str());
  lever_arm_editor(edit, c.lever);
  ImGui::Separator();

  // Sections are identified by their title, so each language keeps its own open state.
  auto section = [](const char* title, auto&& body) {
    // The body runs only while the header is open, and a closed section reports no edit. Both
    // returns must have the same type, so a panel passed in has to return bool.
    if (ImGui::CollapsingHeader(ui_text(title).c_str())) return body();
    return false;
  };
  edit |= section(tr("Bruits GNSS", "GNSS noise"), [&] { return gnss_noise_panel(c); });
  edit |= section(tr("Bruits IMU", "IMU noise"), [&] { return imu_noise_panel(c); });
  edit |= section(tr("Filtrage IMU (avant fusion)", "IMU filtering (before fusion)"),
                  [&] { return imu_filtering_panel(c.accel_filter, c.gyro_filter); });
  edit |= section(tr("Véhicule (modes orientation)", "Vehicle (orientation modes)"),
                  [&] { return vehicle_panel(c.comp_kinematic, c.accel_gate); });
  edit |= section(tr("Mono-antenne (RTS)", "Mono-antenna (RTS)"),
                  [&] { return mono_antenna_panel(c.mono); });
  edit |= section(tr("Initialisation", "Initialization"),
                  [&] { return initialization_panel(c.init_speed_gate); });
  if (edit) request = true;

  ImGui::Separator();
  ImGui::PushTextWrapPos(0.0f);
  small_dim_text(
      tr("Sortie : fused_lat/lon/alt, fused_vn/ve/vd (NED), fused_roll/pitch/yaw. La "
         "position suit le GPS (couplage lâche).",
         "Output: fused_lat/lon/alt, fused_vn/ve/vd (NED), fused_roll/pitch/yaw. "
         "Position follows GPS (loosely coupled)."));
  ImGui::PopTextWrapPos();
  if (ImGui::Button(ui_text(tr("⟳  Recalculer la fusion", "⟳  Recompute fusion")).c_str()))
    request = true;
  // Refers to the button just above, so no item may come between them. The "%s" keeps translated
  // text from being read as a format string.
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", ui_text(tr("Le recalcul est automatique à chaque paramètre modifié ; "
                                       "ce bouton force un recalcul.",
                                       "Recompute is automatic on every parameter change; this "
                                       "button forces a recompute."))
                                .c_str());
}

void fusion_notes_text(std::span<const FusionNote> notes) {
  // Leaves before the separator, so a run without notes takes no space in the panel.
  if (notes.empty()) return;
  const ImVec4 kWarning(245 / 255.0f, 166 / 255.0f, 35 / 255.0f, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, kWarning);
  ImGui::PushTextWrapPos(0.0f);
  // A note carries the mode it belongs to, and its text is built with that mode's name, which need
  // not be the mode now selected.
  for (const FusionNote& note : notes)
    ImGui::TextUnformatted(ui_text(fusion_note_text(note, fusion_mode_label(note.mode))).c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::Separator();
}

// Keeps the title, the progress line and the notes outside the child region, so they stay visible
// while the settings scroll.
void fusion_panel_content(FusionPanelRefs refs, bool& close_request, bool& edit, bool& request) {
  ImGui::Dummy(ImVec2(0, 4));
  fusion_title_bar(close_request);
  ImGui::Separator();
  if (refs.computing) {
    // A run on a long recording goes on in the background; the panel stays usable.
    spinner();
    ImGui::SameLine();
    dim_text(tr("Calcul de la fusion…", "Computing fusion…"));
  }
  fusion_notes_text(refs.notes);
  // Size 0 takes the rest of the window in both directions, so the child has to come last.
  if (ImGui::BeginChild("##fusion_body", ImVec2(0, 0), false))
    fusion_window_body(refs, edit, request);
  // Called whatever BeginChild returned, unlike EndCombo and EndTable. Moving it into the if would
  // break the window stack when the child is clipped.
  ImGui::EndChild();
}

// Draws into the current ImGui window, which the caller must have begun. Returns true when a
// setting was committed or the button pressed. computing only adds the progress line and disables
// nothing, so the result can also be true while a run is under way.
bool show_fusion_window(bool& open, const Dataset& ds, FusionConfig& config, bool computing,
                        std::span<const FusionNote> notes) {
  if (!open) return false;
  bool close_request = false, edit = false, request = false;
  fusion_panel_content(FusionPanelRefs{ds, config, computing, notes}, close_request, edit, request);
  // Applied after drawing, so the frame in which the panel is closed is completed and an edit
  // committed in it is still returned.
  if (close_request) open = false;
  return request || edit;
}

}  // namespace tv

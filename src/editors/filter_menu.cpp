/*
 * Draws the choice between no filter, low-pass and moving average, and turns a click or a dragged
 * value into a Filter. Both menus share filter_rows, which gets its starting values from
 * working_cutoff and working_window and draws the two valued rows with filter_editor_ui. The menus
 * differ in the caption and in whether the result is paired with a channel index.
 */
#include "editors/filter_menu.h"

#include <cmath>

#include <imgui.h>

#include "base/lang.h"
#include "editors/small_editors.h"
#include "platform/fonts.h"

namespace tv {

// The stored number belongs to one kind of filter and is not carried across: with a moving average
// of 250 ms, the low-pass row shows 5 Hz. A non-finite value gives the default too.
double working_cutoff(const Filter& current) {
  const bool own = current.kind == Filter::Kind::LowPass && std::isfinite(current.param);
  return own ? current.param : kCutoffDefaultHz;
}
double working_window(const Filter& current) {
  const bool own = current.kind == Filter::Kind::MovingAverage && std::isfinite(current.param);
  return own ? current.param : kWindowDefaultMs;
}

std::optional<Filter> filter_editor_ui(Filter::Kind kind, bool selected, double& value) {
  const bool low_pass = kind == Filter::Kind::LowPass;
  const std::string label =
      ui_text(low_pass ? tr("Passe-bas", "Low-pass") : tr("Moyenne mobile", "Moving average"));
  std::optional<Filter> out;
  // Both rows name their drag field "##value"; this scope keeps the two apart.
  ImGui::PushID(low_pass ? "lowpass" : "movavg");
  // Limits the selectable to its text; by default it would fill the row and lie under the drag
  // field beside it.
  const ImVec2 size = ImGui::CalcTextSize(label.c_str());
  // A pick keeps the menu open, so that the value can be set next.
  if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_DontClosePopups, size))
    out = Filter{kind, value};
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90);
  const bool changed =
      low_pass ? drag_double("##value", value, 0.1, kCutoffMinHz, kCutoffMaxHz, "", " Hz")
               : drag_double("##value", value, 1.0, kWindowMinMs, kWindowMaxMs, "", " ms");
  // Comes after the label check so that the edited value wins. Dragging in an unselected row also
  // selects that kind.
  if (changed) out = Filter{kind, value};
  ImGui::PopID();
  return out;
}

namespace {
// The rows shared by both menus; the last pick or edit of the frame wins.
std::optional<Filter> filter_rows(const Filter& current, const char* caption) {
  ImGui::TextUnformatted(ui_text(caption).c_str());
  std::optional<Filter> out;
  const std::string none = ui_text(tr("Aucun", "None"));
  if (ImGui::Selectable(none.c_str(), current.is_none(), ImGuiSelectableFlags_DontClosePopups,
                        ImGui::CalcTextSize(none.c_str())))
    out = Filter::none();
  double cutoff = working_cutoff(current);
  if (auto f =
          filter_editor_ui(Filter::Kind::LowPass, current.kind == Filter::Kind::LowPass, cutoff))
    out = f;
  double window = working_window(current);
  if (auto f = filter_editor_ui(Filter::Kind::MovingAverage,
                                current.kind == Filter::Kind::MovingAverage, window))
    out = f;
  return out;
}
}  // namespace

void signal_filter_menu(const Filter& current, std::optional<Filter>& pending) {
  if (auto f = filter_rows(current, tr("Filtre du signal", "Signal filter"))) pending = *f;
}

void channel_filter_menu(const Filter& current, std::size_t channel,
                         std::optional<ChannelFilterRequest>& pending) {
  if (auto f = filter_rows(current, tr("Appliqué partout où le canal est affiché",
                                       "Applied everywhere the channel is shown")))
    pending = ChannelFilterRequest{channel, *f};
}

}  // namespace tv

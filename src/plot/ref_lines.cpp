/*
 * Keeps a list of reference lines and draws the menu that edits it. Minimum, maximum and average
 * are plain on/off entries, while a custom line also carries a value set by dragging. The menu
 * works straight on the caller's vector, so a change shows in the widgets drawn after it in the
 * same frame.
 */
#include "plot/ref_lines.h"

#include <algorithm>

#include <imgui.h>

#include "base/lang.h"
#include "editors/small_editors.h"
#include "platform/fonts.h"

namespace tv {

namespace {
auto first_of(std::vector<RefLine>& lines, RefLine::Kind kind) {
  return std::find_if(lines.begin(), lines.end(),
                      [kind](const RefLine& r) { return r.kind == kind; });
}
}  // namespace

bool has_ref_line(const std::vector<RefLine>& lines, RefLine::Kind kind) {
  return std::any_of(lines.begin(), lines.end(),
                     [kind](const RefLine& r) { return r.kind == kind; });
}

// Turning off removes every line of the kind; turning on adds one with value 0.0.
void toggle_ref_line(std::vector<RefLine>& lines, RefLine::Kind kind) {
  if (has_ref_line(lines, kind))
    std::erase_if(lines, [kind](const RefLine& r) { return r.kind == kind; });
  else
    lines.push_back(RefLine{kind, 0.0});
}

double custom_ref_value(const std::vector<RefLine>& lines) {
  for (const RefLine& r : lines)
    if (r.kind == RefLine::Kind::Custom) return r.value;
  return 0.0;
}

// Turning on adds a line without looking for an existing one, so call it only when the state
// changes; turning off removes the first Custom line and leaves any others.
void set_custom_ref_line(std::vector<RefLine>& lines, bool on, double value) {
  if (on) {
    lines.push_back(RefLine::custom(value));
  } else if (auto it = first_of(lines, RefLine::Kind::Custom); it != lines.end()) {
    lines.erase(it);
  }
}

void measurements_menu(std::vector<RefLine>& ref_lines) {
  ImGui::PushID("ref_lines");
  struct Entry {
    RefLine::Kind kind;
    const char* fr;
    const char* en;
  };
  static constexpr Entry kEntries[] = {{RefLine::Kind::Min, "Minimum", "Minimum"},
                                       {RefLine::Kind::Max, "Maximum", "Maximum"},
                                       {RefLine::Kind::Avg, "Moyenne", "Average"}};
  for (const Entry& e : kEntries) {
    const std::string label = ui_text(tr(e.fr, e.en)) + "##" + e.en;
    // The menu stays open, so several entries can be set in one go.
    if (ImGui::Selectable(label.c_str(), has_ref_line(ref_lines, e.kind),
                          ImGuiSelectableFlags_DontClosePopups))
      toggle_ref_line(ref_lines, e.kind);
  }

  // The custom row edits only the first Custom line; its value is made afresh every frame.
  double working = custom_ref_value(ref_lines);
  bool on = has_ref_line(ref_lines, RefLine::Kind::Custom);
  if (ImGui::Checkbox(ui_text(tr("valeur", "value")).c_str(), &on)) {
    set_custom_ref_line(ref_lines, on, working);
    // After a removal the field shows the next Custom line's value, or 0.0 if there is none.
    working = custom_ref_value(ref_lines);
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90);
  if (drag_double("##custom_value", working, 0.05)) {
    // With no Custom line the dragged value is dropped.
    if (auto it = first_of(ref_lines, RefLine::Kind::Custom); it != ref_lines.end())
      it->value = working;
  }

  // Always there (greyed out with no line), so the menu keeps its size and place on a click.
  ImGui::BeginDisabled(ref_lines.empty());
  if (ImGui::Button(ui_text(tr("Tout effacer", "Clear all")).c_str())) ref_lines.clear();
  ImGui::EndDisabled();
  ImGui::PopID();
}

}  // namespace tv

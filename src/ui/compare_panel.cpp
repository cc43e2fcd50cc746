/*
 * Draws the comparison panel, where files and laps are ticked to be compared. compare_panel lists
 * the sources, source_section draws one source with its laps, and item_row draws a check box,
 * followed by compare_offset_row for a ticked item. These helpers see the application as const and
 * only fill a CompareRequests. compare_panel applies it at the end of the frame, so indices and
 * references into the selections stay valid during drawing.
 */
#include "ui/compare_panel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/compare.h"
#include "base/lang.h"
#include "editors/small_editors.h"
#include "platform/fonts.h"
#include "ui/menus.h"

namespace tv {

namespace {
constexpr float kGap = 4.0f;  // between the offset controls: a lap row fits the default width
}  // namespace

// The index i must be a valid position in compare_selections; it also names the selection in the
// requests. Widget ids such as "##offset" are the same for each selection, so the caller has to
// push an id of its own first.
void compare_offset_row(const App& app, std::size_t i, CompareRequests& requests) {
  const CompareSelection& s = app.compare_selections[i];

  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Centres a square of 12 in the frame height: at a height of 20 it starts 4 down, which puts the
  // middle of the dot at 10. A radius of 5 leaves one point free on each side.
  const float dot_y = (ImGui::GetFrameHeight() - 12.0f) * 0.5f;
  ImGui::Dummy(ImVec2(12.0f, ImGui::GetFrameHeight()));
  ImGui::GetWindowDrawList()->AddCircleFilled(
      ImVec2(p.x + 6.0f, p.y + dot_y + 6.0f), 5.0f,
      IM_COL32(s.colour[0], s.colour[1], s.colour[2], s.colour[3]));

  ImGui::SameLine(0.0f, kGap);
  // The drag works on a copy, because the selection is changed only through a request. A value
  // that is not finite or equals the current offset makes none.
  double v = s.offset;
  ImGui::SetNextItemWidth(56.0f);
  if (ImGui::DragScalar("##offset", ImGuiDataType_Double, &v, 0.01f, nullptr, nullptr, "%.3f s") &&
      std::isfinite(v) && v != s.offset)
    requests.offset_edits.emplace_back(i, v);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", tr("Décalage temporel de cette sélection (tous canaux)",
                               "Time offset of this selection (all channels)"));

  ImGui::SameLine(0.0f, kGap);
  const bool target = app.compare_reference == i;
  if (selectable_button("🖱##mouse", target,
                        tr("Décaler à la souris : glisser horizontalement dans une fenêtre temps",
                           "Offset with the mouse: drag horizontally in a time window"))) {
    // The request has two levels: an outer value says that the target changes, the inner one is
    // the new target. Pressing the button of the current target emplaces an inner nullopt, which
    // switches mouse offsetting off; a plain assignment of nullopt would mean no request at all.
    if (target)
      requests.drag_target.emplace(std::nullopt);
    else
      requests.drag_target.emplace(i);
  }

  ImGui::SameLine(0.0f, kGap);
  // Selection 0 is what the others are aligned onto, so it shows a label where they have the align
  // button.
  if (i == 0) {
    ImGui::AlignTextToFramePadding();
    small_dim_text(tr("réf", "ref"));
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", ui_text(tr("Référence du recalage (1ʳᵉ sélection cochée)",
                                         "Alignment reference (first checked selection)"))
                                  .c_str());
  } else {
    if (ImGui::Button(ui_text("⌖##align").c_str())) requests.alignments.push_back(i);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s",
                        tr("Recalage automatique (moindres carrés) sur la référence, d'après les "
                           "canaux affichés",
                           "Automatic least-squares alignment onto the reference, using the "
                           "displayed channels"));
  }
}

namespace {

// The width compare_offset_row takes for selection i.
float offset_row_width(const App& app, std::size_t i) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Passing true leaves out the part of the label after "##", which is not drawn and must not
  // count in the width.
  const auto button = [&](const std::string& text) {
    return ImGui::CalcTextSize(text.c_str(), nullptr, true).x + 2.0f * style.FramePadding.x;
  };
  const float last = i == 0 ? ImGui::CalcTextSize(ui_text(tr("réf", "ref")).c_str()).x
                            : button(ui_text("⌖##align"));
  // Mirrors the controls of compare_offset_row in order, with fixed parts of 12 + 4 + 56 + 4 + 4 =
  // 80. A control added or resized there must be changed here as well, or names are cut at the
  // wrong place.
  return 12.0f + kGap + 56.0f + kGap + button(ui_text("🖱##mouse")) + kGap + last;
}

// A check box for one item, followed by its offset controls while it is ticked. The controls
// keep their room: a name too long for the rest is cut short with an ellipsis, and shown whole
// under the mouse.
void item_row(const App& app, const CompareItem& item, const std::string& label,
              CompareRequests& requests) {
  // Empty while the item is not compared; otherwise its position among the selections, which
  // decides both the tick and the room kept for the controls.
  const auto at = find_compare_item(app, item);
  const std::string text = ui_text(label);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float box = ImGui::GetFrameHeight();
  const float room =
      ImGui::GetContentRegionAvail().x - (at ? kGap + offset_row_width(app, *at) : 0.0f);
  const float label_w = ImGui::CalcTextSize(text.c_str(), nullptr, true).x;
  // With room 150, a box of 20, a spacing of 4 and a label of 140, the row needs 164 and is cut,
  // leaving 126 for the name.
  const bool cut = box + style.ItemInnerSpacing.x + label_w > room;
  // A local copy for the widget; the real state follows from the selections once the toggle
  // request has been applied.
  bool ticked = at.has_value();
  if (!cut) {
    if (ImGui::Checkbox(text.c_str(), &ticked)) requests.toggles.push_back(item);
  } else {
    // The same widget id as the whole check box, its label drawn cut to the room left.
    ImGui::PushID(text.c_str());
    const bool clicked = ImGui::Checkbox("##box", &ticked);
    ImGui::PopID();
    ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
    // Held at 1 or more because ImGui does not accept an invisible button of zero width, and a
    // negative one would be measured from the right edge.
    const float name_w = std::max(1.0f, room - box - style.ItemInnerSpacing.x);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool name_clicked =
        ImGui::InvisibleButton(("##name_" + text).c_str(), ImVec2(name_w, box));
    const float y = p.y + style.FramePadding.y;
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(p.x, y),
                              ImVec2(p.x + name_w, p.y + box), p.x + name_w, p.x + name_w,
                              text.c_str(), nullptr, nullptr);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
    // The box and the name are two widgets here, and a click on either makes a single toggle, as
    // with the whole check box.
    if (clicked || name_clicked) requests.toggles.push_back(item);
  }
  if (at) {
    ImGui::SameLine(0.0f, kGap);
    compare_offset_row(app, *at, requests);
  }
}

void source_section(const App& app, const CompareSourceRow& row, CompareRequests& requests) {
  // The id comes from the file's index and not from its label, so two files with the same label do
  // not share their open state.
  const std::string id = row.file ? "cmp_file_" + std::to_string(*row.file) : "cmp_file_current";
  if (!ImGui::CollapsingHeader((ui_text(row.label) + "###" + id).c_str(),
                               ImGuiTreeNodeFlags_DefaultOpen))
    return;
  ImGui::PushID(id.c_str());
  // A text id for the whole file keeps its widgets apart from those of the laps, which use their
  // index.
  ImGui::PushID("whole");
  item_row(app, CompareItem{row.file, std::nullopt}, row.label, requests);
  ImGui::PopID();
  const std::vector<Lap>& laps = row.file ? app.compare_files[*row.file].laps : app.laps;
  if (laps.empty())
    small_dim_text(tr("(pas de tours — Outils ▸ Laps)", "(no laps — Tools ▸ Laps)"));
  for (std::size_t j = 0; j < laps.size(); ++j) {
    ImGui::PushID(static_cast<int>(j));
    // The item holds the lap's index while the label shows its own number, and the two may differ.
    // A lap from 62.5 to 150.0 is shown with 87.5 s.
    item_row(app, CompareItem{row.file, j},
             fmt::format("Lap {}  ({:.1f} s)", laps[j].number, laps[j].end - laps[j].start),
             requests);
    ImGui::PopID();
  }
  ImGui::PopID();
}

}  // namespace

void compare_panel(App& app) {
  ImGui::Dummy(ImVec2(0, 4));
  if (ImFont* heading = text_font(TextStyle::Heading)) ImGui::PushFont(heading);
  ImGui::TextUnformatted(ui_text(tr("Comparaison", "Comparison")).c_str());
  if (text_font(TextStyle::Heading)) ImGui::PopFont();
  ImGui::PushTextWrapPos(0.0f);
  small_dim_text(
      tr("Cochez des fichiers ou des tours : chacun est tracé dans sa couleur, aligné au départ.",
         "Tick files or laps: each is drawn in its own colour, aligned at start."));
  ImGui::PopTextWrapPos();
  ImGui::Separator();

  CompareRequests requests;
  if (ImGui::BeginChild("##compare_list", ImVec2(0, 0), false,
                        ImGuiWindowFlags_HorizontalScrollbar)) {
    // The current recording is passed in even without a dataset, with an empty label, and its row
    // is then erased. This relies on collect_compare_sources putting it first.
    std::vector<CompareSourceRow> rows = collect_compare_sources(
        CompareSourceRow{std::nullopt, app.dataset ? compare_file_label(app.dataset->source) : "",
                         app.laps.size()},
        app.compare_files);
    if (!app.dataset) rows.erase(rows.begin());
    for (const CompareSourceRow& row : rows) source_section(app, row, requests);
    ImGui::Separator();
    if (ImGui::Button(ui_text(tr("＋ Ajouter un fichier…", "＋ Add a file…")).c_str()))
      requests.add_file = true;
    // The button is drawn only while something is compared, since the test on its left
    // short-circuits.
    if (!app.compare_selections.empty() && ImGui::Button(tr("Tout décocher", "Untick all")))
      requests.untick_all = true;
  }
  ImGui::EndChild();
  // Called on each frame, also with no requests, and after EndChild, when no row is using the
  // lists any more.
  apply_compare_requests(app, requests);
}

}  // namespace tv

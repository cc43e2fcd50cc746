// The menu bar row: the five menus, the touch toggle, the Raw/Compare selector and the lap bar.
#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/laps.h"
#include "base/lang.h"
#include "platform/fonts.h"
#include "ui/menus.h"

namespace tv {

// Gives the text for marker values 0 to 3 and null for larger ones, which the label and the menu
// treat as no marker.
const char* lap_marker_text(std::uint8_t marker) {
  static constexpr const char* kText[] = {"IN", "OUT", "LAP", "BEST"};
  return marker < 4 ? kText[marker] : nullptr;
}

// Lap 3 with marker 3 reads "3·BEST"; without a marker, or with a value that has no text, it reads
// "3".
std::string lap_button_label(std::uint32_t number, std::optional<std::uint8_t> marker) {
  const char* text = marker ? lap_marker_text(*marker) : nullptr;
  return text ? fmt::format("{}·{}", number, text) : fmt::format("{}", number);
}

// Writes `change` on a click and leaves it untouched otherwise, so one optional can serve the
// whole row of laps. The entry that removes a marker appears if the lap has one.
void lap_marker_menu(std::uint8_t current, std::size_t lap, std::optional<LapMarkerChange>& change) {
  ImGui::TextDisabled("%s", tr("Marqueur", "Marker"));
  for (std::uint8_t m = 0; m < 4; ++m)
    if (ImGui::Selectable(lap_marker_text(m), current == m)) change = LapMarkerChange{lap, m};
  if (lap_marker_text(current) && ImGui::Selectable(tr("Aucun", "None")))
    change = LapMarkerChange{lap, kNoLapMarker};
}

// Applies what lap_bar collected during the frame. A marker change alone returns early, so it
// moves neither the selection nor the zoom.
void apply_lap_bar(App& app, std::optional<LapMarkerChange> marker, LapBarClick click) {
  if (marker && marker->lap < app.lap_markers.size()) app.lap_markers[marker->lap] = marker->marker;
  if (!click.all && !click.lap) return;
  // Showing everything takes precedence over a lap click in the same frame.
  if (click.all) {
    app.selected_laps.clear();
  } else {
    // A click toggles the lap, and a new one goes to the end, so the list keeps click order: from
    // {0, 2}, clicking 1 gives {0, 2, 1}, and clicking 2 then gives {0, 1}.
    auto it = std::find(app.selected_laps.begin(), app.selected_laps.end(), *click.lap);
    if (it != app.selected_laps.end())
      app.selected_laps.erase(it);
    else
      app.selected_laps.push_back(*click.lap);
  }
  // Must run before the zoom below, which reads the selection and its length.
  refresh_lap_selection(app);
  if (app.lap_selection) {
    // The joined view of the selected laps starts at zero, whatever their times in the recording.
    zoom_time_windows_to(app, 0.0, app.lap_selection_length);
  } else if (app.dataset && !app.dataset->time.empty() && app.dataset->time.back() > app.dataset->time.front()) {
    // Without a selection the windows return to the whole file. The condition above leaves the
    // zoom alone for an empty recording or one whose time does not advance.
    zoom_time_windows_to(app, app.dataset->time.front(), app.dataset->time.back());
  }
}

namespace {

// Clicks are gathered while the strip is drawn and applied after it closes, so the selection and
// the markers do not change under the loop.
void lap_bar(App& app) {
  ImGui::TextUnformatted(tr("Tours :", "Laps:"));
  std::optional<LapMarkerChange> marker;
  LapBarClick click;
  const float height = ImGui::GetFrameHeight();
  // Kept at one pixel or more, since BeginChild gives zero and negative widths a special meaning.
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 4.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // The two scrollbar flags work together: one enables horizontal scrolling, the other hides the
  // bar, which would take up the single row.
  if (ImGui::BeginChild("##lap_strip", ImVec2(width, height), false,
                        ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground)) {
    for (std::size_t i = 0; i < app.laps.size(); ++i) {
      // The per-lap ID also separates the "##marker" popups, which share one name.
      ImGui::PushID(static_cast<int>(i));
      if (i) ImGui::SameLine();
      const std::optional<std::uint8_t> m =
          i < app.lap_markers.size() ? std::optional<std::uint8_t>(app.lap_markers[i]) : std::nullopt;
      const bool selected =
          std::find(app.selected_laps.begin(), app.selected_laps.end(), i) != app.selected_laps.end();
      const std::string label = lap_button_label(static_cast<std::uint32_t>(app.laps[i].number), m);
      if (selectable_button(label.c_str(), selected)) click.lap = i;
      if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("##marker");
      // The marker menu opens under the row, below the button, never over the menu bar.
      if (ImGui::IsPopupOpen("##marker"))
        ImGui::SetNextWindowPos(
            ImVec2(ImGui::GetItemRectMin().x, ImGui::GetCurrentWindow()->RootWindow->Rect().Max.y),
            ImGuiCond_Appearing);
      if (ImGui::BeginPopup("##marker")) {
        lap_marker_menu(m.value_or(kNoLapMarker), i, marker);
        if (marker) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
      }
      ImGui::PopID();
    }
    if (!app.selected_laps.empty()) {
      ImGui::SameLine();
      if (ImGui::Button(tr("Tout", "All"))) click.all = true;
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Afficher tout le fichier (désélectionner)", "Show the whole file (deselect)"));
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  apply_lap_bar(app, marker, click);
}

}  // namespace

// Without data the row ends after the touch toggle; the mode selector and the laps need a dataset.
void menu_bar(App& app, bool has_data, bool has_gps) {
  if (ImGui::BeginMenu(tr("Fichier", "File"))) {
    file_menu(app, has_data);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(tr("Vue", "View"))) {
    view_menu(app, has_data);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(tr("Outils", "Tools"))) {
    tools_menu(app, has_data, has_gps);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(tr("Disposition", "Layout"))) {
    layout_menu(app, has_data);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(tr("Aide", "Help"))) {
    help_menu(app);
    ImGui::EndMenu();
  }
  ImGui::Separator();
  if (selectable_button("👆", app.touch_mode,
                        tr("Mode tactile : UI agrandie, tap = curseur, pincer = zoom, ⚙ au lieu du clic droit",
                           "Touch mode: larger UI, tap = cursor, pinch = zoom, ⚙ instead of right-click")))
    app.touch_mode = !app.touch_mode;
  if (!has_data) return;
  ImGui::Separator();
  if (selectable_button(tr("Brut", "Raw"), !app.compare_mode,
                        tr("Mode 1 : données brutes du fichier courant", "Mode 1: raw data of the current file"))) {
    app.compare_mode = false;
    // Both mode buttons rebuild the lap selection after setting the mode, so the refresh sees the
    // new value.
    refresh_lap_selection(app);
  }
  if (selectable_button(tr("⚖ Comparaison", "⚖ Compare"), app.compare_mode,
                        tr("Mode 2 : comparer des tours/fichiers, chacun dans sa couleur",
                           "Mode 2: compare laps/files, each in its own colour"))) {
    app.compare_mode = true;
    refresh_lap_selection(app);
  }
  // Tested after the mode buttons, so switching to comparison hides the lap bar in the same frame.
  if (app.laps.empty() || app.compare_mode) return;
  ImGui::Separator();
  lap_bar(app);
}

void show_menu_bar_panel(App& app) {
  const bool has_data = app.dataset.has_value();
  // The short circuit protects the dereference when no file is open. The presence of gps_lat alone
  // decides whether the recording counts as having GPS.
  const bool has_gps = has_data && find_channel(*app.dataset, "gps_lat").has_value();
  if (ImGui::BeginMainMenuBar()) {
    menu_bar(app, has_data, has_gps);
    ImGui::EndMainMenuBar();
  }
}

}  // namespace tv

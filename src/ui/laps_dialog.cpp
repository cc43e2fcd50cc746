// The laps dialog: manual cuts, trigger, GPS gate, minimum lap time and the lap list.
#include "ui/laps_dialog.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/laps.h"
#include "app/requests.h"
#include "base/lang.h"
#include "editors/channel_picker.h"
#include "editors/small_editors.h"
#include "platform/fonts.h"
#include "platform/placement.h"
#include "platform/plot_theme.h"
#include "platform/theme.h"
#include "ui/menus.h"

namespace tv {

namespace {

std::string txt(const char* fr, const char* en) { return ui_text(tr(fr, en)); }

// Applies to the widget submitted just before the call, so it must directly follow that widget.
// The text passes through "%s", so a percent sign in a translation is not read as a format.
void hover(const char* fr, const char* en) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", txt(fr, en).c_str());
}

void small_text(const std::string& s) {
  // The font may be null; the push and the pop test the same pointer so that the font stack stays
  // balanced.
  ImFont* small = text_font(TextStyle::Small);
  if (small) ImGui::PushFont(small);
  ImGui::TextUnformatted(s.c_str());
  if (small) ImGui::PopFont();
}

void section_title(const char* fr, const char* en) {
  ImFont* heading = text_font(TextStyle::Heading);
  if (heading) ImGui::PushFont(heading);
  ImGui::TextUnformatted(txt(fr, en).c_str());
  if (heading) ImGui::PopFont();
}

// Numbers are one-based and follow the list position, so removing a lap leaves no gap: index 0 is
// lap 1.
void renumber(std::vector<Lap>& laps) {
  for (std::size_t k = 0; k < laps.size(); ++k) laps[k].number = k + 1;
}

// Lap `i` left the list: its marker goes, selected indices above it move down.
void drop_lap_index(App& app, std::size_t i) {
  // The marker list may be shorter than the lap list; a lap past its end has no marker to remove.
  if (i < app.lap_markers.size())
    app.lap_markers.erase(app.lap_markers.begin() + static_cast<std::ptrdiff_t>(i));
  // The index itself must go before the others shift. With i = 3, a selection of {1, 3, 4} becomes
  // {1, 4} and then {1, 3}; shifting first would turn 4 into 3 and the erase would take it too.
  std::erase(app.selected_laps, i);
  for (std::size_t& s : app.selected_laps)
    if (s > i) --s;
  // Callers have already removed the lap from app.laps, so this numbers the laps that remain. The
  // selection is refreshed last, once markers and indices agree with the new list.
  renumber(app.laps);
  app.laps_erased = true;
  refresh_lap_selection(app);
}

// Edits app.lap_config.manual in place and sets `changed` on a cut added, removed or cleared; it
// leaves the flag alone otherwise, so earlier changes in the frame are kept.
void manual_cuts(App& app, bool& changed) {
  section_title("Coupes manuelles", "Manual cuts");
  char cursor_text[64];
  std::snprintf(cursor_text, sizeof cursor_text, " (t = %.3f s)", app.cursor);
  // The label shows the moving cursor time, so the part after ### gives the button a fixed ID.
  // Without it the ID would change with the text, and a press could lose its release.
  const std::string cut_label =
      ui_text(std::string("➕  ") + tr("Couper au curseur", "Cut at cursor") + cursor_text) +
      "###cut_at_cursor";
  std::vector<double>& manual = app.lap_config.manual;
  if (ImGui::Button(cut_label.c_str())) {
    manual.push_back(map_selection_time(app, app.cursor));
    // Sorting keeps the cut buttons below in time order. A repeated time stays as a second entry.
    std::sort(manual.begin(), manual.end());
    changed = true;
  }
  if (!manual.empty()) {
    ImGui::SameLine();
    if (ImGui::Button(txt("Tout effacer", "Clear all").c_str())) {
      manual.clear();
      changed = true;
    }
  }
  // The removal waits until the loop ends, because erasing inside it would shift the cuts that are
  // still to be drawn.
  std::optional<std::size_t> remove_cut_request;
  // GetWindowContentRegionMax is relative to the window, while item rectangles are in screen
  // coordinates, hence the added window position.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  for (std::size_t k = 0; k < manual.size(); ++k) {
    char label[64];
    // The index after ## keeps the IDs distinct even when two cuts print the same time.
    std::snprintf(label, sizeof label, "%.2f s ×##cut%zu", manual[k], k);
    const float w =
        ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
    if (k > 0) {
      // The button stays on the current line if its right edge would still fit. With the previous
      // button ending at 300, a spacing of 8 and a width of 70, it would reach 378: it fits before
      // an edge at 400 but wraps before one at 370.
      const float next = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + w;
      if (next < right) ImGui::SameLine();
    }
    if (ImGui::Button(ui_text(label).c_str())) remove_cut_request = k;
    hover("Supprimer cette coupe", "Remove this cut");
  }
  if (remove_cut_request && *remove_cut_request < manual.size()) {
    manual.erase(manual.begin() + static_cast<std::ptrdiff_t>(*remove_cut_request));
    changed = true;
  }
}

void trigger_rows(App& app, const Dataset& ds, bool& changed) {
  std::optional<TriggerConfig>& trigger = app.lap_config.trigger;
  // The checkbox mirrors whether a trigger exists. Switching it on builds one from defaults, with
  // an empty channel name if the dataset has no channels; switching it off discards the settings,
  // so they do not come back later.
  bool on = trigger.has_value();
  if (ImGui::Checkbox(txt("Trigger : couper au franchissement d'un seuil",
                          "Trigger: cut when a channel crosses a threshold")
                          .c_str(),
                      &on)) {
    if (on)
      trigger = TriggerConfig{ds.channels.empty() ? std::string() : ds.channels.front().name, 1.0,
                              Edge::Rising};
    else
      trigger.reset();
    changed = true;
  }
  // The checkbox may have just reset the trigger, so this test must come before the dereferences
  // below.
  if (!trigger) return;
  const std::string pick =
      txt("canal", "channel") + " : " + trigger->channel + "###trigger_channel";
  if (ImGui::Button(pick.c_str())) ImGui::OpenPopup("trigger_picker");
  if (ImGui::BeginPopup("trigger_picker")) {
    trigger_channel_picker(ds, trigger->channel, changed);
    ImGui::EndPopup();
  }
  ImGui::SameLine();
  ImGui::TextUnformatted(txt("seuil", "threshold").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(100.0f);
  // The |= keeps a change already recorded above, and the field is still drawn in that case.
  changed |= drag_double("##threshold", trigger->threshold, 0.1);

  struct EdgeChoice {
    const char *fr, *en;
    Edge edge;
  };
  static constexpr EdgeChoice kEdges[] = {{"Front montant", "Rising edge", Edge::Rising},
                                          {"Front descendant", "Falling edge", Edge::Falling},
                                          {"Les deux", "Both", Edge::Both}};
  for (std::size_t k = 0; k < std::size(kEdges); ++k) {
    if (k > 0) ImGui::SameLine();
    // The three buttons act as a radio group. Clicking the edge already in use also reports a
    // change.
    if (selectable_button(txt(kEdges[k].fr, kEdges[k].en).c_str(),
                          trigger->edge == kEdges[k].edge)) {
      trigger->edge = kEdges[k].edge;
      changed = true;
    }
  }
}

void gate_rows(App& app, const Dataset& ds, bool& changed) {
  section_title("Porte GPS", "GPS gate");
  // While the map waits for the gate clicks, the button is drawn disabled under the same
  // ###draw_gate ID, so drawing cannot be started again from here.
  const bool drawing = app.map && app.map->picking_gate;
  if (drawing) {
    ImGui::BeginDisabled();
    ImGui::Button(
        txt("✏  Tracé en cours… (2 clics sur la carte)", "✏  Drawing… (2 clicks on the map)")
            .append("###draw_gate")
            .c_str());
    ImGui::EndDisabled();
  } else if (ImGui::Button(txt("✏  Tracer la porte sur la carte", "✏  Draw the gate on the map")
                               .append("###draw_gate")
                               .c_str())) {
    // A map is created if there is none, taking the next window ID; an existing map is reused with
    // its position untouched.
    if (!app.map) {
      app.map = new_default_map_view(ds, app.next_window_id);
      ++app.next_window_id;
      // The map opens beside this dialog, so that the drawing state and the laps stay in view.
      if (app.central_rect) {
        const auto& c = *app.central_rect;  // min and max corners
        const ImRect r = place_beside(ImGui::GetCurrentWindow()->Rect(), ImVec2(520, 420),
                                      ImRect(c[0], c[1], c[2], c[3]), open_window_rects());
        app.map->window_pos = {r.Min.x, r.Min.y};
        app.map->window_size = {r.GetWidth(), r.GetHeight()};
        app.map->geometry_request = true;
      }
    }
    app.map->picking_gate = true;
  }
  // Covers whichever of the two buttons was drawn; the flag is needed because a disabled item does
  // not otherwise count as hovered.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", txt("Deux clics sur la carte GPS définissent le segment ; chaque\n"
                                "franchissement par la trace coupe un lap.",
                                "Two clicks on the GPS map define the segment; every crossing\n"
                                "of the track cuts a lap.")
                                .c_str());
  if (app.lap_config.gate) {
    ImGui::SameLine();
    if (ImGui::Button(txt("×  Supprimer la porte", "×  Remove the gate").c_str())) {
      app.lap_config.gate.reset();
      changed = true;
    }
  }
  // Tested again because the remove button may have cleared the gate earlier in this frame.
  if (const auto& g = app.lap_config.gate) {
    char ends[160];
    std::snprintf(ends, sizeof ends, "(%.6f, %.6f) — (%.6f, %.6f)", g->a[0], g->a[1], g->b[0],
                  g->b[1]);
    ImGui::TextUnformatted(ends);
  }
}

std::string lap_row_text(const Lap& lap) {
  char row[128];
  // The times are padded to eight characters so that rows line up: lap 2 from 61.5 to 125.25 shows
  // 61.500, 125.250 and a duration of 63.750s. The cast makes the number match %llu on platforms
  // with other integer widths.
  std::snprintf(row, sizeof row, "Lap %llu  %8.3f→%8.3f (%.3fs)",
                static_cast<unsigned long long>(lap.number), lap.start, lap.end,
                lap.end - lap.start);
  return ui_text(row);
}

// Returns the index of the shortest lap, or nothing with fewer than two laps, where there is
// nothing to compare. The strict comparison lets the earliest win a tie: durations 62.1, 60.4 and
// 60.4 give index 1.
std::optional<std::size_t> fastest_lap(const std::vector<Lap>& laps) {
  if (laps.size() < 2) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t k = 1; k < laps.size(); ++k)
    if (laps[k].end - laps[k].start < laps[best].end - laps[best].start) best = k;
  return best;
}

// Room that laps_dialog leaves beside the row text. It must count the same buttons as
// lap_row_buttons, including the missing merge button on the last row, or the text area and the
// buttons would overlap.
float lap_buttons_width(std::size_t i, std::size_t n) {
  const ImGuiStyle& st = ImGui::GetStyle();
  auto w = [&](const char* s) {
    return ImGui::CalcTextSize(ui_text(s).c_str(), nullptr, true).x + 2.0f * st.FramePadding.x;
  };
  float total = w("🗑") + st.ItemSpacing.x;
  if (i + 1 < n) total += w("⤵") + st.ItemSpacing.x;
  return total;
}

}  // namespace

LapRowRequest lap_row_buttons(std::size_t i, std::size_t n) {
  LapRowRequest r;
  const ImGuiStyle& st = ImGui::GetStyle();
  const std::string erase = ui_text("🗑") + "##erase";
  const std::string merge = ui_text("⤵") + "##merge";
  // x is the left edge of the next button and moves left by each width. With a right edge at 400
  // and buttons 24 wide with a spacing of 8, erase lands at 376 and merge at 344. The IDs repeat
  // from row to row, so the caller must push a per-row ID.
  float x = ImGui::GetWindowContentRegionMax().x;
  x -= ImGui::CalcTextSize(erase.c_str(), nullptr, true).x + 2.0f * st.FramePadding.x;
  ImGui::SameLine(x);
  if (ImGui::SmallButton(erase.c_str())) r.erase = true;
  hover("Effacer ce tour", "Erase this lap");
  if (i + 1 < n) {
    x -= ImGui::CalcTextSize(merge.c_str(), nullptr, true).x + 2.0f * st.FramePadding.x +
         st.ItemSpacing.x;
    ImGui::SameLine(x);
    if (ImGui::SmallButton(merge.c_str()) && !r.erase) r.merge = true;
    hover("Fusionner avec le suivant", "Merge with the next");
  }
  return r;
}

std::optional<std::pair<double, double>> lap_zoom_range(const App& app, const Lap& lap) {
  if (!app.lap_selection || !app.lap_time_map) return std::pair{lap.start, lap.end};
  std::optional<double> from, to;
  // Each kept interval places a stretch of the recording at `offset` in the joined view. With 10
  // to 20 kept at offset 0 and 40 to 50 at offset 10, a lap from 42 to 50 maps to 12 to 20.
  for (const KeptInterval& k : *app.lap_time_map) {
    const double a = std::max(lap.start, k.start), b = std::min(lap.end, k.end);
    // Skips intervals that miss the lap or merely touch its edge, since they would give a
    // zero-length piece.
    if (!(a < b)) continue;
    // The start is fixed by the first overlap while the end follows each later one, so a lap
    // spread over several intervals gets a single range from its first piece to its last.
    if (!from) from = k.offset + (a - k.start);
    to = k.offset + (b - k.start);
  }
  if (!from) return std::nullopt;
  return std::pair{*from, *to};
}

void merge_lap_with_next(App& app, std::size_t i) {
  if (i + 1 >= app.laps.size()) return;
  // The lap keeps its own start and marker and takes over the end of the next one, whose entry and
  // marker are then dropped. The end must be copied before the erase destroys it.
  app.laps[i].end = app.laps[i + 1].end;
  app.laps.erase(app.laps.begin() + static_cast<std::ptrdiff_t>(i + 1));
  drop_lap_index(app, i + 1);
}

void erase_lap(App& app, std::size_t i) {
  if (i >= app.laps.size()) return;
  // The lap must leave the list before drop_lap_index runs, because that call renumbers whatever
  // is left.
  app.laps.erase(app.laps.begin() + static_cast<std::ptrdiff_t>(i));
  drop_lap_index(app, i);
}

// The sections edit app.lap_config in place and report through laps_changed. Erase and merge work
// on app.laps directly and leave that flag alone, so the caller can tell a new split from a list
// edit.
LapsDialogResult laps_dialog(App& app) {
  LapsDialogResult r;
  if (!app.dataset) {
    ImGui::TextUnformatted(txt("Ouvrez d'abord un fichier.", "Open a file first.").c_str());
    return r;
  }
  const Dataset& ds = *app.dataset;
  manual_cuts(app, r.laps_changed);
  ImGui::Separator();
  trigger_rows(app, ds, r.laps_changed);
  ImGui::Separator();
  gate_rows(app, ds, r.laps_changed);
  ImGui::Separator();

  ImGui::TextUnformatted(txt("Durée minimale d'un lap", "Minimum lap time").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120.0f);
  r.laps_changed |= drag_double("##min_lap", app.lap_config.min_lap_s, 0.5, 0.5, 3600.0, "", " s");
  ImGui::Separator();

  const ThemeColors& colours = theme_colors();
  ImGui::Text("Laps : %zu", app.laps.size());
  // Set by drop_lap_index after an erase or a merge. Reset asks for a new split through
  // laps_changed, with the configuration unchanged.
  if (app.laps_erased) {
    ImGui::SameLine();
    ImGui::TextColored(im_vec4(colours.accent), "%s", txt("(édité)", "(edited)").c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton(txt("↺ Réinitialiser", "↺ Reset").append("###reset_laps").c_str()))
      r.laps_changed = true;
    hover("Recalculer les tours depuis la découpe", "Recompute laps from the split");
  }
  ImGui::PushTextWrapPos(0.0f);
  small_text(
      txt("Effacer exclut le tour du .brx (données retirées) ; fusionner le combine avec le "
          "suivant.",
          "Erase excludes the lap from the .brx (data removed); merge combines it with the "
          "next."));
  ImGui::PopTextWrapPos();
  if (app.laps.empty()) {
    ImGui::TextUnformatted(
        txt("Aucune coupe : ajoutez une coupe manuelle, un trigger ou une porte GPS.",
            "No cut: add a manual cut, a trigger, or a GPS gate.")
            .c_str());
    return r;
  }

  const std::size_t n = app.laps.size();
  const float row_h = ImGui::GetTextLineHeightWithSpacing();
  // The list grows with its rows up to 200 pixels and then scrolls. With rows of 20 and a padding
  // of 8, five laps take 116, while twelve would need 256 and get 200.
  const float height =
      std::min(200.0f, row_h * static_cast<float>(n) + 2.0f * ImGui::GetStyle().WindowPadding.y);
  std::optional<std::size_t> erase_request, merge_request;
  if (ImGui::BeginChild("lap_list", ImVec2(0.0f, height), false)) {
    const std::optional<std::size_t> fastest = fastest_lap(app.laps);
    for (std::size_t i = 0; i < n; ++i) {
      const Lap& lap = app.laps[i];
      ImGui::PushID(static_cast<int>(i));
      // An empty `fastest` equals no index, so a single lap is drawn muted.
      ImGui::PushStyleColor(ImGuiCol_Text, im_vec4(fastest == i ? colours.accent : colours.muted));
      // At least one pixel, because Selectable reads a width of zero as a request to fill the
      // available space.
      const float w = std::max(1.0f, ImGui::GetContentRegionAvail().x - lap_buttons_width(i, n));
      const bool clicked = ImGui::Selectable(lap_row_text(lap).c_str(), false, 0, ImVec2(w, 0.0f));
      ImGui::PopStyleColor();
      hover("Clic : zoomer les fenêtres temps sur ce lap",
            "Click: zoom the time windows to this lap");
      if (clicked) r.zoom_to = lap_zoom_range(app, lap);
      const LapRowRequest req = lap_row_buttons(i, n);
      // The first request of the frame wins, so at most one of the two is set after the loop.
      if (req.erase && !erase_request && !merge_request) erase_request = i;
      if (req.merge && !erase_request && !merge_request) merge_request = i;
      ImGui::PopID();
    }
  }
  // EndChild is required even when BeginChild returns false.
  ImGui::EndChild();
  // Edits wait until the rows are drawn: changing app.laps inside the loop would invalidate `lap`
  // and the count n.
  if (merge_request) merge_lap_with_next(app, *merge_request);
  if (erase_request) erase_lap(app, *erase_request);
  return r;
}

}  // namespace tv

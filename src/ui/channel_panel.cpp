/*
 * Draws the left side panel and carries out what its rows ask for. show_channel_panel places the
 * window and calls channel_panel, which draws the toolbar, filters the channel names and hands the
 * resulting indices to channel_rows. The rows only report requests; they are applied once the list
 * is closed. After channel edits, either the lap selection or the curves on the changed channels
 * are refreshed.
 */
#include "ui/channel_panel.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/laps.h"
#include "base/lang.h"
#include "base/utf.h"
#include "compute/vchan.h"
#include "editors/channel_picker.h"
#include "editors/small_editors.h"
#include "platform/fonts.h"

namespace tv {

// A curve is refreshed only when its channel_index is in the set: with changed = {2, 5}, a curve
// on channel 3 keeps its values.
void refresh_changed_curves(const std::set<std::size_t>& changed, const Dataset& ds,
                            std::vector<PlotWindow>& windows, std::vector<Tab>& tabs) {
  auto refresh = [&](std::vector<PlotWindow>& list) {
    for (PlotWindow& w : list) {
      for (PlotCurve& c : w.curves)
        if (changed.count(c.channel_index)) refresh_curve_values(c, ds);
      for (PlotCurve& c : w.xy_x_curves)
        if (changed.count(c.channel_index)) refresh_curve_values(c, ds);
    }
  };
  refresh(windows);
  for (Tab& t : tabs) refresh(t.windows);
}

namespace {

// The hint under the heading, wrapped to the panel's width so that it is read whole.
void panel_hint(const char* text) {
  ImFont* small = text_font(TextStyle::Small);
  if (small) ImGui::PushFont(small);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(ui_text(text).c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  if (small) ImGui::PopFont();
}

}  // namespace

void channel_panel(App& app) {
  ImGui::Dummy(ImVec2(0, 4));
  if (ImFont* heading = text_font(TextStyle::Heading)) ImGui::PushFont(heading);
  ImGui::TextUnformatted(ui_text(tr("Canaux", "Channels")).c_str());
  // This pop must match the conditional push above, so both calls of text_font have to agree on
  // whether a heading font exists.
  if (text_font(TextStyle::Heading)) ImGui::PopFont();
  panel_hint(tr("Double-clic : ouvrir · Glisser sur une fenêtre : ajouter",
                "Double-click: open · Drag onto a window: add"));
  // The search text lasts for the run and is not saved.
  std::string& search = context_text(ImHashStr("channel_panel_search"));
  // Drawn before the filtering below, so that a typed letter or a toggled order takes effect on
  // the list in the same frame.
  if (app.dataset) channel_panel_toolbar(app.channel_sort_az, search);
  ImGui::Separator();
  if (!app.dataset) {
    dim_text(tr("Ouvrez un fichier pour lister les canaux.", "Open a file to list the channels."));
    return;
  }

  // Names are in channel order, one per channel, so the positions that come back from the filter
  // are also indices into the dataset's channels.
  std::vector<std::string> names;
  names.reserve(app.dataset->channels.size());
  for (const Channel& c : app.dataset->channels) names.push_back(c.name);
  const std::vector<std::size_t> indices =
      filter_channel_indices(names, search, app.channel_sort_az);
  ChannelRowResults results;
  if (indices.empty()) {
    ImGui::Dummy(ImVec2(0, 4));
    dim_text(tr("Aucun canal ne correspond.", "No channel matches."));
  } else {
    if (ImGui::BeginChild("##channel_list", ImVec2(0, 0), false))
      results = channel_rows(indices, *app.dataset, app.glossary, ImGui::GetColorU32(ImGuiCol_Text),
                             app.touch_mode);
    // ImGui requires EndChild even when BeginChild returned false; in that case results stays
    // empty and nothing below runs.
    ImGui::EndChild();
  }

  // The requests of the rows, after the list.
  if (results.edit_formula)
    copy_virtual_channel_for_edit(app.vchan_editor, *app.dataset, *results.edit_formula);
  // Takes the current next_window_id and then advances it, so two windows opened in a row get
  // different ids.
  if (results.open && *results.open < app.dataset->channels.size()) {
    app.windows.push_back(channel_time_window(*app.source(), *results.open, app.next_window_id));
    ++app.next_window_id;
  }
  if (!results.edits.empty()) {
    // Applying edits writes to the channels that the rows were reading, which is why it waits for
    // the end of the list. The returned set also holds the recomputed formula channels, so their
    // curves are refreshed as well.
    const std::set<std::size_t> changed = apply_channel_edits(*app.dataset, results.edits);
    if (app.lap_selection)
      refresh_lap_selection(app);  // the view is rebuilt from the edited recording
    else
      refresh_changed_curves(changed, *app.dataset, app.windows, app.tabs);
  }
}

float show_channel_panel(App& app, const ImVec2& top_left, float height) {
  ImGui::SetNextWindowPos(top_left);
  ImGui::SetNextWindowSize(ImVec2(200, height), ImGuiCond_FirstUseEver);
  // Minimum and maximum height are equal, which leaves only the width to the user. The 200 set
  // above counts on first use only; position and height are imposed on each frame.
  ImGui::SetNextWindowSizeConstraints(ImVec2(96, height), ImVec2(FLT_MAX, height));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus;
  float width = 200;
  if (ImGui::Begin("##channel_panel", nullptr, flags)) channel_panel(app);
  // Read between Begin and End, while the panel is the current window, so that the caller gets the
  // width after a resize by the user. End is called whatever Begin returned.
  width = ImGui::GetWindowWidth();
  ImGui::End();
  return width;
}

}  // namespace tv

/*
 * Draws the context menu of one channel row and turns the user's picks into requests. The dataset
 * is read only here: edits are appended to the list and a formula request stores the row's index,
 * both left to the caller to carry out.
 */
#include "ui/channel_menu.h"

#include <imgui.h>

#include "base/lang.h"
#include "editors/curve_menu_entries.h"
#include "platform/fonts.h"

namespace tv {

void channel_row_menu(const Channel& channel, const Dataset& ds, std::size_t index,
                      std::vector<ChannelEdit>& edits, std::optional<std::size_t>& edit_request) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(ui_text(channel.name).c_str());
  ImGui::PopStyleColor();
  ImGui::Separator();
  // Each edit fills one of the two optional fields and leaves the other absent, so a filter change
  // cannot overwrite the calibration, nor the reverse.
  if (auto f = channel_filter_entry(ds, index))
    edits.push_back(ChannelEdit{f->first, std::nullopt, f->second});
  if (auto c = linearization_entry(ds, index))
    edits.push_back(ChannelEdit{c->channel_index, c->cal, std::nullopt});
  if (channel.formula) {
    if (ImGui::MenuItem(
            ui_text(tr("🧮  Modifier la formule…", "🧮  Edit formula…")).c_str())) {
      edit_request = index;
      ImGui::CloseCurrentPopup();
    }
  }
}

}  // namespace tv

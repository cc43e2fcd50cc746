/*
 * Draws the menu entries for a channel's calibration and filter, and the choice of an area. The
 * first two build a submenu from the dataset's current state and return a request, leaving the
 * dataset unchanged; curve_area_menu writes the choice straight to its argument.
 */
#include "editors/curve_menu_entries.h"

#include <string>

#include <imgui.h>

#include "base/lang.h"
#include "platform/fonts.h"

namespace tv {

std::optional<CalibrationRequest> linearization_entry(const Dataset& ds, std::size_t channel) {
  std::optional<CalibrationRequest> request;
  const bool known = channel < ds.channels.size();
  // An index past the end is shown as an uncalibrated channel. w is rebuilt at each call, so an
  // edit lives on only through the returned request.
  CalibrationWorking w = calibration_working(known ? ds.channels[channel].cal : std::nullopt);
  const char* label =
      w.present ? tr("Linéarisation ✓", "Linearization ✓") : tr("Linéarisation…", "Linearization…");
  // The identity stays the same whichever label is shown, so an open submenu stays open.
  if (ImGui::BeginMenu((ui_text(label) + "###linearization").c_str())) {
    calibration_menu(w.slope, w.offset, w.unit, request, channel, w.present);
    ImGui::EndMenu();
  }
  return request;
}

std::optional<ChannelFilterRequest> channel_filter_entry(const Dataset& ds, std::size_t channel) {
  std::optional<ChannelFilterRequest> request;
  const Filter current =
      channel < ds.channels.size() ? ds.channels[channel].filter : Filter::none();
  const char* label = current.is_none() ? tr("Filtre du canal…", "Channel filter…")
                                        : tr("Filtre du canal ✓", "Channel filter ✓");
  if (ImGui::BeginMenu((ui_text(label) + "###channel_filter").c_str())) {
    channel_filter_menu(current, channel, request);
    ImGui::EndMenu();
  }
  return request;
}

void curve_area_menu(std::uint64_t area_count, std::uint64_t& area) {
  for (std::uint64_t k = 0; k < area_count; ++k) {
    // Shown from 1, stored from 0: k = 0 gives "Area 1##area0", of which ImGui hides the part from
    // "##" on.
    const std::string label = trf("Zone {}##area{}", "Area {}##area{}", k + 1, k);
    if (ImGui::Selectable(ui_text(label).c_str(), area == k)) area = k;  // closes the menu
  }
}

}  // namespace tv

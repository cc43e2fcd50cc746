// Stand-ins for the GPS map window until the map module lands: the map shows its channels and
// a note in place of the tiles. Delete this file then.
#include <fmt/format.h>

#include "base/lang.h"
#include "editors/hints.h"
#include "geo/map_window.h"
#include "instruments/body_dispatch.h"
#include "platform/theme.h"

namespace tv {

void map_view_ui(MapView& map, const Dataset&, double) {
  centered_hint(fmt::format("{} / {}\n{}", map.lat_channel, map.lng_channel,
                            tr("Carte GPS : bientôt disponible.", "GPS map: coming soon.")));
}

std::optional<ImRect> show_map_windows(MapView& map, const Dataset& ds, const ImRect& central,
                                       double& cursor) {
  if (!map.open) return std::nullopt;
  const std::string name = fmt::format("###gps_map_window{}", map.id);
  ImGui::SetNextWindowSize(ImVec2(580, 380), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos(central.Min, ImGuiCond_FirstUseEver);
  std::optional<ImRect> out;
  if (ImGui::Begin(name.c_str(), nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                       ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::TextUnformatted(tr("\xF0\x9F\x97\xBA  Carte GPS", "\xF0\x9F\x97\xBA  GPS map"));
    ImGui::SameLine(ImGui::GetContentRegionMax().x - 22);
    if (close_icon_button("##close")) map.open = false;
    ImGui::Separator();
    map_view_ui(map, ds, cursor);
    out = ImGui::GetCurrentWindow()->Rect();
  }
  ImGui::End();
  return out;
}

}  // namespace tv

// Stand-ins for the GPS map services until the map module lands: the map window shows its
// channels and a note in place of the tiles. Weak, so the real definitions take their place.
#include "app/map_pending.h"

#include <fmt/format.h>

#include "base/lang.h"
#include "editors/hints.h"

namespace tv {

// From the platform theme (its header cannot share a unit with the layout records).
bool close_icon_button(const char* id);

__attribute__((weak)) std::optional<MapView> new_default_map_view(const Dataset& ds,
                                                                   std::uint64_t id) {
  const auto lat = find_channel(ds, "gps_lat");
  const auto lng = find_channel(ds, "gps_lng");
  if (!lat || !lng) return std::nullopt;
  return new_map_view(ds, id, ds.channels[*lat].name, ds.channels[*lng].name);
}

__attribute__((weak)) void map_view_ui(MapView& map, const Dataset&, double) {
  centered_hint(fmt::format("{} / {}\n{}", map.lat_channel, map.lng_channel,
                            tr("Carte GPS : bientôt disponible.", "GPS map: coming soon.")));
}

__attribute__((weak)) std::optional<ImRect> show_map_windows(MapView& map, const Dataset& ds,
                                                             const ImRect& central, double& cursor) {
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

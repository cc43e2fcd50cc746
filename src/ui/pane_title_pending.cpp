// Stand-in for the pane title strip of the tiled layout until the status bar module provides
// it; weak, so the real definition takes its place at link time.
#include <cstdint>
#include <span>
#include <string>

#include <imgui.h>

#include "platform/theme.h"
#include "plot/plot_window.h"

namespace tv {

void window_title_text(const std::string& title);

__attribute__((weak)) void pane_title_strip(std::uint64_t window_id,
                                            std::span<const PlotWindow> windows,
                                            bool& close_request) {
  const float x0 = ImGui::GetCursorPosX();
  const float right = x0 + ImGui::GetContentRegionAvail().x;
  for (const PlotWindow& w : windows)
    if (w.id == window_id) {
      window_title_text(w.title);
      ImGui::SameLine();
      break;
    }
  ImGui::SetCursorPosX(right - std::clamp(ImGui::GetFrameHeight(), 16.0f, 22.0f));
  if (close_icon_button("##pane_close")) close_request = true;
}

}  // namespace tv

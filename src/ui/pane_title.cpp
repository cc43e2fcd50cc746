// The title strip of a window pane in the tiled layout: the window's title at the left, the
// close button at the right end.
#include <algorithm>

#include <imgui.h>

#include "editors/window_title.h"
#include "platform/theme.h"
#include "plot_model/plot_window.h"
#include "ui/status_bar.h"

namespace tv {

void pane_title_strip(std::uint64_t window_id, std::span<const PlotWindow> windows,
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

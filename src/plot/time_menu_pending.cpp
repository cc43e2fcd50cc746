// Minimal bodies of the time window's context menu and Max & Min window until their own
// modules land: the menu offers the zoom commands only, the Max & Min window nothing.
#include <imgui.h>

#include "base/lang.h"
#include "platform/fonts.h"
#include "plot/min_max_window.h"
#include "plot/time_window_menu.h"
#include "plot/zoom_menu.h"

namespace tv {

void time_window_menu_ui(PlotWindow& w, double& cursor, XRange shown, XRange domain, const Dataset&) {
  if (ImGui::BeginMenu("Zoom")) {
    time_zoom_menu(w, shown, domain.first, domain.second, cursor);
    ImGui::EndMenu();
  }
}

void min_max_window(PlotWindow&, const Dataset&, XRange, double&) {}

}  // namespace tv

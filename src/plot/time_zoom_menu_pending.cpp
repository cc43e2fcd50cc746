// Stand-in for the time window's zoom submenu until the time plot's own lands.
#include <imgui.h>

#include "base/lang.h"
#include "platform/fonts.h"
#include "plot/time_menu_deps.h"

namespace tv {

void time_zoom_menu(PlotWindow&, XRange, double, double, double) {
  ImGui::TextDisabled("%s", ui_text(tr("Cadre : glisser bouton droit (Ctrl = aussi l'axe Y)",
                                       "Box: drag right button (Ctrl = also Y axis)"))
                                .c_str());
}

}  // namespace tv

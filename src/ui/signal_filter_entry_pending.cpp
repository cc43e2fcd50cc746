// Stand-in for the curve's signal-filter entry until the curve-menu entries hold it.
#include <optional>

#include <imgui.h>

#include "platform/fonts.h"
#include "plot/time_menu_deps.h"
#include "ui/filter_menu.h"

namespace tv {

void signal_filter_entry(const Dataset& ds, PlotCurve& curve) {
  std::optional<Filter> pending;
  if (ImGui::BeginMenu(ui_text("\u2699###signal_filter").c_str())) {
    signal_filter_menu(curve.filter, pending);
    ImGui::EndMenu();
  }
  if (pending) {
    curve.filter = *pending;
    refresh_curve_values(curve, ds);
  }
}

}  // namespace tv

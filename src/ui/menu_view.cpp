// View menu with the Instruments submenu.
#include <imgui.h>

#include "app/app.h"
#include "app/window_creators.h"
#include "base/lang.h"
#include "instruments/instrument_kind.h"
#include "platform/fonts.h"
#include "ui/menus.h"

namespace tv {

namespace {

// The GPS map of the active panel on the channels found for gps_lat and gps_lng.
void add_default_map(App& app) {
  if (app.map || !app.dataset) return;
  app.map = new_default_map_view(*app.dataset, app.next_window_id);
  ++app.next_window_id;
}

}  // namespace

void view_menu(App& app, bool has_data) {
  ImGui::Checkbox(ui_text(tr("👆 Mode tactile", "👆 Touch mode")).c_str(), &app.touch_mode);
  ImGui::BeginDisabled(!app.touch_mode);
  // Also a typed value (Ctrl+click) stays inside what the layout keeps.
  ImGui::SliderFloat(tr("taille tactile", "touch size"), &app.touch_zoom, 1.2f, 2.0f, "%.2f",
                     ImGuiSliderFlags_AlwaysClamp);
  ImGui::EndDisabled();
  ImGui::Separator();
  if (menu_entry(tr("🗺  Carte GPS", "🗺  GPS map"), has_data)) add_default_map(app);
  // The kinds of the kinds table, in its order; the Instruments submenu where its first
  // entry falls.
  bool instruments_listed = false;
  for (const InstrumentKind& k : instrument_kinds()) {
    if (k.menu == KindMenu::View) {
      if (menu_entry(k.menu_label.text(), has_data, k.hover.empty() ? nullptr : k.hover.text()))
        add_kind_window(app, k.kind);
    } else if (k.menu == KindMenu::Instruments && !instruments_listed) {
      instruments_listed = true;
      if (ImGui::BeginMenu(ui_text(tr("🎛  Instruments", "🎛  Instruments")).c_str())) {
        instruments_menu(has_data, app);
        ImGui::EndMenu();
      }
    }
  }
  if (menu_entry(tr("📡  Disposition GPS", "📡  GPS layout"), has_data,
                 tr("Crée un panneau avec la carte et les fenêtres des canaux GPS",
                    "Creates a panel with the map and the GPS channel windows")))
    add_gps_layout_tab(app);
  ImGui::Separator();
  if (menu_entry(tr("🎠  Carrousel de fenêtres  (Ctrl+Tab)", "🎠  Window carousel  (Ctrl+Tab)"), has_data,
                 tr("Pile 3D des fenêtres du panneau — parcourir et activer",
                    "3D stack of the panel's windows — browse and activate"))) {
    app.carousel_open = true;
    app.carousel_hold = false;
    app.carousel_index = 0;
    app.carousel_scroll = 0.0f;
  }
  if (menu_entry(tr("🗔  Mosaïque", "🗔  Tile windows"), has_data)) app.tile_frames = 3;
}

void instruments_menu(bool has_data, App& app) {
  for (const InstrumentKind& k : instrument_kinds())
    if (k.menu == KindMenu::Instruments &&
        menu_entry(k.menu_label.text(), has_data, k.hover.empty() ? nullptr : k.hover.text()))
      add_kind_window(app, k.kind);
}

}  // namespace tv

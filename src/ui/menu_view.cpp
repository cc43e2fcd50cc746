// View menu with the Instruments submenu.
#include <imgui.h>

#include "app/app.h"
#include "app/window_creators.h"
#include "base/lang.h"
#include "platform/fonts.h"
#include "ui/menus.h"

namespace tv {

namespace {

// The GPS map of the active panel on the channels found for gps_lat and gps_lng.
void add_default_map(App& app) {
  if (app.map || !app.dataset) return;
  const Dataset& ds = *app.dataset;
  const auto lat = find_channel(ds, "gps_lat");
  const auto lng = find_channel(ds, "gps_lng");
  if (!lat || !lng) return;
  auto map = new_map_view(ds, app.next_window_id, ds.channels[*lat].name, ds.channels[*lng].name);
  if (!map) return;
  app.map = std::move(map);
  ++app.next_window_id;
}

}  // namespace

void view_menu(App& app, bool has_data) {
  ImGui::Checkbox(ui_text(tr("👆 Mode tactile", "👆 Touch mode")).c_str(), &app.touch_mode);
  ImGui::BeginDisabled(!app.touch_mode);
  ImGui::SliderFloat(tr("taille tactile", "touch size"), &app.touch_zoom, 1.2f, 2.0f, "%.2f");
  ImGui::EndDisabled();
  ImGui::Separator();
  if (menu_entry(tr("🗺  Carte GPS", "🗺  GPS map"), has_data)) add_default_map(app);
  if (menu_entry(tr("📈  Fenêtre X/Y…", "📈  X/Y window…"), has_data)) add_xy_window(app);
  if (menu_entry(tr("🧊  Fenêtre XYZ (3D)…", "🧊  XYZ window (3D)…"), has_data,
                 tr("Nuage 3D : X/Y/Z = 3 canaux — pivoter à la souris (WinTAX XYZ)",
                    "3D cloud: X/Y/Z = 3 channels — rotate with the mouse (WinTAX XYZ)")))
    add_xyz_window(app);
  if (menu_entry(tr("🔢  Table numérique…", "🔢  Numeric table…"), has_data)) add_numeric_table_window(app);
  if (menu_entry(tr("📊  Histogramme…", "📊  Histogram…"), has_data)) add_histogram_window(app);
  if (menu_entry(tr("📶  Analyse PSD…", "📶  PSD analysis…"), has_data,
                 tr("Densité spectrale de puissance (Welch) sur toute la série",
                    "Power spectral density (Welch) over the whole series")))
    add_psd_window(app);
  if (menu_entry(tr("🌊  Rainfall (spectrogramme)…", "🌊  Rainfall (spectrogram)…"), has_data,
                 tr("Spectrogramme temps-fréquence (STFT), curseur lié",
                    "Time-frequency spectrogram (STFT), linked cursor")))
    add_rainfall_window(app);
  if (menu_entry(tr("🎯  Diagramme G-G…", "🎯  G-G diagram…"), has_data,
                 tr("Accélération latérale × longitudinale, grille circulaire (WinTAX G-G)",
                    "Lateral × longitudinal acceleration, circular grid (WinTAX G-G)")))
    add_gg_window(app);
  if (ImGui::BeginMenu(ui_text(tr("🎛  Instruments", "🎛  Instruments")).c_str())) {
    instruments_menu(has_data, app);
    ImGui::EndMenu();
  }
  if (menu_entry(tr("🏁  Rapport de laps…", "🏁  Lap report…"), has_data,
                 tr("Durée et min/max/moy par lap et par canal (WinTAX Lap Report)",
                    "Time and min/max/avg per lap and channel (WinTAX Lap Report)")))
    add_instrument_window(app, WindowKind::LapReport, tr("Rapport de laps", "Lap report"));
  if (menu_entry(tr("📉  Tendance par laps…", "📉  Lap trend…"), has_data,
                 tr("Une statistique par lap, tracée lap par lap (WinTAX Trend)",
                    "One statistic per lap, plotted lap by lap (WinTAX Trend)")))
    add_instrument_window(app, WindowKind::Trend, tr("Tendance", "Trend"));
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
  struct Row {
    const char* label_fr;
    const char* label_en;
    const char* title_fr;
    const char* title_en;
    WindowKind kind;
    const char* hover_fr;
    const char* hover_en;
  };
  static constexpr Row kRows[] = {
      {"📊  Bargraph…", "📊  Bargraph…", "Bargraph", "Bargraph", WindowKind::Bars,
       "Une barre par canal, valeur au curseur", "One bar per channel, value at cursor"},
      {"🕐  Jauges…", "🕐  Gauges…", "Jauges", "Gauges", WindowKind::Gauge, "Cadrans à aiguille, valeur au curseur",
       "Needle dials, value at cursor"},
      {"🔢  Affichage de valeurs…", "🔢  Display value…", "Valeurs", "Values", WindowKind::Value,
       "Gros chiffres au curseur (Δ datum, référence)", "Big digits at cursor (datum Δ, reference)"},
  };
  for (const Row& r : kRows)
    if (menu_entry(tr(r.label_fr, r.label_en), has_data, tr(r.hover_fr, r.hover_en)))
      add_instrument_window(app, r.kind, tr(r.title_fr, r.title_en));
}

}  // namespace tv

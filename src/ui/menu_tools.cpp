// Tools menu with the elevation submenus.
#include <imgui.h>

#include "app/app.h"
#include "app/elevation_job.h"
#include "app/laps.h"
#include "base/lang.h"
#include "platform/fonts.h"
#include "ui/menus.h"

namespace tv {

// Most entries only raise an open flag in app; the exceptions are split mode, comparison mode and
// the elevation sources, which act at once. The glossary and the map key do not depend on a
// recording, so they stay enabled without one.
void tools_menu(App& app, bool has_data, bool has_gps) {
  if (menu_entry(tr("🏁  Laps (découpe)…", "🏁  Laps (split)…"), has_data,
                 tr("Découper le fichier : au curseur, sur trigger d'un canal, ou porte GPS",
                    "Split the file: at cursor, on a channel trigger, or GPS gate")))
    app.laps_open = true;
  // Disabled while split mode is running, because choosing it again would clear the marks already
  // placed.
  if (menu_entry(tr("✂  Mode découpe (curseur)", "✂  Split mode (cursor)"), has_data && !app.split_mode,
                 tr("Positionner le curseur, L = marquer une coupe, Entrée = valider, Échap = quitter",
                    "Position the cursor, L = mark a cut, Enter = confirm, Esc = quit"))) {
    app.split_mode = true;
    // A new session starts unconfirmed and without marks, so nothing carries over from the
    // previous one.
    app.split_confirm = false;
    app.split_marks.clear();
  }
  if (menu_entry(tr("⚖  Mode Comparaison", "⚖  Comparison mode"), has_data,
                 tr("Comparer des tours et des fichiers, chacun dans sa couleur (aussi via le sélecteur de mode "
                    "de la barre)",
                    "Compare laps and files, each in its own colour (also via the mode selector in the bar)"))) {
    // The same two steps as the Compare button in the menu bar: the mode is set first, then the
    // lap selection is rebuilt for it.
    app.compare_mode = true;
    refresh_lap_selection(app);
  }
  if (menu_entry(tr("🔗  Alias de canaux…", "🔗  Channel aliases…"), has_data,
                 tr("Canaux équivalents (avec linéarisation) pour gps_lat/gps_lng, acc_y/acc_x…",
                    "Equivalent channels (with linearization) for gps_lat/gps_lng, acc_y/acc_x…")))
    app.aliases_open = true;
  if (menu_entry(tr("📖  Glossaire des canaux…", "📖  Channel glossary…"), true,
                 tr("Descriptions en clair des canaux (infobulles du panneau)",
                    "Plain-language channel descriptions (panel tooltips)")))
    app.glossary_open = true;
  ImGui::Separator();
  if (menu_entry(tr("📡  Recalage GPS (DGNSS)…", "📡  GPS alignment (DGNSS)…"), has_data,
                 tr("Recale la trace GPS sur une station de base des réseaux gratuits (EUREF, NOAA CORS…) : "
                    "canaux gps_rtk_*",
                    "Aligns the GPS track on a base station from free networks (EUREF, NOAA CORS…): gps_rtk_* "
                    "channels")))
    app.rtk_state.open = true;
  // The label is the same in both languages, so it does not go through tr.
  if (menu_entry("Σ  Fusion (Kalman)…", has_data)) app.fusion_open = true;
  if (menu_entry(tr("🧮  Canaux virtuels…", "🧮  Virtual channels…"), has_data,
                 tr("Canaux calculés par une formule (sauvés dans la disposition)",
                    "Channels computed from a formula (saved in the layout)")))
    app.vchan_editor.open = true;
  if (menu_entry(tr("❓  Référence des fonctions…", "❓  Function reference…"), has_data))
    app.function_reference.open = true;
  if (menu_entry(tr("🚗  Vue 3D…", "🚗  3D view…"), has_data)) app.scene_view.open = true;
  if (menu_entry("✨  3D Render…", has_data,
                 tr("Importer un environnement 3D (Gaussian Splatting .ply/.splat, ou maillage .obj texturé), le "
                    "géoréférencer et rejouer l'acquisition dedans",
                    "Import a 3D environment (Gaussian Splatting .ply/.splat, or textured .obj mesh), georeference "
                    "it and replay the acquisition inside")))
    app.render_view.open = true;
  if (menu_entry(tr("🔑  Clé MapTiler…", "🔑  MapTiler key…"), true,
                 tr("Clé API pour le relief Terrain-RGB (~13 m) de la vue 3D",
                    "API key for the 3D view's Terrain-RGB relief (~13 m)")))
    app.key_open = true;
  // While a job exists, a greyed entry takes the place of the submenu, so a second job cannot be
  // started from this menu. Its result is ignored because a disabled entry cannot be clicked.
  if (app.elevation_job)
    menu_entry(tr("⛰  Altitude…  (en cours)", "⛰  Elevation…  (running)"), false);
  else
    elevation_menu(has_gps, app);
}

void elevation_menu(bool has_gps, App& app) {
  // Without GPS the submenu is greyed out and BeginMenu returns false, so EndMenu must stay inside
  // the condition.
  if (ImGui::BeginMenu(ui_text(tr("⛰  Altitude (terrain)", "⛰  Elevation (terrain)")).c_str(), has_gps)) {
    elevation_source_menu(app);
    ImGui::EndMenu();
  }
}

// Choosing a source starts the elevation job immediately. No entry is ticked, since the choice is
// passed straight to the job and not stored here.
void elevation_source_menu(App& app) {
  ImGui::TextDisabled("%s", tr("Source d'élévation (DEM)", "Elevation source (DEM)"));
  struct Entry {
    ElevationSource source;
    const char* fr;
    const char* en;
  };
  // Adding a source takes one row with its enum value and both labels; the loop below draws the
  // rows in table order.
  static constexpr Entry kSources[] = {
      {ElevationSource::OpenMeteo, "Open-Meteo — Copernicus 90 m (mondial, bonne dispo)",
       "Open-Meteo — Copernicus 90 m (global, good uptime)"},
      {ElevationSource::Srtm30m, "OpenTopoData — SRTM 30 m (mondial)", "OpenTopoData — SRTM 30 m (global)"},
      {ElevationSource::EuDem25m, "OpenTopoData — EU-DEM 25 m (Europe)", "OpenTopoData — EU-DEM 25 m (Europe)"},
  };
  for (const Entry& e : kSources)
    if (menu_entry(tr(e.fr, e.en))) start_elevation_job(app, e.source);
}

}  // namespace tv

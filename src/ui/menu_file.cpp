// File menu with the Language and Theme submenus.
#include <imgui.h>

#include "app/app.h"
#include "app/open_file.h"
#include "app/requests.h"
#include "app/save_brx.h"
#include "base/lang.h"
#include "platform/fonts.h"
#include "settings/files.h"
#include "ui/menus.h"

namespace tv {

namespace {

void save_current_prefs(const App& app) {
  // Language 1 is saved as English and other values as French. The theme, the language and the web
  // settings are written together, so app must already hold the new value when this is called.
  save_prefs(Prefs{app.theme, app.lang == 1 ? Lang::En : Lang::Fr, app.web});
}

}  // namespace

// Saving and merging need an open file; opening, the two submenus and quitting stay available
// without one. The merge entry just raises a flag in app.
void file_menu(App& app, bool has_data) {
  if (menu_entry(tr("📂  Ouvrir fichier…", "📂  Open file…"))) open_file_dialog(app);
  if (menu_entry(tr("💾  Sauver fichier BRX…", "💾  Save BRX file…"), has_data,
                 tr("Sauvegarde compacte Brelix : canaux, linéarisations, filtres, tours et alias "
                    "— rechargeable "
                    "telle quelle",
                    "Compact Brelix save: channels, linearizations, filters, laps and aliases — "
                    "reloadable as-is")))
    save_brx_dialog(app);
  if (menu_entry(tr("🔗  Fusionner des fichiers…", "🔗  Merge files…"), has_data,
                 tr("Réunir plusieurs sources (cadences et bases de temps différentes) sur une "
                    "timeline commune, "
                    "puis enregistrer en BRX",
                    "Combine several sources (different rates and time bases) onto a common "
                    "timeline, then save "
                    "as BRX")))
    app.merge_open = true;
  ImGui::Separator();
  if (ImGui::BeginMenu(ui_text(tr("🌐  Langue", "🌐  Language")).c_str())) {
    language_menu(app);
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu(ui_text(tr("🌓  Thème", "🌓  Theme")).c_str())) {
    theme_menu(app);
    ImGui::EndMenu();
  }
  ImGui::Separator();
  if (menu_entry(tr("Quitter", "Quit"))) request_quit();
}

void language_menu(App& app) {
  struct Entry {
    const char* label;
    std::uint8_t lang;
  };
  for (const Entry& e : {Entry{"Français", 0}, Entry{"English", 1}}) {
    // A value other than 1 counts as French, so exactly one entry is ticked even for an unexpected
    // number: 7 ticks Français. This matches how save_current_prefs reads it.
    const bool current = e.lang == 1 ? app.lang == 1 : app.lang != 1;
    if (menu_entry(e.label, true, nullptr, current)) {
      // The language is held both in app.lang and in UI_LANG. The two must change together, and
      // app.lang before the save, which reads it.
      app.lang = e.lang;
      UI_LANG = e.lang;
      save_current_prefs(app);
    }
  }
}

void theme_menu(App& app) {
  struct Entry {
    Theme theme;
    const char* fr;
    const char* en;
  };
  // The table holds both languages and the choice is made as each entry is drawn, so the labels
  // follow a language change.
  static constexpr Entry kThemes[] = {
      {Theme::Dark, "Sombre", "Dark"},
      {Theme::Light, "Clair (fond blanc)", "Light (white background)"},
      {Theme::Oscilloscope, "Oscilloscope", "Oscilloscope"},
      {Theme::Lab, "Laboratoire (papier millimétré)", "Lab (graph paper)"},
      {Theme::Draft, "Brouillon (manuscrit)", "Draft (handwritten)"},
  };
  for (const Entry& e : kThemes) {
    if (menu_entry(tr(e.fr, e.en), true, nullptr, app.theme == e.theme)) {
      // Set before saving, because the preferences are built from app.theme.
      app.theme = e.theme;
      save_current_prefs(app);
    }
  }
}

}  // namespace tv

// Layout and Help menus.
#include <imgui.h>

#include "app/app.h"
#include "app/layout_apply.h"
#include "base/file.h"
#include "base/lang.h"
#include "platform/file_dialog.h"
#include "platform/fonts.h"
#include "settings/files.h"
#include "ui/help.h"
#include "ui/menus.h"

namespace tv {

namespace {

// Both dialogs share the JSON filter; a suggested file name is given for saving alone.
FileDialogRequest layout_dialog_request(bool save) {
  FileDialogRequest r;
  r.title = save ? tr("Sauver la disposition", "Save the layout") : tr("Charger une disposition", "Load a layout");
  r.filters = {FileFilter{"JSON", {"json"}}};
  if (save) r.file_name = "brelix_layout.json";
  return r;
}

// A failed export or import is reported: a user who saw nothing would believe it done.
void save_layout_as(App& app) {
  auto path = file_dialogs().save_file(layout_dialog_request(true));
  // Without a chosen path nothing is written and the status line keeps its text.
  if (!path) return;
  auto written = layout_to_json_pretty(build_layout_config(app), *path);
  if (!written)
    app.status = trf("Impossible d'enregistrer la disposition : {}", "Cannot save the layout: {}", written.error());
}

void load_layout_from(App& app) {
  auto path = file_dialogs().open_file(layout_dialog_request(false));
  if (!path) return;
  auto layout = load_layout(*path);
  // The layout is read completely before it is applied, so an unreadable file leaves the current
  // arrangement as it was.
  if (!layout) {
    app.status = trf("Impossible de charger la disposition : {} n'est pas un fichier de disposition lisible.",
                     "Cannot load the layout: {} is not a readable layout file.", path_display(*path));
    return;
  }
  apply_layout_config(app, *layout);
}

}  // namespace

// The arrangement can be switched without a file, while saving and loading a layout need data. The
// tick follows app.mode, so the two arrangement entries exclude each other.
void layout_menu(App& app, bool has_data) {
  ImGui::TextDisabled("%s", tr("Agencement", "Arrangement"));
  if (menu_entry(tr("Fenêtres flottantes", "Floating windows"), true, nullptr, app.mode == LayoutMode::Floating))
    app.mode = LayoutMode::Floating;
  if (menu_entry(tr("Tuiles (grille)", "Tiles (grid)"), true, nullptr, app.mode == LayoutMode::Tiles))
    app.mode = LayoutMode::Tiles;
  ImGui::Separator();
  if (menu_entry(tr("Sauver sous…", "Save as…"), has_data)) save_layout_as(app);
  if (menu_entry(tr("Charger…", "Load…"), has_data)) load_layout_from(app);
}

void help_menu(App& app) {
  // The guide opens directly from the click, while the entry below it raises a flag in app for the
  // About window.
  if (menu_entry(tr("📖  Guide d'utilisation", "📖  User guide"), true,
                 tr("Ouvre l'aide dans le navigateur", "Opens the help in your browser")))
    open_user_guide(app);
  if (menu_entry(tr("ℹ  À propos", "ℹ  About"))) app.about_open = true;
}

}  // namespace tv

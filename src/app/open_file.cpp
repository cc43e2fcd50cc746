// Opening files: the open dialog, the open routine and the post-load setup.
#include "app/open_file.h"

#include <string>
#include <utility>

#include "app/aliases.h"
#include "app/laps.h"
#include "app/layout_apply.h"
#include "app/tabs.h"
#include "base/lang.h"
#include "base/utf.h"
#include "data/brx.h"
#include "data/open.h"
#include "settings/files.h"

namespace tv {

// Reads a recording from disk and makes it the current one. The dialog and open_path share one
// path: read_recording_file does the reading without an App, install_read_recording sorts failure
// from success, and install_loaded_dataset resets the state and rebuilds panels, channels and
// laps. A failed read stops before that reset, so the recording already open stays as it was.
std::vector<FileFilter> open_file_filters() {
  return {
      {tr("Données (CSV, PDS, MAT, ZIP, ZTX, LD, BRX)", "Data (CSV, PDS, MAT, ZIP, ZTX, LD, BRX)"),
       {"csv", "pds", "mat", "zip", "ztx", "ld", "brx"}},
      {"CSV", {"csv"}},
      {"Cosworth PDS", {"pds"}},
      {tr("Export Pi Toolbox (MAT/ZIP)", "Pi Toolbox export (MAT/ZIP)"), {"mat", "zip"}},
      {tr("Run WinTAX (ZIP/ZTX)", "WinTAX run (ZIP/ZTX)"), {"zip", "ztx"}},
      {"MoTeC (LD)", {"ld"}},
      {tr("Sauvegarde Brelix (BRX)", "Brelix save (BRX)"), {"brx"}},
  };
}

void open_file_dialog(App& app) {
  FileDialogRequest req;
  req.filters = open_file_filters();
  auto chosen = file_dialogs().open_file(req);
  if (!chosen) return;
  open_path(app, std::move(*chosen));
}

Result<ReadRecording> read_recording_file(const std::filesystem::path& path) {
  ReadRecording out;
  if (is_brx_path(path)) {
    auto brx = read_brx(path);
    if (!brx) return fail(brx.error());
    out.brx = true;
    out.extras = BrxExtras{std::move(brx->laps), std::move(brx->aliases)};
    out.dataset = std::move(brx->dataset);
    return out;
  }
  auto ds = load_dataset_by_extension(path);
  if (!ds) return fail(ds.error());
  out.dataset = std::move(*ds);
  return out;
}

void install_read_recording(App& app, Result<ReadRecording> read) {
  if (!read) {
    app.status = read.error();
    return;
  }
  ReadRecording& r = *read;
  // A BRX file passes its extras even when they hold neither laps nor aliases, because their mere
  // presence is what install_loaded_dataset hands to apply_layout_config.
  if (!r.brx) {
    install_loaded_dataset(app, std::move(r.dataset));
    return;
  }
  install_loaded_dataset(app, std::move(r.dataset), std::move(r.extras));
}

void open_path(App& app, std::filesystem::path path) {
  install_read_recording(app, read_recording_file(path));
}

void install_loaded_dataset(App& app, Dataset ds, std::optional<BrxExtras> extras) {
  app.recording() = RecordingState{};
  ++app.load_generation;
  // The cursor and the info text are taken from ds here, before it is moved into app. An empty
  // time axis puts the cursor at 0.
  app.cursor = ds.time.empty() ? 0.0 : ds.time.front();
  if (!ds.info.empty()) {
    std::string info;
    for (std::size_t i = 0; i < ds.info.size(); ++i) {
      if (i) info += " · ";
      info += ds.info[i];
    }
    app.dataset_info = std::move(info);
  }
  app.dataset = std::move(ds);

  app.windows.clear();
  app.map.reset();
  app.tabs.clear();
  // One panel is made at once, so active_tab 0 is a valid index even when no layout can be loaded.
  Tab first;
  first.name = panel_name(1);
  app.tabs.push_back(std::move(first));
  app.active_tab = 0;
  app.next_window_id = 0;
  app.renaming_tab.reset();

  // The aliases are resolved once, with the layout's formulas: a BRX file's own aliases come
  // before the layout's, and its formulas, calibrations and filters stay where the layout sets
  // none.
  std::optional<LayoutConfig> layout = load_layout(layout_path());
  if (extras) {
    // The file's lap settings have to be in place before recompute_laps runs at the end.
    if (extras->laps) app.lap_config = std::move(*extras->laps);
    // An empty list leaves the layout's aliases alone; otherwise the file's list replaces them in
    // this loaded copy, before apply_layout_config uses it.
    if (!extras->aliases.empty()) {
      if (layout)
        layout->aliases = extras->aliases;
      else
        app.aliases = extras->aliases;
    }
  }
  if (layout)
    apply_layout_config(app, *layout, extras.has_value());
  else
    resolve_channel_aliases(app);  // also computes the file's formula channels
  // On the channels the aliases made.
  if (!layout || !layout->fusion) app.fusion = default_fusion_config(*app.dataset);
  recompute_laps(app);
  app.last_layout_text.clear();
}

}  // namespace tv

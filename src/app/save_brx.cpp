// File ▸ Save BRX file…: the recording, its lap settings and its aliases in the program's own
// format; after laps were erased, only the remaining laps, joined end to end.
#include "app/save_brx.h"

#include <filesystem>
#include <utility>

#include "base/lang.h"
#include "base/utf.h"
#include "data/brx.h"
#include "platform/file_dialog.h"

namespace tv {

// Saves the current recording as a BRX file under a name suggested from its source. The dialog
// asks for the path first and only then builds the joined copy of the remaining laps, so
// cancelling costs nothing. The App's own recording and lap settings are not altered by a save.
std::string default_brx_name(const std::string& source) {
  const std::filesystem::path p(source);
  std::string name = p.filename().string();
  if (name.empty() || !is_valid_utf8(name)) name = source;
  // Only the last extension goes: "run.a.csv" suggests "run.a.brx", while an empty source ends as
  // "capture.brx".
  std::string stem = std::filesystem::path(name).stem().string();
  if (name == "..") stem = name;
  if (stem.empty() || !is_valid_utf8(stem) || stem == ".") stem = "capture";
  return stem + ".brx";
}

std::optional<BrxPayload> erased_laps_payload(const App& app) {
  if (app.dataset && app.laps_erased && !app.laps.empty()) {
    LapSelection joined = concat_lap_intervals(*app.dataset, app.laps);
    LapConfig cuts;
    cuts.min_lap_s = 0.0;
    // The first interval needs no cut, as it opens the recording: offsets 0, 60 and 122 give cuts
    // at 60 and 122.
    for (std::size_t i = 1; i < joined.intervals.size(); ++i)
      cuts.manual.push_back(joined.intervals[i].offset);
    return BrxPayload{std::move(joined.dataset), std::move(cuts)};
  }
  return std::nullopt;
}

void save_brx_dialog(App& app) {
  if (!app.dataset) return;
  FileDialogRequest req;
  req.file_name = default_brx_name(app.dataset->source);
  req.filters = {{tr("Sauvegarde Brelix (BRX)", "Brelix save (BRX)"), {"brx"}}};
  auto chosen = file_dialogs().save_file(req);
  if (!chosen) return;
  const std::optional<BrxPayload> cut = erased_laps_payload(app);
  auto r = cut ? write_brx(*chosen, cut->dataset, cut->laps, app.aliases)
               : write_brx(*chosen, *app.dataset, app.lap_config, app.aliases);
  if (r)
    app.status.reset();
  else
    app.status = r.error();
}

}  // namespace tv

// The merge dialog's work (adding a file, merging) and split mode's marks and their apply.
#include "app/merge_split.h"

#include <filesystem>

#include "app/laps.h"
#include "app/open_file.h"
#include "app/requests.h"
#include "base/lang.h"
#include "base/utf.h"
#include "compute/split_marks.h"
#include "data/merge.h"
#include "data/open.h"
#include "platform/file_dialog.h"

namespace tv {

namespace {

// The file stem of a path as text, or `fallback` when it has none or it is not valid text.
std::string stem_or(const std::string& path, const char* fallback) {
  // `native()` is taken as a byte string, which may hold anything the file system allows, hence
  // the UTF-8 check before it is used as text.
  const std::string stem = std::filesystem::path(path).stem().native();
  return !stem.empty() && is_valid_utf8(stem) ? stem : fallback;
}

}  // namespace

void add_merge_file(App& app) {
  FileDialogRequest req;
  req.title = tr("Ajouter un fichier à fusionner", "Add a file to merge");
  req.filters = {
      FileFilter{tr("Données", "Data"), {"csv", "pds", "mat", "zip", "ztx", "ld", "brx"}}};
  auto path = file_dialogs().open_file(req);
  // A dialog closed without a choice leaves the list and the status as they were.
  if (!path) return;
  auto ds = load_dataset_by_extension(*path);
  if (!ds) {
    app.status = ds.error();
    return;
  }
  MergeSource row;
  row.dataset = std::move(*ds);
  const std::string file = path->filename().native();
  row.name = !file.empty() && is_valid_utf8(file) ? file : "source";
  row.prefix = source_prefix_from_name(stem_or(path->native(), "source"));
  row.offset = 0.0;
  app.merge_list.push_back(std::move(row));
  app.status.reset();
}

// Moves the recording and the rows into one input list instead of copying them. The recording is
// input 0 with offset 0, and row i becomes input i + 1; the failure path relies on this order to
// put everything back.
void run_merge(App& app) {
  if (!app.dataset) return;
  std::vector<MergeInput> inputs;
  inputs.reserve(app.merge_list.size() + 1);
  const std::string base_prefix = source_prefix_from_name(stem_or(app.dataset->source, "base"));
  inputs.push_back(MergeInput{std::move(*app.dataset), base_prefix, 0.0});
  // A moved-from optional still counts as holding a value, so it is emptied explicitly.
  app.dataset.reset();
  std::vector<std::string> names;
  for (MergeSource& row : app.merge_list) {
    // The merge input has no field for the row's display name, so the names are set aside for
    // restoring the rows.
    names.push_back(std::move(row.name));
    inputs.push_back(MergeInput{std::move(row.dataset), std::move(row.prefix), row.offset});
  }
  app.merge_list.clear();
  auto merged = merge_sources(inputs);
  if (!merged) {
    // The recording comes back, and so do the rows: nothing the user gathered is lost.
    app.dataset = std::move(inputs[0].dataset);
    // Starts at 1 because input 0 is the recording; input 1 therefore takes `names[0]`. The
    // input's `name` holds the row's prefix.
    for (std::size_t i = 1; i < inputs.size(); ++i)
      app.merge_list.push_back(MergeSource{std::move(inputs[i].dataset), std::move(inputs[i].name),
                                           std::move(names[i - 1]), inputs[i].offset});
    app.status = merged.error();
    return;
  }
  Dataset ds = std::move(merged->dataset);
  // The merge report travels as the dataset's info, so it is set before the dataset is handed
  // over.
  ds.info = std::move(merged->report);
  install_loaded_dataset(app, std::move(ds));
}

// Escape is tested first, so it leaves split mode and drops the marks even while the confirmation
// is open.
void handle_split_keys(App& app, bool escape, bool l, bool enter) {
  if (!app.split_mode) return;
  if (escape) {
    app.split_marks.clear();
    app.split_mode = false;
    app.split_confirm = false;
    return;
  }
  // An open confirmation ignores L and Enter, so the marks cannot change beneath it.
  if (app.split_confirm) return;
  if (l && app.dataset) add_split_mark(app.split_marks, app.cursor);
  // Tested after L, so pressing both in one frame adds the mark and then asks for confirmation.
  if (enter && !app.split_marks.empty()) app.split_confirm = true;
}

void apply_split(App& app) {
  std::vector<double> times;
  times.reserve(app.split_marks.size());
  // Mapped before the laps are recomputed, because that step rebuilds the selection view and its
  // time map.
  for (double m : app.split_marks) times.push_back(map_selection_time(app, m));
  app.split_marks.clear();
  // The cuts must be in the lap settings before `recompute_laps` reads them.
  merge_cut_times(app.lap_config.manual, times);
  recompute_laps(app);
  app.split_mode = false;
  app.split_confirm = false;
}

}  // namespace tv

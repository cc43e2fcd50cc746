// Opening files: reading a recording (BRX or the dispatch by extension), the open dialog and
// installing what was read as the current recording.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "app/app.h"
#include "base/channel.h"
#include "base/result.h"
#include "data/dataset.h"
#include "platform/file_dialog.h"
#include "settings/lap_settings.h"

namespace tv {

// What a BRX file brings beside its recording.
struct BrxExtras {
  std::optional<LapConfig> laps;
  std::vector<AliasConfig> aliases;
};

// A recording file read, not yet installed: reading needs no App, so it may run on a worker.
struct ReadRecording {
  Dataset dataset;
  bool brx = false;  // then `extras`; the file's own formula channels are in `dataset`
  BrxExtras extras;
};
// A BRX file (extension brx in any case), else the dispatch by extension.
Result<ReadRecording> read_recording_file(const std::filesystem::path& path);
// Installs what read_recording_file gave; a failure only replaces `status`.
void install_read_recording(App& app, Result<ReadRecording> read);

// The seven named filters of File ▸ Open file…, in the current language.
std::vector<FileFilter> open_file_filters();
// File ▸ Open file…: the native dialog, then open_path with the chosen file.
void open_file_dialog(App& app);
// A BRX file (extension brx in any case) with its laps and aliases, else the dispatch by
// extension; a failure only replaces `status`.
void open_path(App& app, std::filesystem::path path);

// Makes `ds` the current recording, resets the per-recording state and applies the saved
// layout; `extras` (a BRX file's) also keeps the recording's own formulas, calibrations and
// filters where the layout sets none. Never fails.
void install_loaded_dataset(App& app, Dataset ds, std::optional<BrxExtras> extras = std::nullopt);

}  // namespace tv

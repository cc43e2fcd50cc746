// Start-up: the saved preferences, the file named on the command line read ahead on a worker,
// and the application object built from them.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "app/app.h"
#include "app/open_file.h"
#include "base/result.h"
#include "platform/gpu/warmup.h"
#include "settings/layout_settings.h"

struct ImGuiContext;

namespace tv {

class WindowLoop;

// What the window loop hands the creator.
struct CreationContext {
  ImGuiContext* ui = nullptr;  // the toolkit context (the current one when null)
  WindowLoop* loop = nullptr;
};

// The file named on the command line, read on a worker from the moment the program starts,
// while the window and the GL driver come up; new_app installs it. The saved preferences are
// read first, so that the reader's messages are in the saved language.
struct StartupFile {
  Prefs prefs;
  std::future<Result<ReadRecording>> read;  // not valid without a file
};
StartupFile start_reading(std::optional<std::filesystem::path> path);

// The GPU programs of the windows, compiled ahead as the window opens (WindowOptions).
std::vector<GpuWarmStep> program_gpu_warmup();

// Builds the application object: settings, theme, first tab, then the start-up file if any.
std::unique_ptr<App> new_app(StartupFile startup, const CreationContext& ctx);
// The same with the file read here.
std::unique_ptr<App> new_app(std::optional<std::filesystem::path> path, const CreationContext& ctx);

}  // namespace tv

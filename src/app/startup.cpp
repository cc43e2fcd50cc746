// Start-up: the saved preferences, the command-line file read ahead, the application object.
#include "app/startup.h"

#include "app/open_file.h"
#include "app/tabs.h"
#include "base/lang.h"
#include "base/thread.h"
#include "geo/ui/splat_gpu.h"
#include "platform/theme.h"
#include "settings/files.h"

namespace tv {

StartupFile start_reading(std::optional<std::filesystem::path> path) {
  StartupFile s;
  s.prefs = load_prefs_and_layout();
  UI_LANG = s.prefs.lang == Lang::En ? 1 : 0;
  // Without a path, `read` stays a default future whose valid() is false, so new_app skips the
  // install.
  if (!path) return s;
  s.read = start_ahead([p = std::move(*path)] { return read_recording_file(p); });
  return s;
}

std::vector<GpuWarmStep> program_gpu_warmup() { return {warm_splat_programs}; }

std::unique_ptr<App> new_app(StartupFile startup, const CreationContext& ctx) {
  const Prefs& prefs = startup.prefs;
  apply_theme(ctx.ui, prefs.theme);
  // The overload taking a path has not set the language, and both panel_name below and a deferred
  // read run after this line.
  UI_LANG = prefs.lang == Lang::En ? 1 : 0;
  UI_THEME = static_cast<unsigned char>(prefs.theme);

  auto app = std::make_unique<App>();
  Tab first;
  first.name = panel_name(1);
  app->tabs.push_back(std::move(first));
  app->render_view = new_render_view();
  app->lang = UI_LANG;
  app->theme = prefs.theme;
  app->web = prefs.web;
  // update_frame applies the theme when this differs from `theme`, so 255 makes the first frame do
  // so unless a theme has that value.
  app->applied_theme = 255;
  for (const char* target : {"gps_lat", "gps_lng", "acc_y", "acc_x"})
    app->aliases.push_back(AliasConfig{target, {}});

  // get() waits for the worker, or runs a deferred read on this thread; the first tab already
  // exists by then.
  if (startup.read.valid()) install_read_recording(*app, startup.read.get());
  return app;
}

std::unique_ptr<App> new_app(std::optional<std::filesystem::path> path,
                             const CreationContext& ctx) {
  StartupFile startup;
  startup.prefs = load_prefs_and_layout();
  // Deferred starts no thread: the read runs inside the get() of the other overload.
  if (path)
    startup.read = std::async(std::launch::deferred,
                              [p = std::move(*path)] { return read_recording_file(p); });
  return new_app(std::move(startup), ctx);
}

}  // namespace tv

// The per-frame update. For now it keeps language and theme in step and runs the work that
// follows the windows (requests, calibration edits, fusion, elevation poll, autosave); the
// panels, the windows and their dialogs are drawn here once they exist.
#include "app/app.h"
#include "base/lang.h"
#include "app/theme_bridge.h"

#include <imgui.h>

namespace tv {

void update_frame(App& app, WindowLoop* loop) {
  UI_LANG = app.lang;
  UI_THEME = static_cast<unsigned char>(app.theme);
  if (app.applied_theme != static_cast<std::uint8_t>(app.theme)) {
    apply_app_theme(nullptr, app.theme);
    app.applied_theme = static_cast<std::uint8_t>(app.theme);
  }

  serve_window_requests(app);
  apply_calibration_edits(app);
  run_fusion_step(app);
  poll_elevation(app, loop);
  autosave_layout(app);
}

}  // namespace tv

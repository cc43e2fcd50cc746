// The layout autosave: every frame while a recording is open, written only when the compact
// text differs from the last text tried.
#include "app/autosave.h"
#include "app/layout_apply.h"
#include "settings/files.h"

namespace tv {

bool autosave_layout(App& app) {
  if (!app.dataset) return false;
  std::string text;
  layout_to_json(build_layout_config(app), text);
  if (text.empty() || text == app.last_layout_text) return false;
  (void)save_layout_text(layout_path(), text);  // errors stay silent; the text is not retried
  app.last_layout_text = std::move(text);
  return true;
}

}  // namespace tv

// A small recording and an App with one tab, for the workspace tests.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"
#include "app/tabs.h"
#include "base/lang.h"

namespace tv::test {

// Builds predictable recordings and puts an App into a one-tab starting state, with a guard that
// holds the interface in English for a test's scope.
inline Dataset small_recording(const std::vector<std::string>& names) {
  Dataset ds;
  ds.source = "run.csv";
  for (int i = 0; i < 50; ++i) ds.time.push_back(i * 0.1);
  double k = 1.0;
  for (const auto& n : names) {
    Channel c;
    c.name = n;
    for (int i = 0; i < 50; ++i) c.values.push_back(k * i);
    k += 1.0;
    ds.channels.push_back(std::move(c));
  }
  return ds;
}

// Lap settings, the lap selection and the status message are left as they were.
inline void reset_app(App& app, std::optional<Dataset> ds) {
  app.dataset = std::move(ds);
  app.tabs.clear();
  app.tabs.push_back(Tab{});
  app.tabs[0].name = panel_name(1);
  app.active_tab = 0;
  app.windows.clear();
  app.map.reset();
  app.next_window_id = 0;
}

struct English {
  // Initialised before the constructor body runs, so it holds the language to restore.
  unsigned char old = UI_LANG.load();
  English() { UI_LANG = 1; }
  ~English() { UI_LANG = old; }
};

}  // namespace tv::test

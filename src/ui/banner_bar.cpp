/*
 * Shows one banner per frame, by priority: the split banner in split mode, then the reference-time
 * banner while a window is placing its reference, otherwise the dataset banner, given null without
 * a dataset.
 */
#include <algorithm>

#include "app/app.h"
#include "ui/split_dialog.h"
#include "ui/status_bar.h"

namespace tv {

void show_banner_bar(App& app) {
  if (app.split_mode) {
    split_banner(app.split_marks);
    return;
  }
  const bool placing = std::any_of(app.windows.begin(), app.windows.end(),
                                   [](const PlotWindow& w) { return w.place_reference_mode; });
  if (placing) {
    reference_time_banner();
    return;
  }
  dataset_banner(app.dataset ? &*app.dataset : nullptr, app.cursor, app.status, app.dataset_info);
}

}  // namespace tv

// The laps dialog.
#pragma once

#include <optional>
#include <utility>

namespace tv {

struct App;

struct LapsDialogResult {
  bool laps_changed = false;
  std::optional<std::pair<double, double>> zoom_to;
};

LapsDialogResult laps_dialog(App& app);

}  // namespace tv

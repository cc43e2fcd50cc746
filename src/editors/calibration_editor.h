// The editor of a channel's calibration (shown = slope × raw + offset, with a unit). It applies
// nothing itself: an edit writes the request slot, which the code that drew the menu hands on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "plot_model/plot_window.h"
#include "settings/channel_settings.h"

namespace tv {

// A channel index and the calibration asked for it; no calibration removes it (the request a
// window hands to the frame).
using CalibrationRequest = CalEditRequest;

// The working values of the editor made from a channel's calibration (1, 0, "" without one).
struct CalibrationWorking {
  double slope = 1.0;
  double offset = 0.0;
  std::string unit;
  bool present = false;
};
CalibrationWorking calibration_working(const std::optional<ChannelCal>& cal);

// The rows: formula line, slope, offset, unit, and "Reset to raw" while a calibration exists.
// A changed row gives (channel, the working values); "Reset to raw" gives (channel, none) and
// closes the menu.
void calibration_menu(double& slope, double& offset, std::string& unit,
                      std::optional<CalibrationRequest>& request, std::size_t channel,
                      bool present);
// The same editor as the "Calibration" entry of a time window's curve submenu.
void calibration_editor_ui(double& slope, double& offset, std::string& unit,
                           std::optional<CalibrationRequest>& request, std::size_t channel,
                           bool present);

}  // namespace tv

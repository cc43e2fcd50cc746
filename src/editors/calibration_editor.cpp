/*
 * Copies a channel's stored calibration into plain working values, then draws rows that edit them
 * in place. calibration_working comes first and supplies what calibration_menu edits. The working
 * values are not written back to the channel, so an edit lasts only when whoever reads the request
 * slot applies it.
 */
#include "editors/calibration_editor.h"

#include <cmath>

#include <imgui.h>

#include "base/lang.h"
#include "editors/small_editors.h"
#include "platform/fonts.h"

namespace tv {

CalibrationWorking calibration_working(const std::optional<ChannelCal>& cal) {
  CalibrationWorking w;
  if (!cal) return w;
  w.present = true;
  // A calibration that is not finite (never written by this program) is shown from 1 and 0,
  // so that any edit repairs it.
  w.slope = std::isfinite(cal->scale) ? cal->scale : 1.0;
  w.offset = std::isfinite(cal->offset) ? cal->offset : 0.0;
  w.unit = cal->unit;
  return w;
}

void calibration_menu(double& slope, double& offset, std::string& unit,
                      std::optional<CalibrationRequest>& request, std::size_t channel,
                      bool present) {
  ImGui::PushID("calibration");
  ImGui::TextUnformatted(
      ui_text(tr("affiché = pente × brut + offset", "shown = slope × raw + offset")).c_str());
  bool changed = false;
  slope_row(slope, changed);
  offset_row(offset, changed);
  unit_row(unit, changed);
  // One changed row sends the full set: with slope 2 and offset 0, entering offset 5 requests
  // slope 2, offset 5 and the current unit.
  if (changed) request = CalibrationRequest{channel, ChannelCal{slope, offset, unit}};
  // Handled after the rows, so a reset replaces a request they made in the same frame.
  if (present && ImGui::Button(ui_text(tr("Remettre en brut", "Reset to raw")).c_str())) {
    request = CalibrationRequest{channel, std::nullopt};
    ImGui::CloseCurrentPopup();
  }
  ImGui::PopID();
}

void calibration_editor_ui(double& slope, double& offset, std::string& unit,
                           std::optional<CalibrationRequest>& request, std::size_t channel,
                           bool present) {
  calibration_menu(slope, offset, unit, request, channel, present);
}

}  // namespace tv

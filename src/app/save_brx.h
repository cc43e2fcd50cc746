// File ▸ Save BRX file…
#pragma once

#include <optional>
#include <string>

#include "app/app.h"
#include "data/dataset.h"
#include "settings/lap_settings.h"

namespace tv {

// After laps were erased: the remaining laps joined end to end, with their boundaries as manual
// cuts. None: the recording is written as it is, with `lap_config`.
struct BrxPayload {
  Dataset dataset;
  LapConfig laps;
};
std::optional<BrxPayload> erased_laps_payload(const App& app);
// "<stem>.brx", or "capture.brx".
std::string default_brx_name(const std::string& source);
void save_brx_dialog(App& app);

}  // namespace tv

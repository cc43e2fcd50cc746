// Reader of MoTeC .ld logger files.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "data/dataset.h"

namespace tv {

// Every channel on its own time axis from its own rate, scaled by the record's fields; the
// header date and time become `epoch_hint_utc`. Irregular channel counts and repeated names
// become lines of `info`. Any damage gives one message and no dataset.
Result<Dataset> read_motec_ld(const std::filesystem::path& path);

}  // namespace tv

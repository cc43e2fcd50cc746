// Reader of Cosworth PDS recordings.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "data/dataset.h"

namespace tv {

// Every channel rebuilt from its blocks at its fastest logged rate, on its own time axis, with
// its embedded calibration applied to the values. Any failure gives one message.
Result<Dataset> read_pds(const std::filesystem::path& path);

}  // namespace tv

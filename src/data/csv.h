// Reader of the data logger's CSV captures.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "data/dataset.h"

namespace tv {

// The whole capture as one dataset on a master time axis, or one message.
Result<Dataset> read_csv_capture(const std::filesystem::path& path);

}  // namespace tv

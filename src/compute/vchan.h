// Virtual channels: channels of a dataset whose values are computed from a formula over the
// other channels.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "data/dataset.h"

namespace tv {

// A new formula channel: name and formula, no values yet, no own time, no filter, and a
// calibration (scale 1, offset 0) only when `unit` is not empty.
Channel make_virtual_channel(std::string name, std::string formula, const std::string& unit);

// Recomputes every channel that has a formula, in channel-list order (each sees the channels
// before it already recomputed), and returns their indices. A formula that does not compile
// gives NaN on the master time. Never fails. With any formula channel the dataset gets a new
// generation.
std::vector<std::size_t> compute_virtual_channels(Dataset& ds);

}  // namespace tv

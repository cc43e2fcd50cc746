// One change of a recording's channel list, as the channel sources hand it over (aliases,
// formulas, the GNSS correction, the fusion run, the elevation lookup), applied in one place.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/dataset.h"

namespace tv {

// Applied in the order of the fields.
struct ChannelChange {
  // Every derived channel goes first (a fusion run's result replaces them all).
  bool drop_derived = false;
  // Then every channel of these names (the earlier alias channels, a deleted formula).
  std::vector<std::string> removed;
  // Then the channel named `first` gives way, in its place, to `second` (an edited formula);
  // nothing when there is no channel of that name.
  std::vector<std::pair<std::string, Channel>> replaced;
  // Then these are appended in order; a derived one (`is_virtual`) first removes the derived
  // channel of its name, a recorded channel of that name stays.
  std::vector<Channel> added;

  bool empty() const {
    return !drop_derived && removed.empty() && replaced.empty() && added.empty();
  }
};

// A derived channel: `values` on `time` (none: the master axis), calibrated (scale 1, offset
// 0) only when `unit` is not empty.
Channel derived_channel(std::string name, std::vector<double> values,
                        std::optional<std::vector<double>> time, const std::string& unit);

// Applies `change` to the channel list and gives `ds` a new generation. Returns the renames
// (old name, new name) that replaced channels made, for the curves to follow.
std::vector<std::pair<std::string, std::string>> change_channels(Dataset& ds, ChannelChange change);

}  // namespace tv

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
  // Then these are appended in order, one channel per name: a derived one (`is_virtual`) first
  // removes the derived or formula channel of its name; any other arriving channel whose name
  // is taken (by a recorded, alias or formula channel) is refused.
  std::vector<Channel> added;

  bool empty() const {
    return !drop_derived && removed.empty() && replaced.empty() && added.empty();
  }
};

// A derived channel: `values` on `time` (none: the master axis), calibrated (scale 1, offset
// 0) only when `unit` is not empty.
Channel derived_channel(std::string name, std::vector<double> values,
                        std::optional<std::vector<double>> time, const std::string& unit);

struct ChannelChangeOutcome {
  // (old name, new name) of the replaced channels that were renamed, for the curves to follow.
  std::vector<std::pair<std::string, std::string>> renames;
  // In the current language: each channel that took the place of a formula channel or was
  // refused because its name was taken.
  std::vector<std::string> messages;
};

// Applies `change` to the channel list and gives `ds` a new generation. No two channels of the
// list come to share a name.
ChannelChangeOutcome change_channels(Dataset& ds, ChannelChange change);

}  // namespace tv

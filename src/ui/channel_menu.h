// The context menu of a channel row in the channel panel: the channel's name, its filter and
// linearization entries, and for a formula channel the entry that opens its formula.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "data/dataset.h"
#include "settings/channel_settings.h"

namespace tv {

// One change requested from a channel's menu, applied by the panel after its rows.
struct ChannelEdit {
  std::size_t channel = 0;
  // Absent: unchanged. Present and empty: remove the calibration.
  std::optional<std::optional<ChannelCal>> calibration;
  // Absent: unchanged.
  std::optional<Filter> filter;
  bool operator==(const ChannelEdit&) const = default;
};

// Draws the menu's entries (inside the row's context menu). A filter change, then a
// calibration change, are appended to `edits`; "Edit formula…" sets `edit_request` to the index
// and closes the menu.
void channel_row_menu(const Channel& channel, const Dataset& ds, std::size_t index,
                      std::vector<ChannelEdit>& edits, std::optional<std::size_t>& edit_request);

}  // namespace tv

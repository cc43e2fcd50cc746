// The menu entries on a dataset channel shared by the curve menus and the channel panel's row
// menu: the linearization (calibration) entry, the channel-filter entry, and the area choice of
// a time-window curve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "data/dataset.h"
#include "editors/calibration_editor.h"
#include "editors/filter_menu.h"

namespace tv {

// "Linearization…" / "Linearization ✓" submenu with the calibration editor of the channel.
// Returns the calibration the user asked for in this frame.
std::optional<CalibrationRequest> linearization_entry(const Dataset& ds, std::size_t channel);

// "Channel filter…" / "Channel filter ✓" submenu with the channel's filter menu. Returns the
// filter the user asked for in this frame.
std::optional<ChannelFilterRequest> channel_filter_entry(const Dataset& ds, std::size_t channel);

// One selectable "Area k" per area; choosing one sets `area` and closes the menu.
void curve_area_menu(std::uint64_t area_count, std::uint64_t& area);

}  // namespace tv

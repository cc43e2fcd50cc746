// Choosing one channel of the recording inside a menu: the search field and channel list, the
// label of a channel with its unit, and the submenu bodies of the dialogs that edit a channel
// name (lap trigger, alias candidate, GPS map position).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset.h"

namespace tv {

// The channel name search of the panel and the pickers (the shell's): the trimmed, lower-cased
// search text as a substring of the lower-cased names; sorted by lower-cased name when asked.
std::vector<std::size_t> filter_channel_indices(std::span<const std::string> names,
                                                std::string_view search, bool sort_az);

// The search field and the list of matching channels (sorted by name), drawn into the current
// menu. Returns the channel clicked in this frame, and then closes the enclosing menu. The
// search text is kept per place of drawing for the whole run.
std::optional<std::size_t> channel_picker(const Dataset& ds, std::optional<std::size_t> current);

// The channel's name, followed by " [unit]" when it has a calibration whose trimmed unit is
// not empty; the empty text for an index past the end.
std::string channel_label(const Dataset& ds, std::size_t index);

// Submenu bodies that edit a channel name: the current channel is the one named exactly
// `target`; a pick replaces `target` with the picked name and sets `changed`.
void trigger_channel_picker(const Dataset& ds, std::string& target, bool& changed);
void alias_channel_picker(const Dataset& ds, std::string& target, bool& changed);
void map_channel_picker(const Dataset& ds, std::string& target, bool& changed);

// The GPS map's "⚙" submenu body: a caption, then "Latitude : <name>" and "Longitude : <name>"
// submenus with the map's channel picker; a pick sets `changed`.
void map_position_channels_menu(std::string& lat_name, std::string& lng_name, const Dataset& ds,
                                bool& changed);

}  // namespace tv

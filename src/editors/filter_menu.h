// The two menus that choose a filter: a curve's own filter and a channel's filter. They apply
// nothing themselves: a pick or an edit writes the pending slot in the frame it happens.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "settings/channel_settings.h"

namespace tv {

// A channel index with the filter asked for it.
using ChannelFilterRequest = std::pair<std::size_t, Filter>;

inline constexpr double kCutoffMinHz = 0.01, kCutoffMaxHz = 1000.0, kCutoffDefaultHz = 5.0;
inline constexpr double kWindowMinMs = 1.0, kWindowMaxMs = 60000.0, kWindowDefaultMs = 100.0;

// The values the low-pass and moving-average rows show for a current filter.
double working_cutoff(const Filter& current);
double working_window(const Filter& current);

// One row: a selectable label (selected while `selected`), then a drag value on `value`. A
// click on the label or a change of the value gives the filter of `kind` with the value.
std::optional<Filter> filter_editor_ui(Filter::Kind kind, bool selected, double& value);

// The curve filter rows ("Signal filter", None, Low-pass, Moving average).
void signal_filter_menu(const Filter& current, std::optional<Filter>& pending);
// The same rows for a channel; the slot receives the channel index with the new filter.
void channel_filter_menu(const Filter& current, std::size_t channel,
                         std::optional<ChannelFilterRequest>& pending);

}  // namespace tv

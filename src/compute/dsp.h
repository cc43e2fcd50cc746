// Channel filters: first-order low-pass along irregular times, centred moving average.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "data/dataset.h"
#include "settings/channel_settings.h"

namespace tv {

// The filtered values, as many as `values`; `times` has at least as many entries.
std::vector<double> apply_channel_filter(const Filter& f, std::span<const double> times,
                                         std::span<const double> values);

// Whether the filter changes values (a kind and a positive parameter).
bool filter_applies(const Filter& f);

// What a channel shows: its values calibrated, then through the channel's own filter, then
// through `curve_filter` (the filter of the curve showing it), on the channel's `times`. None
// when no step changes the values (no calibration and no filter that applies).
std::optional<std::vector<double>> shown_values(const Channel& ch, std::span<const double> times,
                                                const Filter& curve_filter = Filter::none());

// The same from the parts of a channel a worker keeps: its values (read in place), calibration
// and filter.
struct ShownSteps {
  std::optional<ChannelCal> cal;
  Filter channel_filter, curve_filter;
  // Whether any step changes the values (shown_values gives none otherwise).
  bool any() const;
};
ShownSteps shown_steps(const Channel& ch, const Filter& curve_filter = Filter::none());
std::optional<std::vector<double>> shown_values(std::span<const double> values,
                                                std::span<const double> times,
                                                const ShownSteps& steps);

}  // namespace tv

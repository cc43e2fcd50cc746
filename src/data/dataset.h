// The in-memory recording: one master time axis and channels at their native rates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/derived_channel.h"
#include "data/read_gate.h"
#include "settings/channel_settings.h"

namespace tv {

// A channel's values as they were before its formula first replaced them.
struct RecordedSeries {
  std::vector<double> values;
  std::optional<std::vector<double>> time;
};

struct Channel {
  Filter filter;
  std::string name;
  std::vector<double> values;               // before `cal`; NaN marks a missing sample
  std::optional<std::vector<double>> time;  // own timestamps; absent = the master axis
  std::optional<ChannelCal> cal;
  std::optional<std::string> formula;
  bool is_virtual = false;
  // Kept by the first computation of `formula` (empty for a channel the formula created): what
  // a formula naming its own channel reads, so that its values do not depend on how often the
  // formulas ran.
  std::shared_ptr<const RecordedSeries> before_formula;

  // The time axis this channel's values belong to.
  const std::vector<double>& times(const std::vector<double>& master) const {
    return time ? *time : master;
  }
};

// A formula channel that had no values of its own before its formula first applied.
bool made_by_formula(const Channel& c);

// A fresh number for every dataset made or changed in place, so that what is computed from its
// values can be keyed by it (a copy keeps its number: it holds the same values).
std::uint64_t next_dataset_generation();

struct Dataset {
  // First member: closed (its workers stopped and waited for) before an assignment replaces
  // the columns below, and by the destructor before they go.
  mutable ReadGate readers;
  std::uint64_t generation = next_dataset_generation();
  std::optional<double> epoch_utc;
  std::optional<double> epoch_hint_utc;
  std::string source;
  std::vector<double> time;
  std::vector<Channel> channels;
  std::vector<std::string> info;

  const std::vector<double>& channel_time(const Channel& c) const { return c.times(time); }

  Dataset() = default;
  Dataset(const Dataset&) = default;
  Dataset(Dataset&&) = default;
  Dataset& operator=(const Dataset&) = default;
  Dataset& operator=(Dataset&&) = default;
  ~Dataset() { readers.close(); }
};

// UTC clocks before this (2000-01-01 00:00:00 UTC) are not trusted.
inline constexpr double kUtcValidAfter = 946684800.0;

// The channel named exactly `name`: no alias, no prefix.
std::optional<std::size_t> exact_channel_index(const Dataset& ds, std::string_view name);
const Channel* find_exact_channel(const Dataset& ds, std::string_view name);
Channel* find_exact_channel(Dataset& ds, std::string_view name);
// Exact name first, else the first channel whose name ends with ":" + name.
std::optional<std::size_t> find_channel(const Dataset& ds, std::string_view name);

// Removes every virtual channel, then appends `channels`, each marked virtual.
void replace_virtual_channels(Dataset& ds, std::vector<Channel> channels);

// Replaces the virtual channel called `name` (a recorded one of that name stays) by a new last
// channel. An empty unit gives no calibration.
void add_derived_channel(Dataset& ds, const std::string& name, std::vector<double> values,
                         std::optional<std::vector<double>> time, const std::string& unit);

// 1 / median of up to 129 positive steps around the middle of the channel's time axis; 0 when
// there are none.
double estimate_sample_rate(const Dataset& ds, const Channel& ch);

// The two-point master axis of readers whose channels all carry their own time.
std::vector<double> two_point_master_axis(double duration);

}  // namespace tv

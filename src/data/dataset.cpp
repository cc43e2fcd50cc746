/*
 * Finds channels by name, swaps in the channels that formulas or other code compute, and derives
 * rates and spans of time axes. The name lookups share one linear scan from the front, so the
 * first of several equal names wins. Replacing virtual channels closes the readers and takes a new
 * generation before the columns change, while a single derived channel goes through
 * change_channels.
 */
#include "data/dataset.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "data/channel_change.h"

namespace tv {

std::optional<std::size_t> exact_channel_index(const Dataset& ds, std::string_view name) {
  for (std::size_t i = 0; i < ds.channels.size(); ++i)
    if (ds.channels[i].name == name) return i;
  return std::nullopt;
}

const Channel* find_exact_channel(const Dataset& ds, std::string_view name) {
  const auto i = exact_channel_index(ds, name);
  return i ? &ds.channels[*i] : nullptr;
}

Channel* find_exact_channel(Dataset& ds, std::string_view name) {
  const auto i = exact_channel_index(ds, name);
  return i ? &ds.channels[*i] : nullptr;
}

// With "speed", an exact "speed" wins even when "GPS:speed" stands before it. The length test
// guarantees a character ahead of the suffix, so the index of the colon cannot wrap.
std::optional<std::size_t> find_channel(const Dataset& ds, std::string_view name) {
  if (const auto i = exact_channel_index(ds, name)) return i;
  for (std::size_t i = 0; i < ds.channels.size(); ++i) {
    const std::string& n = ds.channels[i].name;
    if (n.size() >= name.size() + 1 && n.compare(n.size() - name.size(), name.size(), name) == 0 &&
        n[n.size() - name.size() - 1] == ':')
      return i;
  }
  return std::nullopt;
}

// The counter is atomic, so datasets made on different threads get different numbers; the first is
// 1.
std::uint64_t next_dataset_generation() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

bool made_by_formula(const Channel& c) {
  if (!c.formula) return false;
  // Once the formula has run, `values` holds its output, so only the saved series can tell.
  return c.before_formula ? c.before_formula->values.empty() : c.values.empty();
}

void replace_virtual_channels(Dataset& ds, std::vector<Channel> channels) {
  // Workers read the columns in place, so they must be gone before channels are erased or moved.
  ds.readers.close();
  ds.generation = next_dataset_generation();
  std::erase_if(ds.channels, [](const Channel& c) { return c.is_virtual; });
  for (auto& c : channels) {
    c.is_virtual = true;
    ds.channels.push_back(std::move(c));
  }
}

void add_derived_channel(Dataset& ds, const std::string& name, std::vector<double> values,
                         std::optional<std::vector<double>> time, const std::string& unit) {
  ChannelChange change;
  change.added.push_back(derived_channel(name, std::move(values), std::move(time), unit));
  change_channels(ds, std::move(change));
}

double estimate_sample_rate(const Dataset& ds, const Channel& ch) {
  const std::vector<double>& t = ds.channel_time(ch);
  const std::size_t n = t.size();
  if (n < 2) return 0.0;
  const std::size_t m = std::min<std::size_t>(n - 1, 129);
  // Centres the window: 1000 samples give m = 129 and start = 435, 10 samples give m = 9 and start
  // = 0.
  const std::size_t start = (n - 1 - m) / 2;
  double steps[129];
  std::size_t k = 0;
  for (std::size_t i = start; i < start + m; ++i) {
    double d = t[i + 1] - t[i];
    // A NaN difference fails this test too, which keeps the sort below well defined.
    if (d > 0) steps[k++] = d;
  }
  if (k == 0) return 0.0;
  std::sort(steps, steps + k);
  // The median ignores a lone gap: steps 0.01, 0.01 and 5 give 100 Hz.
  double step = steps[k / 2];
  return step > 0 ? 1.0 / step : 0.0;
}

std::vector<double> two_point_master_axis(double duration) {
  // NaN is tested apart because std::max would return it; a negative duration also ends at 1e-6.
  double end = (std::isnan(duration) || duration == 0.0) ? 1e-6 : std::max(duration, 1e-6);
  return {0.0, end};
}

}  // namespace tv

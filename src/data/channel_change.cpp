#include "data/channel_change.h"

#include <algorithm>
#include <set>

namespace tv {

Channel derived_channel(std::string name, std::vector<double> values,
                        std::optional<std::vector<double>> time, const std::string& unit) {
  Channel c;
  c.name = std::move(name);
  c.values = std::move(values);
  c.time = std::move(time);
  if (!unit.empty()) c.cal = ChannelCal{1.0, 0.0, unit};
  c.is_virtual = true;
  return c;
}

std::vector<std::pair<std::string, std::string>> change_channels(Dataset& ds,
                                                                 ChannelChange change) {
  ds.generation = next_dataset_generation();
  if (change.drop_derived)
    std::erase_if(ds.channels, [](const Channel& c) { return c.is_virtual; });
  if (!change.removed.empty()) {
    const std::set<std::string> gone(change.removed.begin(), change.removed.end());
    std::erase_if(ds.channels, [&](const Channel& c) { return gone.count(c.name) != 0; });
  }
  std::vector<std::pair<std::string, std::string>> renames;
  for (auto& [name, channel] : change.replaced) {
    Channel* old = find_exact_channel(ds, name);
    if (!old) continue;
    if (channel.name != name) renames.emplace_back(name, channel.name);
    *old = std::move(channel);
  }
  for (Channel& c : change.added) {
    if (c.is_virtual)
      std::erase_if(ds.channels,
                    [&](const Channel& o) { return o.is_virtual && o.name == c.name; });
    ds.channels.push_back(std::move(c));
  }
  return renames;
}

}  // namespace tv

#include "data/channel_change.h"

#include <algorithm>
#include <set>

#include "base/lang.h"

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

namespace {

std::string name_taken(const std::string& name) {
  return trf("Canal {} non ajouté : la capture a déjà un canal de ce nom.",
             "Channel {} was not added: the recording already has a channel of that name.", name);
}

}  // namespace

ChannelChangeOutcome change_channels(Dataset& ds, ChannelChange change) {
  ds.readers.close();  // channels go or move: no worker reads them from here on
  ds.generation = next_dataset_generation();
  ChannelChangeOutcome out;
  if (change.drop_derived)
    std::erase_if(ds.channels, [](const Channel& c) { return c.is_virtual; });
  if (!change.removed.empty()) {
    const std::set<std::string> gone(change.removed.begin(), change.removed.end());
    std::erase_if(ds.channels, [&](const Channel& c) { return gone.count(c.name) != 0; });
  }
  for (auto& [name, channel] : change.replaced) {
    Channel* old = find_exact_channel(ds, name);
    if (!old) continue;
    if (channel.name != name) {
      // A new name already in use would make two channels of one name.
      if (find_exact_channel(ds, channel.name)) {
        out.messages.push_back(name_taken(channel.name));
        continue;
      }
      out.renames.emplace_back(name, channel.name);
    }
    *old = std::move(channel);
  }
  for (Channel& c : change.added) {
    const auto same = exact_channel_index(ds, c.name);
    if (!same) {
      ds.channels.push_back(std::move(c));
      continue;
    }
    const Channel& old = ds.channels[*same];
    if (c.is_virtual && (old.is_virtual || made_by_formula(old))) {
      // A derived channel renews the derived one of its name and takes the place of a formula
      // channel of that name, with a word: the formula is named so that it can be made again
      // under another name.
      if (!old.is_virtual)
        out.messages.push_back(
            trf("Le canal {} calculé remplace le canal de formule du même nom (formule : {}).",
                "The computed channel {} takes the place of the formula channel of that name "
                "(formula: {}).",
                c.name, *old.formula));
      ds.channels.erase(ds.channels.begin() + static_cast<std::ptrdiff_t>(*same));
      ds.channels.push_back(std::move(c));
      continue;
    }
    // The recording's own channels (also one that carries a formula), alias channels and
    // formula channels are never replaced by an arriving one.
    out.messages.push_back(name_taken(c.name));
  }
  return out;
}

}  // namespace tv

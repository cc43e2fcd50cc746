// Channel aliases: a standard name given to the first candidate channel present.
#include "app/aliases.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/channel_change.h"
#include "base/utf.h"

namespace tv {

ChannelChange alias_channel_change(App& app) {
  ChannelChange change;
  if (!app.dataset) return change;
  const Dataset& ds = *app.dataset;
  change.removed = std::move(app.alias_channels);
  app.alias_channels.clear();
  const std::set<std::string> previous(change.removed.begin(), change.removed.end());
  // The recording's own channels: the earlier alias channels go before these are made.
  const auto recorded = [&](const std::string& name) -> const Channel* {
    return previous.count(name) ? nullptr : find_exact_channel(ds, name);
  };

  for (const AliasConfig& alias : app.aliases) {
    const std::string target(trim_unicode(alias.target));
    if (target.empty()) continue;
    const auto named = [&target](const Channel& c) { return c.name == target; };
    if (recorded(target) || std::any_of(change.added.begin(), change.added.end(), named)) continue;
    for (const AliasCandidate& cand : alias.candidates) {
      // Only channels of the recording itself: aliases never chain.
      const Channel* it = recorded(cand.channel);
      if (!it) continue;
      Channel ch;
      ch.name = target;
      ch.values.reserve(it->values.size());
      for (double v : it->values) ch.values.push_back(cand.offset + cand.scale * v);
      ch.time = it->time;
      change.added.push_back(std::move(ch));
      break;
    }
  }
  for (const Channel& c : change.added) app.alias_channels.push_back(c.name);
  return change;
}

void resolve_channel_aliases(App& app) {
  if (!app.dataset) return;
  apply_channel_change(app, alias_channel_change(app));
}

}  // namespace tv

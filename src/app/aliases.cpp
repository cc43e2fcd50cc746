// Channel aliases: a standard name given to the first candidate channel present.
#include "app/aliases.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/utf.h"

namespace tv {

void resolve_channel_aliases(App& app) {
  if (!app.dataset) return;
  Dataset& ds = *app.dataset;
  const std::set<std::string> previous(app.alias_channels.begin(), app.alias_channels.end());
  std::erase_if(ds.channels, [&](const Channel& c) { return previous.count(c.name) != 0; });
  app.alias_channels.clear();

  std::vector<Channel> created;
  for (const AliasConfig& alias : app.aliases) {
    const std::string target(trim_unicode(alias.target));
    if (target.empty()) continue;
    const auto named = [&target](const Channel& c) { return c.name == target; };
    if (find_exact_channel(ds, target) || std::any_of(created.begin(), created.end(), named))
      continue;
    for (const AliasCandidate& cand : alias.candidates) {
      // Only channels of the recording itself: aliases never chain.
      const Channel* it = find_exact_channel(ds, cand.channel);
      if (!it) continue;
      Channel ch;
      ch.name = target;
      ch.values.reserve(it->values.size());
      for (double v : it->values) ch.values.push_back(cand.offset + cand.scale * v);
      ch.time = it->time;
      created.push_back(std::move(ch));
      break;
    }
  }
  for (Channel& c : created) {
    app.alias_channels.push_back(c.name);
    ds.channels.push_back(std::move(c));
  }
}

}  // namespace tv

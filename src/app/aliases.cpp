// Channel aliases (a standard name given to the first candidate channel present) and the name
// search of the channel lists.
#include <algorithm>
#include <set>
#include <utility>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "app/app.h"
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

namespace {

// Full Unicode lower case (ß stays, İ becomes i̇, Σ at a word's end becomes ς).
std::string unicode_lower(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::vector<std::size_t> filter_channel_indices(std::span<const std::string> names,
                                                std::string_view search, bool sort_az) {
  const std::string needle = unicode_lower(trim_unicode(search));
  std::vector<std::string> lower;
  lower.reserve(names.size());
  for (const std::string& n : names) lower.push_back(unicode_lower(n));
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (needle.empty() || lower[i].find(needle) != std::string::npos) out.push_back(i);
  if (sort_az)
    std::stable_sort(out.begin(), out.end(),
                     [&lower](std::size_t a, std::size_t b) { return lower[a] < lower[b]; });
  return out;
}

}  // namespace tv

// Stand-in for the shell's channel name search until the application module lands; delete this
// file then (the declaration there is the same).
#include <algorithm>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

#include "base/utf.h"

namespace tv {

namespace {
std::string unicode_lower(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower()
      .toUTF8String(out);
  return out;
}
}  // namespace

std::vector<std::size_t> filter_channel_indices(std::span<const std::string> names,
                                                std::string_view search, bool sort_az) {
  const std::string needle = unicode_lower(trim_unicode(search));
  std::vector<std::string> lower(names.size());
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < names.size(); ++i) {
    lower[i] = unicode_lower(names[i]);
    if (needle.empty() || lower[i].find(needle) != std::string::npos) kept.push_back(i);
  }
  if (sort_az)
    std::stable_sort(kept.begin(), kept.end(),
                     [&](std::size_t a, std::size_t b) { return lower[a] < lower[b]; });
  return kept;
}

}  // namespace tv

/*
 * Keeps the filtered values of compared channels from one pass to the next, so that an unchanged
 * channel is not filtered again. A pass calls begin, then prepare for each channel, then finish,
 * which drops entries not prepared since begin; find only looks up.
 */
#include "plot_model/compare_values.h"

#include <optional>

#include "compute/dsp.h"

namespace tv {

CompareValueStore::Key CompareValueStore::key_of(const Dataset& source, const Channel& ch) {
  const double scale = ch.cal ? ch.cal->scale : 1.0, offset = ch.cal ? ch.cal->offset : 0.0;
  return Key{source.generation, ch.name, static_cast<int>(ch.filter.kind), ch.filter.param, scale, offset};
}

void CompareValueStore::begin() {
  for (auto& [k, e] : entries_) e.used = false;
}

void CompareValueStore::prepare(const Dataset& source, const Channel& ch) {
  if (!filter_applies(ch.filter)) return;
  auto [it, fresh] = entries_.try_emplace(key_of(source, ch));
  it->second.used = true;
  if (!fresh) return;
  std::optional<std::vector<double>> shown = shown_values(ch, source.channel_time(ch));
  // When shown_values gives no result, the channel's raw values are stored, so find still returns
  // an entry.
  it->second.values = shown ? std::move(*shown) : ch.values;
}

void CompareValueStore::finish() {
  std::erase_if(entries_, [](const auto& kv) { return !kv.second.used; });
}

const std::vector<double>* CompareValueStore::find(const Dataset& source, const Channel& ch) const {
  auto it = entries_.find(key_of(source, ch));
  return it == entries_.end() ? nullptr : &it->second.values;
}

}  // namespace tv

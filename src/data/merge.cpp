/*
 * Merges recordings by adding one constant per source to its channel times. Prefixes and the
 * earliest finite UTC clock are worked out over all inputs first, because each channel's name and
 * shift depend on them; a second pass then copies the channels and widens the common time span.
 * The report tells how sources without a clock were placed and what time zero means.
 */
#include "data/merge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include <date/date.h>

#include "base/lang.h"
#include "base/utf.h"

namespace tv {

namespace {

// Seconds of 0001-01-01 00:00:00 and 9999-12-31 23:59:59 UTC.
constexpr double kFirstShownSecond = -62135596800.0;
constexpr double kLastShownSecond = 253402300799.0;

// "%Y-%m-%d %H:%M:%S UTC" of the whole seconds of `t`; empty outside the years 1 to 9999.
std::string utc_text(double t) {
  const double whole = std::trunc(t);
  // Written as a negated "inside" test so that NaN also gives the empty text. It has to come
  // before the cast, which is undefined for a double that does not fit the integer.
  if (!(whole >= kFirstShownSecond && whole <= kLastShownSecond)) return {};
  const date::sys_seconds s{std::chrono::seconds{static_cast<std::int64_t>(whole)}};
  return date::format("%Y-%m-%d %H:%M:%S UTC", s);
}

}  // namespace

std::string source_prefix_from_name(std::string_view name) {
  std::string p(trim_unicode(name));
  std::replace(p.begin(), p.end(), ':', '_');
  return p.empty() ? std::string("source") : p;
}

Result<MergeOutput> merge_sources(const std::vector<MergeInput>& inputs) {
  if (inputs.empty()) return fail(tr("Aucune source à fusionner.", "No source to merge."));

  std::vector<std::string> prefixes;
  std::unordered_map<std::string, std::size_t> seen;
  for (const MergeInput& in : inputs) {
    std::string p = source_prefix_from_name(in.name);
    // The count includes this source, so two inputs named "run" get the prefixes "run" and "run
    // (2)".
    const std::size_t k = ++seen[p];
    prefixes.push_back(k == 1 ? std::move(p) : fmt::format("{} ({})", p, k));
  }

  // A clock that is not a finite number cannot place anything: such a source counts as one
  // without a clock.
  auto clock_of = [](const Dataset& ds) -> std::optional<double> {
    if (ds.epoch_utc && std::isfinite(*ds.epoch_utc)) return ds.epoch_utc;
    return std::nullopt;
  };
  std::optional<double> origin;
  for (const MergeInput& in : inputs) {
    if (auto e = clock_of(in.dataset)) origin = origin ? std::min(*origin, *e) : *e;
  }

  MergeOutput out;
  Dataset& ds = out.dataset;
  double start = std::numeric_limits<double>::infinity();
  double end = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Dataset& src = inputs[i].dataset;
    double offset = inputs[i].offset;
    if (auto e = clock_of(src)) {
      // A usable clock overrides the manual offset. With clocks 100 and 130 the origin is 100 and
      // the offsets are 0 and 30. The origin is set whenever one source has a clock, so it can be
      // read here.
      offset = *e - *origin;
    } else if (origin) {
      // Reported only when other sources do have a clock; if none has, the closing line of the
      // report covers them all.
      out.report.push_back(trf("« {} » sans horloge UTC : placé à {:+.3f} s du début (ajustable).",
                               "“{}” has no UTC clock: placed at {:+.3f} s from the start (adjustable).",
                               prefixes[i], offset));
    }
    for (const Channel& c : src.channels) {
      Channel m;
      m.filter = c.filter;
      m.name = fmt::format("{}:{}", prefixes[i], c.name);
      m.values = c.values;
      m.cal = c.cal;
      const std::vector<double>& ref = src.channel_time(c);
      std::vector<double> t(c.values.size());
      if (ref.size() == c.values.size()) {
        for (std::size_t k = 0; k < t.size(); ++k) t[k] = ref[k] + offset;
      } else {
        // Times that do not match the values: one second apart from the offset.
        for (std::size_t k = 0; k < t.size(); ++k) t[k] = offset + static_cast<double>(k);
      }
      // Only the first and last times are looked at, so the span relies on times in rising order.
      // A NaN at either end leaves that bound as it was.
      if (!t.empty()) {
        if (!std::isnan(t.front())) start = std::min(start, t.front());
        if (!std::isnan(t.back())) end = std::max(end, t.back());
      }
      m.time = std::move(t);
      ds.channels.push_back(std::move(m));
    }
  }
  if (ds.channels.empty())
    return fail(tr("Les sources ne contiennent aucune voie.", "The sources contain no channel."));

  ds.epoch_utc = origin;
  ds.source = fmt::format("{} + {} source(s)", prefixes.front(), inputs.size() - 1);
  // The bounds stay infinite when no channel has a sample with a usable end time; a tiny axis that
  // is not of zero length then stands in.
  if (std::isfinite(start) && std::isfinite(end))
    ds.time = {start, end};
  else
    ds.time = {0.0, 1e-6};
  if (origin)
    out.report.push_back(trf("Origine commune (UTC le plus ancien) : {}.",
                             "Common origin (earliest UTC): {}.", utc_text(*origin)));
  else
    out.report.push_back(tr("Pas d'horloge UTC commune : fichiers alignés au début (décalages manuels).",
                            "No common UTC clock: files aligned at the start (manual offsets)."));
  return out;
}

}  // namespace tv

/*
 * Cuts a recording into laps. compute_laps gathers candidate times from the manual cuts, the
 * threshold crossings of trigger_cuts and the gate crossings of gate_cuts, which may come
 * unsorted, repeated or out of range. It then filters, sorts and thins them in that order, adds
 * the recording's two ends and hands the boundaries to laps_from_boundaries. Nothing is kept
 * between calls, and a source that yields nothing leaves the others unaffected.
 */
#include "compute/laps.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "compute/dsp.h"
#include "compute/resample.h"

namespace tv {
namespace {

std::vector<double> calibrated(const Channel& c) {
  std::vector<double> v = c.values;
  if (c.cal)
    for (double& x : v) x = c.cal->scale * x + c.cal->offset;
  return v;
}

// Calibrated values of `c` on `base`: as they stand when the channel already uses that very
// time list, else linearly resampled (NaN outside the channel's span).
std::vector<double> on_time_base(const Dataset& ds, const Channel& c,
                                 const std::vector<double>& base) {
  const std::vector<double>& own = ds.channel_time(c);
  std::vector<double> v = calibrated(c);
  // Compares addresses, not contents, so `base` must be the very reference channel_time returned;
  // a copy of it would be resampled instead.
  if (&own == &base) return v;
  return resample_linear(own, v, base);
}

// The previous sample must lie strictly beyond the threshold while the current one may equal it,
// so touching it counts once: with a threshold of 5, the samples 4, 5, 6 fire on 4→5 and not again
// on 5→6.
bool crosses(Edge edge, double p, double c, double thr) {
  const bool rising = p < thr && thr <= c;
  const bool falling = p > thr && thr >= c;
  switch (edge) {
    case Edge::Rising:
      return rising;
    case Edge::Falling:
      return falling;
    case Edge::Both:
      return rising || falling;
  }
  return false;
}

struct FlatPoint {
  double t, north, east;
};

}  // namespace

std::vector<double> trigger_cuts(const Dataset& ds, const TriggerConfig& trig) {
  std::vector<double> cuts;
  const Channel* ch = find_exact_channel(ds, trig.channel);
  if (!ch) return cuts;
  const std::vector<double>& t = ds.channel_time(*ch);
  std::optional<std::vector<double>> shown = shown_values(*ch, t);
  std::vector<double> v = shown ? std::move(*shown) : ch->values;
  const double thr = trig.threshold;
  const std::size_t n = std::min(t.size(), v.size());
  for (std::size_t i = 1; i < n; ++i) {
    const double p = v[i - 1], c = v[i];
    // A non-finite sample breaks the chain, so no crossing is inferred across a gap.
    if (!std::isfinite(p) || !std::isfinite(c) || p == c) continue;
    if (!crosses(trig.edge, p, c, thr)) continue;
    // Interpolates the moment of crossing: from 2 at 10 s to 6 at 11 s with a threshold of 3, f is
    // 0.25 and the cut falls at 10.25 s.
    const double f = std::clamp((thr - p) / (c - p), 0.0, 1.0);
    cuts.push_back(t[i - 1] + f * (t[i] - t[i - 1]));
  }
  return cuts;
}

std::vector<double> gate_cuts(const Dataset& ds, const GateConfig& gate, std::string_view lat_name,
                              std::string_view lon_name) {
  std::vector<double> cuts;
  const Channel* lat_ch = find_exact_channel(ds, lat_name);
  const Channel* lon_ch = find_exact_channel(ds, lon_name);
  if (!lat_ch || !lon_ch) return cuts;
  const Channel* valid_ch = find_exact_channel(ds, "gps_valid");

  // Latitude's time list is the common base; longitude and validity are brought onto it so that
  // one index means one moment in all three.
  const std::vector<double>& base = ds.channel_time(*lat_ch);
  const std::vector<double> lat = on_time_base(ds, *lat_ch, base);
  const std::vector<double> lon = on_time_base(ds, *lon_ch, base);
  std::optional<std::vector<double>> valid;
  if (valid_ch) valid = on_time_base(ds, *valid_ch, base);

  const double mid_lat = (gate.a[0] + gate.b[0]) / 2;
  const double mid_lon = (gate.a[1] + gate.b[1]) / 2;
  // East distances shrink with the cosine of the latitude: at 60° a degree of longitude counts for
  // 55660, half its size at the equator. Track and gate must share this scale and origin to be
  // comparable.
  const double east_scale = 111320.0 * std::cos(mid_lat * 0.017453292519943295);
  auto to_flat = [&](double t, double la, double lo) {
    return FlatPoint{t, (la - mid_lat) * 110574.0, (lo - mid_lon) * east_scale};
  };

  const std::size_t n = std::min({lat.size(), lon.size(), base.size()});
  std::vector<FlatPoint> track;
  track.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double la = lat[i], lo = lon[i];
    if (!std::isfinite(la) || !std::isfinite(lo)) continue;
    if (std::abs(lo) > 180 || std::abs(la) > 90) continue;
    if (la == 0 && lo == 0) continue;
    // Resampling can give validity values between 0 and 1, hence the 0.5 limit. Outside that
    // channel's span the value is NaN, which fails the comparison and drops the point.
    if (valid && !(i < valid->size() && (*valid)[i] >= 0.5)) continue;
    track.push_back(to_flat(base[i], la, lo));
  }
  if (track.size() < 2) return cuts;

  const FlatPoint a = to_flat(0, gate.a[0], gate.a[1]);
  const FlatPoint b = to_flat(0, gate.b[0], gate.b[1]);
  const double g_n = b.north - a.north, g_e = b.east - a.east;
  for (std::size_t i = 1; i < track.size(); ++i) {
    const FlatPoint& p = track[i - 1];
    const FlatPoint& q = track[i];
    const double d_n = q.north - p.north, d_e = q.east - p.east;
    const double w_n = a.north - p.north, w_e = a.east - p.east;
    // Solves p + s·d = a + u·g, with s the fraction along the track step and u the fraction along
    // the gate. For g = (0, 10), d = (8, 0) and w = (2, -5) as (north, east), det is -80, s is
    // 0.25 and u is 0.5: the gate is cut in its middle, a quarter into the step.
    const double det = g_n * d_e - g_e * d_n;
    if (!(std::abs(det) > 1e-12)) continue;  // parallel to the gate (or not a number)
    const double s = (g_n * w_e - g_e * w_n) / det;
    const double u = (d_n * w_e - d_e * w_n) / det;
    // Both ends count, so a track point right on the gate can give the same cut from the steps
    // before and after it; the minimum gap in compute_laps merges them. Crossings in either
    // direction are taken.
    if (s >= 0 && s <= 1 && u >= 0 && u <= 1) cuts.push_back(p.t + s * (q.t - p.t));
  }
  return cuts;
}

std::vector<Lap> laps_from_boundaries(std::span<const double> boundaries) {
  std::vector<Lap> laps;
  for (std::size_t k = 1; k < boundaries.size(); ++k)
    laps.push_back(Lap{k, boundaries[k - 1], boundaries[k]});
  return laps;
}

std::vector<Lap> compute_laps(const Dataset& ds, const LapConfig& cfg, std::string_view lat_name,
                              std::string_view lon_name) {
  if (ds.time.empty()) return {};
  const double t_first = ds.time.front(), t_last = ds.time.back();
  if (!(t_last > t_first)) return {};

  std::vector<double> cand = cfg.manual;
  if (cfg.trigger) {
    const auto c = trigger_cuts(ds, *cfg.trigger);
    cand.insert(cand.end(), c.begin(), c.end());
  }
  if (cfg.gate) {
    const auto c = gate_cuts(ds, *cfg.gate, lat_name, lon_name);
    cand.insert(cand.end(), c.begin(), c.end());
  }
  // Must come before the sort, since NaN has no place in its ordering. Cuts at the very ends go
  // too, as those times become boundaries anyway.
  std::erase_if(cand, [&](double c) { return !std::isfinite(c) || !(c > t_first && c < t_last); });
  std::sort(cand.begin(), cand.end());

  // Written so that a NaN minimum also falls back to the floor.
  const double min_gap = cfg.min_lap_s >= kMinLapFloorS ? cfg.min_lap_s : kMinLapFloorS;
  std::vector<double> bounds{t_first};
  double last = t_first;
  for (double c : cand) {
    // The gap is measured from the last cut kept, not the last candidate: from 0 with a gap of 5,
    // the candidates 3, 6, 10, 12 leave 6 and 12.
    if (c - last >= min_gap) {
      bounds.push_back(c);
      last = c;
    }
  }
  if (bounds.size() == 1) return {};
  // The end is added without a gap test, so the last lap may be shorter than the minimum.
  bounds.push_back(t_last);
  return laps_from_boundaries(bounds);
}

}  // namespace tv

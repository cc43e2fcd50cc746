/*
 * Looks up terrain heights over HTTP and fits them back onto a GPS track. Samples are first put on
 * one time base, then reduced to distinct grid cells, so that the services are asked once per cell
 * rather than once per sample. The cell positions go out in batches with pauses and retries, and
 * the heights return in the same order, which is the only link between a height and its cell. The
 * resulting steps along the track are then smoothed over time. The grid lookup shares the batching
 * but neither the cells nor the smoothing. Cancellation and the deadline travel in the service
 * object through all of these calls.
 */
#include "geo/elevation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "base/lang.h"
#include "settings/elevation_json.h"

namespace tv {

namespace {

// Indexed by the value of ElevationSource, so the order must follow the enum. In latitude the
// steps are about 111 m, 33 m and 28 m.
constexpr double kSteps[] = {0.001, 0.0003, 0.00025};
// Positions per request: 250 cells become requests of 100, 100 and 50.
constexpr std::size_t kBatch = 100;
constexpr int kMaxRetries = 5;  // six requests at most
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A value outside the enum falls back to the first step instead of reading past the table.
std::size_t source_index(ElevationSource s) {
  const auto i = static_cast<std::size_t>(s);
  return i < 3 ? i : 0;
}

std::string incomplete() { return tr("Réponse d'élévation incomplète.", "Incomplete elevation response."); }

// A pause of the lookup: false when the job was dropped meanwhile.
bool pause(const ElevationService& s, double seconds) {
  // An installed `sleep` replaces both the wait and the cancellation test, so its result alone
  // decides. The plain sleep below can't be interrupted and notices a cancellation only after it
  // has run its full time.
  if (s.sleep) return s.sleep(seconds);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return !(s.cancelled && s.cancelled());
}

bool cancelled(const ElevationService& s) { return s.cancelled && s.cancelled(); }

// The lookup ends quietly: its job is gone and nobody reads the text.
Unexpected dropped() { return fail(tr("recherche abandonnée", "lookup abandoned")); }

std::int32_t saturate(double q) {
  const double r = std::round(q);  // halves away from zero
  // Written as a negated comparison so that NaN also lands here. Casting NaN or an out-of-range
  // double to an integer is undefined behaviour, so both must be caught before the cast.
  if (!(r > static_cast<double>(std::numeric_limits<std::int32_t>::min())))
    return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

// Seconds of a retry-after header: an unsigned decimal integer, "+" allowed; none otherwise.
std::optional<std::uint64_t> retry_after_seconds(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  // A lone "+" is empty after this and gives none. So does the date form of the header, at its
  // first letter, and the caller then keeps its own waiting time.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    // Capping at 2^30 after each digit keeps the next n * 10 + 9 far below the 64-bit limit,
    // however long the header is.
    n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'), 1u << 30);
  }
  return n;
}

// Packs both indices into one 64-bit key. The casts through uint32 matter: a negative second index
// would otherwise extend its sign over the upper half and wipe out the first. Multiplying by an
// odd constant spreads neighbouring cells without making two keys equal.
struct CellHash {
  std::size_t operator()(const std::pair<std::int32_t, std::int32_t>& c) const {
    const std::uint64_t k = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.first)) << 32) |
                            static_cast<std::uint32_t>(c.second);
    return std::hash<std::uint64_t>{}(k * 0x9E3779B97F4A7C15ull);
  }
};

// Sends `lats`/`lngs` (already written) to the service in batches, pausing between them, and
// gives one height per position.
Result<std::vector<double>> query_batches(const ElevationService& service, ElevationSource source,
                                          const std::vector<std::string>& lats,
                                          const std::vector<std::string>& lngs) {
  std::vector<double> out;
  out.reserve(lats.size());
  for (std::size_t start = 0; start < lats.size(); start += kBatch) {
    // The pause stands between requests, not before the first or after the last, so a lookup that
    // fits in one batch does not wait.
    if (start > 0 && !pause(service, elevation_pause_s(source))) return dropped();
    const std::size_t n = std::min(kBatch, lats.size() - start);
    const std::string url = build_elevation_url(service, source, std::span(lats).subspan(start, n),
                                                std::span(lngs).subspan(start, n));
    auto heights = http_get_with_retry(service, source, url);
    if (!heights) return fail(std::move(heights).error());
    // Heights are matched to positions by index alone. One missing value would shift all later
    // ones onto wrong positions, so a count mismatch fails the lookup, and the batches already
    // received are discarded.
    if (heights->size() != n) return fail(incomplete());
    out.insert(out.end(), heights->begin(), heights->end());
  }
  return out;
}

// Linear interpolation of (t, v) at time x, NaN outside [t.front(), t.back()].
double interpolate_at(std::span<const double> t, std::span<const double> v, double x) {
  const std::size_t n = std::min(t.size(), v.size());
  if (n == 0 || !std::isfinite(x) || x < t[0] || x > t[n - 1]) return kNaN;
  // Needs ascending times. With t = {0, 10}, v = {1, 3} and x = 5, k becomes 1 and the result is 1
  // + 2 * 5 / 10 = 2. A NaN in either neighbouring value carries through to the result.
  const auto it = std::lower_bound(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n), x);
  const std::size_t k = static_cast<std::size_t>(it - t.begin());
  if (k >= n) return v[n - 1];
  if (t[k] == x || k == 0) return v[k];
  const double t0 = t[k - 1], t1 = t[k];
  if (!(t1 > t0)) return v[k - 1];
  return v[k - 1] + (v[k] - v[k - 1]) * (x - t0) / (t1 - t0);
}

// The sample of sorted times `t` nearest to x; none outside [t.front(), t.back()].
std::optional<std::size_t> nearest_sample(std::span<const double> t, double x) {
  if (t.empty() || !std::isfinite(x) || x < t.front() || x > t.back()) return std::nullopt;
  const std::size_t k = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), x) - t.begin());
  if (k == 0) return 0;
  if (k >= t.size()) return t.size() - 1;
  // On a tie the earlier sample wins.
  return (x - t[k - 1] <= t[k] - x) ? k - 1 : k;
}

}  // namespace

double elevation_grid_step(ElevationSource source) { return kSteps[source_index(source)]; }

double elevation_pause_s(ElevationSource source) {
  return source == ElevationSource::OpenMeteo ? 0.4 : 1.1;
}

// With a step of 0.001, (48.8566, 2.3522) falls in cell (48857, 2352), whose centre is (48.857,
// 2.352). Multiplying the indices by the step gives that centre back, which lookup_track_elevation
// uses as the position to query.
std::pair<std::int32_t, std::int32_t> elevation_cell(double lat, double lon, double step) {
  return {saturate(lat / step), saturate(lon / step)};
}

// `sleep`, `cancelled` and `deadline` stay unset here; start_elevation_worker installs them. Used
// directly, the service sleeps plainly and has no overall time limit.
ElevationService elevation_service(const std::optional<WebSettings>& web, std::shared_ptr<HttpClient> client) {
  ElevationService s;
  s.client = std::move(client);
  s.open_meteo_url = web_base_url(web ? web->open_meteo_url : std::nullopt, kOpenMeteoPublicUrl);
  s.opentopodata_url = web_base_url(web ? web->opentopodata_url : std::nullopt, kOpenTopoDataPublicUrl);
  return s;
}

// Open-Meteo takes two parallel lists, "latitude=1,2&longitude=3,4". OpenTopoData takes pairs,
// "1,3|2,4", with the bar percent-encoded as %7C. The texts are inserted as they are, so they must
// already be fit for a URL.
std::string build_elevation_url(const ElevationService& service, ElevationSource source,
                                std::span<const std::string> lats, std::span<const std::string> lngs) {
  const std::size_t n = std::min(lats.size(), lngs.size());
  std::string url;
  if (source == ElevationSource::OpenMeteo) {
    url = service.open_meteo_url + "/v1/elevation?latitude=";
    for (std::size_t i = 0; i < n; ++i) (url += i ? "," : "") += lats[i];
    url += "&longitude=";
    for (std::size_t i = 0; i < n; ++i) (url += i ? "," : "") += lngs[i];
    return url;
  }
  url = service.opentopodata_url + "/v1/" + (source == ElevationSource::Srtm30m ? "srtm30m" : "eudem25m") +
        "?locations=";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) url += "%7C";
    url += lats[i];
    url += ',';
    url += lngs[i];
  }
  url += "&interpolation=bilinear";
  return url;
}

// Only status 429 and 5xx are retried. A transport failure or another error status ends the lookup
// at once, and so does the sixth refusal in a row. The number of heights is not checked here;
// query_batches does that.
Result<std::vector<double>> http_get_with_retry(const ElevationService& service, ElevationSource source,
                                                const std::string& url) {
  if (!service.client) return fail(http_network_error(tr("aucun client", "no client")));
  for (int attempt = 0;; ++attempt) {
    if (cancelled(service)) return dropped();
    HttpCall call;
    call.max_body_bytes = service.max_body_bytes;
    // This limit applies to each request anew, while the deadline passed to fetch_within is the
    // same for all attempts and batches.
    call.total_timeout_s = service.request_timeout_s;
    call.cancelled = service.cancelled;
    auto r = fetch_within(*service.client, url, call, service.deadline);
    // The client's text already reads "Réseau : …" / "Network: …".
    if (!r) return fail(std::move(r).error());
    if (r->is_error()) {
      const long status = r->status;
      if ((status == 429 || status >= 500) && attempt < kMaxRetries) {
        // The waits double: 1, 2, 4, 8 and 16 s, 31 s in total over five retries. A readable
        // retry-after header takes precedence, held to 1 to 60 s, so "0" still waits a second and
        // "120" waits 60.
        double wait = std::min(60.0, std::ldexp(1.0, attempt));
        if (auto h = r->header("retry-after"))
          if (auto s = retry_after_seconds(*h))
            wait = static_cast<double>(std::clamp<std::uint64_t>(*s, 1, 60));
        if (!pause(service, wait)) return dropped();
        continue;
      }
      return fail(fmt::format("API élévation : HTTP {} (limite de débit ? réessayez plus tard)", status));
    }
    return source == ElevationSource::OpenMeteo ? open_meteo_altitudes(r->body) : topo_altitudes(r->body);
  }
}

Result<std::vector<double>> lookup_track_elevation(const ElevationService& service, ElevationSource source,
                                                   std::span<const double> times,
                                                   std::span<const double> lats,
                                                   std::span<const double> lngs,
                                                   std::span<const std::uint8_t> valid) {
  using Cell = std::pair<std::int32_t, std::int32_t>;
  // Works in three steps: assign each usable sample to a cell, fetch one height per cell, then
  // smooth the stairs this leaves along the track. Samples that were passed over stay NaN in the
  // output, so its length and indices match `lats`.
  const double step = elevation_grid_step(source);
  const std::size_t n = lats.size();

  // Cells in the order the track reaches them; a sample that passes keeps its cell's slot.
  std::unordered_map<Cell, std::size_t, CellHash> slot_of;
  std::vector<Cell> cells;
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> sample_slot(n, kNone);
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= valid.size() || !valid[i] || i >= lngs.size() || i >= times.size()) continue;
    const double la = lats[i], lo = lngs[i];
    if (!std::isfinite(la) || !std::isfinite(lo) || !std::isfinite(times[i])) continue;
    // Exactly (0, 0) is treated as a missing fix rather than a place.
    if (la == 0.0 && lo == 0.0) continue;
    // A position off the globe would make the service refuse the whole batch.
    if (std::abs(la) > 90.0 || std::abs(lo) > 180.0) continue;
    const Cell c = elevation_cell(la, lo, step);
    // `cells.size()` becomes the slot only if the cell is new, and the push_back then puts the
    // cell at that very index. A track through cells A, A, B, A gives slots 0, 0, 1, 0 and just
    // two positions to query.
    auto [it, added] = slot_of.try_emplace(c, cells.size());
    if (added) cells.push_back(c);
    sample_slot[i] = it->second;
  }
  if (cells.empty())
    return fail(tr("Aucune position GPS valide pour interroger l'altitude.",
                   "No valid GPS position to query elevation for."));

  std::vector<std::string> lat_text, lng_text;
  lat_text.reserve(cells.size());
  lng_text.reserve(cells.size());
  for (const Cell& c : cells) {
    // Five decimals write multiples of all three steps in full, the finest being 0.00025, and trim
    // the floating-point residue of the product.
    lat_text.push_back(fmt::format("{:.5f}", step * c.first));
    lng_text.push_back(fmt::format("{:.5f}", step * c.second));
  }
  auto heights = query_batches(service, source, lat_text, lng_text);
  if (!heights) return fail(std::move(heights).error());

  std::vector<double> out(n, kNaN);
  for (std::size_t i = 0; i < n; ++i)
    if (sample_slot[i] != kNone) out[i] = (*heights)[sample_slot[i]];

  // Knots: one per run of consecutive samples of one cell with a finite value, at the run's
  // middle time.
  std::vector<double> kt, kv;
  // An unusable sample ends a run, so a cell that is left and re-entered, or interrupted by a gap,
  // gives several knots of equal height. Placing the knot mid-run makes the altitude reach the
  // cell's height near its middle instead of jumping at its border.
  for (std::size_t i = 0; i < n;) {
    if (sample_slot[i] == kNone || !std::isfinite(out[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j + 1 < n && sample_slot[j + 1] == sample_slot[i] && std::isfinite(out[j + 1])) ++j;
    kt.push_back(0.5 * (times[i] + times[j]));
    kv.push_back(out[i]);
    i = j + 1;
  }
  // With a single knot there is nothing to interpolate, and the samples keep the height of their
  // cell.
  if (kt.size() < 2) return out;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(out[i])) continue;
    const double t = times[i];  // finite: only samples that passed have a finite value
    // Relies on times that do not decrease, since the knots are searched as a sorted list. Say
    // cell A (10 m) covers t = 0 to 2 and cell B (16 m) t = 3 to 5: the knots lie at 1 and 4, and
    // the sample at t = 2 becomes 10 + 6 * 1 / 3 = 12. Samples before the first knot or after the
    // last take that knot's height.
    const std::size_t k = static_cast<std::size_t>(std::lower_bound(kt.begin(), kt.end(), t) - kt.begin());
    if (k == 0) {
      out[i] = kv.front();
    } else if (k >= kt.size()) {
      out[i] = kv.back();
    } else if (kt[k] == kt[k - 1]) {
      out[i] = kv[k - 1];
    } else {
      out[i] = kv[k - 1] + (kv[k] - kv[k - 1]) * (t - kt[k - 1]) / (kt[k] - kt[k - 1]);
    }
  }
  return out;
}

Result<std::vector<double>> fetch_elevation_grid(const ElevationService& service, std::size_t n,
                                                 double centre_lat, double centre_lng, double half_size_m) {
  // At least two points per side, because the spacing below divides by n - 1.
  n = std::max<std::size_t>(n, 2);
  if (n > 1000) return fail(tr("Grille d'altitude trop grande.", "Elevation grid too large."));
  constexpr double R = 6378137.0;
  const double h = half_size_m;
  // Degrees of longitude shrink with this cosine, so the longitude offsets are divided by it to
  // keep the grid square in metres.
  const double c = std::cos(centre_lat * std::numbers::pi / 180.0);
  const double deg = 180.0 / std::numbers::pi;
  std::vector<std::string> lats, lngs;
  lats.reserve(n * n);
  lngs.reserve(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      // The fractions run from 0 to 1, so 2 * h * f - h runs from -h to +h. With n = 3 and h = 100
      // the offsets are -100, 0 and 100 m. The outer index moves north, hence the height of row i,
      // column j is at i * n + j.
      const double fi = static_cast<double>(i) / static_cast<double>(n - 1);
      const double fj = static_cast<double>(j) / static_cast<double>(n - 1);
      lats.push_back(fmt::format("{:.6f}", centre_lat + deg * ((2.0 * h * fi - h) / R)));
      lngs.push_back(fmt::format("{:.6f}", centre_lng + deg * ((2.0 * h * fj - h) / (R * c))));
    }
  return query_batches(service, ElevationSource::OpenMeteo, lats, lngs);
}

// Copies the series it needs, so the worker does not touch the recording while the rest of the
// program goes on using it.
std::optional<ElevationJobInput> elevation_job_input(const Dataset& ds, ElevationSource source) {
  const auto lat_i = find_channel(ds, "gps_lat");
  const auto lng_i = find_channel(ds, "gps_lng");
  if (!lat_i || !lng_i) return std::nullopt;
  const Channel& lat = ds.channels[*lat_i];
  const Channel& lng = ds.channels[*lng_i];
  const std::vector<double>& base = ds.channel_time(lat);

  ElevationJobInput in;
  in.source = source;
  in.times = base;
  in.lat_has_own_time = lat.time.has_value();
  in.lat = lat.values;
  in.lng = lng.values;
  // The time axes are compared by content. Equal axes leave `lng_times` unset, and
  // align_elevation_track then pairs the samples by index instead of interpolating.
  if (ds.channel_time(lng) != base) in.lng_times = ds.channel_time(lng);
  if (const auto v = find_channel(ds, "gps_valid")) {
    const Channel& vc = ds.channels[*v];
    in.valid.reserve(vc.values.size());
    for (double x : vc.values) in.valid.push_back(x != 0.0 ? 1 : 0);  // NaN counts as valid
    if (ds.channel_time(vc) != base) in.valid_times = ds.channel_time(vc);
  } else {
    in.valid.assign(in.lat.size(), 1);
  }
  return in;
}

// Starts with all longitudes NaN and all flags 0, so a sample that finds no counterpart stays
// invalid and the lookup skips it.
ElevationTrack align_elevation_track(const ElevationJobInput& in) {
  const std::size_t n = in.lat.size();
  ElevationTrack t;
  t.lat = in.lat;
  t.lng.assign(n, kNaN);
  t.valid.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= in.times.size()) break;  // no time: no position
    const double at = in.times[i];
    if (in.lng_times)
      t.lng[i] = interpolate_at(*in.lng_times, in.lng, at);
    else if (i < in.lng.size())
      t.lng[i] = in.lng[i];
    if (in.valid_times) {
      // A validity flag can't be interpolated meaningfully, so the nearest one in time is taken.
      // Outside the span of that channel there is none, and the position stays invalid.
      const auto k = nearest_sample(*in.valid_times, at);
      if (k && *k < in.valid.size()) t.valid[i] = in.valid[*k];
    } else if (i < in.valid.size()) {
      t.valid[i] = in.valid[i];
    }
  }
  return t;
}

ElevationResult elevation_thread(ElevationJobInput input, ElevationService service) {
  ElevationTrack track = align_elevation_track(input);
  auto values = lookup_track_elevation(service, input.source, input.times, track.lat, track.lng, track.valid);
  ElevationResult r;
  if (!values) {
    r.error = std::move(values).error();
    return r;
  }
  r.values = std::move(*values);
  // The times may be moved away only now, as both the alignment and the lookup read them. Without
  // a time base of its own, `time` stays absent and the values belong to the master axis.
  if (input.lat_has_own_time) r.time = std::move(input.times);
  return r;
}

Result<Job<ElevationResult>> start_elevation_worker(ElevationJobInput input, ElevationService service) {
  return Job<ElevationResult>::start(
      [input = std::move(input), service = std::move(service)](JobContext& ctx) mutable {
        // The pauses end early and the next request is not sent once the job is dropped.
        service.sleep = [ctx](double s) { return ctx.sleep_for(s); };
        // The hooks hold their own copy of the job context, so they remain usable after the
        // service is moved into elevation_thread.
        service.cancelled = [ctx] { return ctx.cancelled(); };
        // Set inside the worker, so the allowance counts from the moment the job runs, not from
        // when it was requested.
        service.deadline = HttpJobDeadline::in(kElevationJobTimeoutS);
        return elevation_thread(std::move(input), std::move(service));
      });
}

}  // namespace tv

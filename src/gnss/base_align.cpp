#include "gnss/base_align.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/lang.h"
#include "base/utf.h"
#include "base/zlib.h"
#include "gnss/base_error.h"
#include "gnss/catalogue.h"
#include "gnss/crinex.h"
#include "gnss/rinex_nav.h"

namespace tv {

Result<void> read_base_observations(const std::vector<std::string>& texts, double t0, double t1,
                                    std::vector<ObsEpoch>& epochs, std::optional<std::array<double, 3>>& approx) {
  for (const std::string& text : texts) {
    auto obs = read_rinex_obs(text, t0, t1);
    if (!obs) return fail(std::move(obs).error());
    for (auto& e : obs->epochs) epochs.push_back(std::move(e));
    if (!approx && obs->approx_xyz) approx = obs->approx_xyz;
  }
  return {};
}

std::vector<int> nrt_hours(double day_start, double t0, double t1) {
  std::vector<int> h;
  for (int i = 0; i < 24; ++i)
    if (day_start + double(i + 1) * 3600.0 >= t0 && day_start + double(i) * 3600.0 <= t1) h.push_back(i);
  return h;
}

namespace {

const char* const kBrdcPrefixes[] = {"BRDC00IGS_R", "BRDC00WRD_S", "BRDC00WRD_R"};

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Invalid sequences replaced, with no copy of a text that has none.
std::string valid_text(std::string text) {
  if (is_valid_utf8(text)) return text;
  return utf8_lossy(text);
}

// gunzip, then text with invalid sequences replaced.
Result<std::string> gunzip_text(const std::string& bytes, std::uint64_t max_out = kGunzipMaxBytes) {
  auto raw = gunzip_to_text(bytes_of(bytes), max_out);
  if (!raw) return fail(std::move(raw).error());
  return valid_text(std::move(*raw));
}

// Enough of a file's start to hold its header: a few kilobytes in any real file.
constexpr std::uint64_t kHeadBytes = 256u << 10;

using Decoder = Result<std::string> (*)(std::string_view, std::uint64_t);

// A check for fetch_cached that gunzips, decodes and reads the observation file, keeping the
// decoded text in `out`: a file that is not an observation file, or holds no epoch to use, never
// enters the cache. The header is judged from the file's first bytes before the rest is
// inflated, and the rest may take no more than a day of observations under that header can.
FileCheck decode_check(std::string& out, Decoder decode) {
  return [&out, decode](const std::string& bytes) -> Result<void> {
    std::uint64_t limit = kGunzipMaxBytes;
    {
      auto head = gzip_inflate_head_text(bytes_of(bytes), kHeadBytes);
      if (!head) return fail(fmt::format("gzip : {}", head.error()));
      std::string head_text = valid_text(std::move(*head));
      if (auto day = rinex_obs_day_bytes(head_text)) limit = std::min(limit, *day);
      if (decode) {
        auto decoded = decode(head_text, kGunzipMaxBytes);
        if (!decoded) return fail(std::move(decoded).error());
        head_text = std::move(*decoded);
      }
      if (auto ok = check_rinex_obs_header(head_text); !ok) return ok;
    }
    auto text = gunzip_text(bytes, limit);
    if (!text) {
      if (text.error().starts_with("gzip : output exceeds"))
        return fail(trf("Le fichier d'observations dépasse {} octets, plus que ce qu'un jour d'observations peut tenir.",
                        "The observation file exceeds {} bytes, more than a day of observations can hold.",
                        limit));
      return fail(std::move(text).error());
    }
    if (decode) {
      auto decoded = decode(*text, limit);
      if (!decoded) return fail(std::move(decoded).error());
      text = std::move(*decoded);
    }
    if (auto ok = check_rinex_obs_header(*text); !ok) return ok;
    if (!rinex_obs_has_epoch(*text))
      return fail(tr("Aucune époque d'observation exploitable dans le fichier de la base.",
                     "No usable observation epoch in the base's file."));
    out = std::move(*text);
    return {};
  };
}

struct Run {
  const AlignRequest& req;
  const RtkProgress& progress;
  const GnssNet& net;
  double t0 = 0, t1 = 0;
  ListingCache listings;
};

// What one day of one base gave.
struct DayObs {
  std::vector<std::string> texts;
  bool read_already = false;  // the hourly files read themselves
};

Result<void> euref_hourly(Run& run, const BaseStation& b, const UtcDay& day, std::vector<ObsEpoch>& epochs,
                          std::optional<std::array<double, 3>>& approx) {
  const bool cacheable = day_is_complete(day.year, day.doy, run.net.now_utc());
  const std::vector<int> hours = nrt_hours(double(day.day) * 86400.0, run.t0, run.t1);
  std::vector<std::string> kept;
  for (int h : hours) {
    const std::string dir = euref_hourly_dir(run.net.services, day.doy, h);
    auto it = run.listings.find(dir);
    if (it == run.listings.end()) {
      Download d = http_get_bytes(run.net, dir);
      if (d.is_failed()) return fail(std::move(d.message));
      it = run.listings.emplace(dir, d.is_found() ? utf8_lossy(d.body) : std::string()).first;
    }
    const auto name = find_archive_name(it->second, b.id, euref_hourly_suffix(day.year, day.doy, h));
    if (!name) continue;
    std::string text;
    Download f = fetch_cached(run.net, cacheable, dir + *name, *name, decode_check(text, crinex3_to_rinex));
    if (f.is_failed()) return fail(std::move(f.message));
    if (f.is_not_found()) continue;
    kept.push_back(std::move(text));
  }
  if (!kept.empty())
    run.progress(trf("{} {}/{} — {}", "{} {}/{} — {}",
                     tr("Heures NRT récupérées :", "NRT hours retrieved:"), kept.size(),
                     hours.size(), tr("analyse…", "parsing…")));
  return read_base_observations(kept, run.t0, run.t1, epochs, approx);
}

Result<DayObs> euref_day(Run& run, const BaseStation& b, const UtcDay& day, std::vector<ObsEpoch>& epochs,
                         std::optional<std::array<double, 3>>& approx) {
  const std::string dir = euref_daily_dir(run.net.services, day.year, day.doy);
  Download listing = http_get_bytes(run.net, dir);
  if (listing.is_failed()) return fail(std::move(listing.message));
  if (listing.is_found()) {
    if (auto name = find_archive_name(utf8_lossy(listing.body), b.id, euref_daily_suffix(day.year, day.doy))) {
      std::string text;
      Download f = fetch_cached(run.net, day_is_complete(day.year, day.doy, run.net.now_utc()), dir + *name, *name,
                                decode_check(text, crinex3_to_rinex));
      if (f.is_failed()) return fail(std::move(f.message));
      if (f.is_found()) return DayObs{{std::move(text)}, false};
    }
  }
  if (auto ok = euref_hourly(run, b, day, epochs, approx); !ok) return fail(ok.error());
  return DayObs{{}, true};
}

Result<DayObs> noaa_day(Run& run, const BaseStation& b, const UtcDay& day) {
  const std::string site = ascii_lower(b.id);
  const std::string dir = noaa_day_dir(run.net.services, day.year, day.doy, site);
  std::string text;
  const std::string obs = noaa_obs_name(site, day.doy, day.yy);
  Download f = fetch_cached(run.net, true, dir + "/" + obs, obs, decode_check(text, nullptr));
  if (f.is_failed()) return fail(std::move(f.message));
  if (f.is_found()) return DayObs{{std::move(text)}, false};
  const std::string crx = noaa_crx_name(site, day.doy, day.yy);
  f = fetch_cached(run.net, true, dir + "/" + crx, crx, decode_check(text, crinex1_to_rinex));
  if (f.is_failed()) return fail(std::move(f.message));
  if (f.is_found()) return DayObs{{std::move(text)}, false};
  return DayObs{};
}

}  // namespace

Result<BaseCorrection> run_base_alignment(const AlignRequest& req, const RtkProgress& progress,
                                          const GnssNet& net) {
  if (!req.base.has_archive)
    return fail(tr("Cette base n'a pas d'archive téléchargeable (temps réel seulement).",
                   "This base has no downloadable archive (real-time only)."));
  // The identifier enters addresses and cache file names.
  if (!is_safe_station_id(req.base.id))
    return fail(tr("Identifiant de station invalide.", "Invalid station identifier."));

  Run run{req, progress, net, 0.0, 0.0, {}};
  run.t0 = req.epoch_utc + req.t_first - kWindowMargin + kGpsUtcOffset;
  run.t1 = req.epoch_utc + req.t_last + kWindowMargin + kGpsUtcOffset;
  // Day numbers below are 64-bit integers: a date hundreds of millennia away does not fit them.
  if (std::isfinite(run.t0) && std::isfinite(run.t1) && (std::abs(run.t0) >= 1e13 || std::abs(run.t1) >= 1e13))
    return fail(tr("Date de session hors limites.", "Session date out of range."));
  if (!(run.t1 > run.t0)) return fail(tr("Fenêtre temporelle vide.", "Empty time window."));
  if (run.t1 - run.t0 > kLongestWindow)
    return fail(tr("Session de plus de 3 jours : recalage non prévu.", "Session longer than 3 days: not supported."));

  std::vector<UtcDay> days;
  const auto d0 = static_cast<std::int64_t>(std::floor(run.t0 / 86400.0));
  const auto dl = std::min<std::int64_t>(d0 + 3, static_cast<std::int64_t>(std::floor(run.t1 / 86400.0)));
  for (std::int64_t d = d0; d <= dl; ++d) days.push_back(utc_day_of(double(d) * 86400.0 + 43200.0));

  std::vector<BaseStation> bases;
  for (auto& b : bases_to_try(req.candidates, req.base))
    if (bases.empty() || is_safe_station_id(b.id)) bases.push_back(std::move(b));

  std::vector<std::string> notes;
  std::vector<ObsEpoch> epochs;
  std::optional<std::array<double, 3>> approx;
  const BaseStation* used = nullptr;
  for (std::size_t i = 0; i < bases.size() && !used; ++i) {
    const BaseStation& b = bases[i];
    epochs.clear();
    approx.reset();
    for (const UtcDay& day : days) {
      progress(trf("{} {} — {}/{:03}…", "{} {} — {}/{:03}…",
                   tr("Téléchargement des observations de", "Downloading observations of"), b.id,
                   day.year, day.doy));
      Result<DayObs> got = DayObs{};
      if (b.network == BaseNetwork::Euref)
        got = euref_day(run, b, day, epochs, approx);
      else if (b.network == BaseNetwork::NoaaCors)
        got = noaa_day(run, b, day);
      if (!got) return fail(std::move(got).error());
      if (got->read_already || got->texts.empty()) continue;
      progress(tr("Analyse des observations…", "Parsing observations…"));
      if (auto ok = read_base_observations(got->texts, run.t0, run.t1, epochs, approx); !ok) return fail(ok.error());
    }
    if (epochs.size() >= kMinBaseEpochs) {
      used = &b;
      if (i > 0)
        notes.push_back(trf("{} {} → {} ({:.0f} km).", "{} {} → {} ({:.0f} km).",
                            tr("Pas de données pour la période sur", "No data for the period on"), bases[0].id, b.id,
                            b.distance_km));
    } else if (i == 0 && bases.size() >= 2) {
      progress(tr("Pas assez de données sur cette base — essai des bases voisines…",
                  "Not enough data on this base — trying nearby bases…"));
    }
  }
  if (!used) {
    std::string msg = tr("Trop peu d'époques de base dans la fenêtre de la session — vérifiez la date/heure de session.",
                         "Too few base epochs inside the session window — check the session date/time.");
    if (req.epoch_utc + req.t_last > net.now_utc() - kJustRecordedAge) {
      msg += ' ';
      msg += tr("NB : les archives des bases sont publiées en différé (EUREF : quelques minutes après chaque heure UTC "
                "révolue ; NOAA CORS : le lendemain). Pour une session qui vient d'être enregistrée, réessayez un peu "
                "plus tard.",
                "Note: base archives are published with a delay (EUREF: a few minutes after each full UTC hour; NOAA "
                "CORS: the next day). For a just-recorded session, try again a bit later.");
    }
    return fail(std::move(msg));
  }
  std::stable_sort(epochs.begin(), epochs.end(),
                   [](const ObsEpoch& a, const ObsEpoch& b) { return std::strong_order(a.t, b.t) < 0; });

  EphemerisMap eph;
  for (const UtcDay& day : days) {
    progress(trf("{} {}/{:03}…", "{} {}/{:03}…",
                 tr("Téléchargement des éphémérides", "Downloading ephemerides"), day.year,
                 day.doy));
    const bool cacheable = day_is_complete(day.year, day.doy, net.now_utc());
    for (const char* prefix : kBrdcPrefixes) {
      const std::string name = brdc_name(prefix, day.year, day.doy);
      EphemerisMap got;
      FileCheck check = [&got](const std::string& bytes) -> Result<void> {
        auto text = gunzip_text(bytes);
        if (!text) return fail(std::move(text).error());
        auto nav = read_rinex_nav(*text);
        if (!nav) return fail(std::move(nav).error());
        got = std::move(*nav);
        return {};
      };
      Download f = fetch_cached(net, cacheable, brdc_url(net.services, day.year, day.doy, name), name, check);
      if (f.is_failed()) return fail(std::move(f.message));
      if (f.is_not_found()) continue;
      for (auto& [sat, list] : got) {
        auto& into = eph[sat];
        into.insert(into.end(), list.begin(), list.end());
      }
      break;
    }
  }
  if (eph.empty()) return fail(tr("Éphémérides broadcast indisponibles.", "Broadcast ephemerides unavailable."));
  for (auto& [sat, list] : eph)
    std::stable_sort(list.begin(), list.end(),
                     [](const GpsEphemeris& a, const GpsEphemeris& b) { return std::strong_order(a.toe, b.toe) < 0; });

  BaseErrorInput in;
  const double year = decimal_year_of(req.epoch_utc + (req.t_first + req.t_last) * 0.5);
  if (used->official) {
    in.official = station_position_at(*used->official, year);
  } else if (used->network == BaseNetwork::NoaaCors) {
    progress(tr("Coordonnées officielles (NGS)…", "Official coordinates (NGS)…"));
    auto c = parse_ngs_coord_file(net, used->id);
    if (c)
      in.official = station_position_at(*c, year);
    else
      notes.push_back(trf("{} {}", "{} {}", tr("Coordonnées officielles indisponibles :", "Official coordinates unavailable:"),
                          c.error()));
  }
  in.approx = approx;
  in.request = req;
  in.base = *used;
  in.notes = std::move(notes);
  return estimate_base_error(epochs, eph, std::move(in), progress);
}

Result<BaseCorrection> rtk_download_thread(AlignRequest req, GnssNet net, const JobContext& job) {
  net.cancelled = [job] { return job.cancelled(); };
  net.deadline = HttpJobDeadline::in(kAlignmentJobTimeoutS);
  if (!net.sleep)
    net.sleep = [job](std::chrono::milliseconds d) {
      (void)job.sleep_for(std::chrono::duration<double>(d).count());
    };
  const RtkProgress progress = [job](std::string line) { job.progress(std::move(line)); };
  try {
    return run_base_alignment(req, progress, net);
  } catch (const std::exception& e) {
    return fail(trf("Recalage interrompu : {}", "Alignment stopped: {}", e.what()));
  }
}

Result<AlignmentJob> start_base_alignment(AlignRequest req, GnssNet net) {
  auto job =
      AlignmentJob::start([req = std::move(req), net = std::move(net)](JobContext& ctx) mutable {
        return rtk_download_thread(std::move(req), std::move(net), ctx);
      });
  if (!job)
    return fail(trf("Impossible de lancer le recalage : {}", "Could not start the alignment: {}",
                    job.error()));
  return job;
}

}  // namespace tv

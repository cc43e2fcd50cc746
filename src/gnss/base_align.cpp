/*
 * Finds a reference station whose archived observations cover a session, gathers those
 * observations and the broadcast ephemerides, and passes both to estimate_base_error.
 * start_base_alignment launches a job; rtk_download_thread ties the network settings to it, and
 * run_base_alignment does the work in order: window, days, stations, observations, ephemerides,
 * official coordinates. Downloads go through fetch_cached with a check that also decodes, so the
 * text or ephemerides that passed are kept and not decoded twice. Missing data leads to the next
 * source or station, whereas a failed download or unreadable observation or ephemeris file ends
 * the run.
 */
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

// Appends to `epochs` and never clears it, so several days or hours can build up in one vector.
// When a text fails, epochs from the earlier texts stay in place; the caller gives up at that
// point.
Result<void> read_base_observations(const std::vector<std::string>& texts, double t0, double t1,
                                    std::vector<ObsEpoch>& epochs, std::optional<std::array<double, 3>>& approx) {
  for (const std::string& text : texts) {
    auto obs = read_rinex_obs(text, t0, t1);
    if (!obs) return fail(std::move(obs).error());
    for (auto& e : obs->epochs) epochs.push_back(std::move(e));
    // The first approximate position found wins; later texts, including those of later days, do
    // not replace it.
    if (!approx && obs->approx_xyz) approx = obs->approx_xyz;
  }
  return {};
}

// Both comparisons include equality, so an hour that merely touches the window is taken. With
// day_start 0, t0 = 36000 and t1 = 37800 the result is {9, 10}: hour 9 ends exactly at 36000, hour
// 10 holds the window, hour 11 starts at 39600, too late.
std::vector<int> nrt_hours(double day_start, double t0, double t1) {
  std::vector<int> h;
  for (int i = 0; i < 24; ++i)
    if (day_start + double(i + 1) * 3600.0 >= t0 && day_start + double(i) * 3600.0 <= t1) h.push_back(i);
  return h;
}

namespace {

// Tried in this order for each day; the first file that exists is used and the rest are not asked
// for.
const char* const kBrdcPrefixes[] = {"BRDC00IGS_R", "BRDC00WRD_S", "BRDC00WRD_R"};

// The span borrows the string's memory, so the string must stay alive and unchanged while the span
// is in use.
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

// Enough of a file's start to hold its header: a few kilobytes in any real file. Later pieces are
// inflated this many bytes at a time.
constexpr std::uint64_t kHeadBytes = 256u << 10;

// How far an observation text may run past its last epoch, beyond as much again as the text up to
// that epoch: a real file has an epoch every few kilobytes after its header.
constexpr std::uint64_t kBeyondLastEpoch = 1u << 20;

// What lies inside the gzip layer: plain RINEX text, or a Compact RINEX text for the version 1 or
// version 3 decoder.
enum class Packing { Plain, Compact1, Compact3 };

// The result is always a failure. Functions with another result type take its error() and wrap it
// again.
Result<void> too_large_for_a_day(std::uint64_t limit) {
  return fail(trf("Le fichier d'observations dépasse {} octets, plus que ce qu'un jour d'observations peut tenir.",
                  "The observation file exceeds {} bytes, more than a day of observations can hold.", limit));
}

Result<void> no_usable_epoch() {
  return fail(tr("Aucune époque d'observation exploitable dans le fichier de la base.",
                 "No usable observation epoch in the base's file."));
}

// Judges an observation text as it is inflated and decoded: the reading stops once the text (or
// what was inflated for it) runs far past its last observation epoch, so that a file whose body
// is not observations costs a piece or two, not the whole archive.
class BodyGuard {
 public:
  // `inflated`: bytes inflated so far; `text`: the observation text so far.
  Result<void> check(std::uint64_t inflated, std::string_view text) {
    // Scanning waits until the end-of-header line is complete with its newline, since a piece may
    // end in the middle of it. Until then both marks stay at 0 and the text has just the fixed 1
    // MiB allowance.
    if (!scan_) {
      const std::size_t end = text.find("END OF HEADER");
      if (end != std::string_view::npos && text.find('\n', end) != std::string_view::npos) scan_.emplace(text);
    }
    if (scan_) {
      // Both marks move together, and only when a later epoch turns up, so each allowance below is
      // measured from the last progress made.
      if (const std::uint64_t e = scan_->advance(text); e > text_mark_) {
        text_mark_ = e;
        inflated_mark_ = inflated;
      }
    }
    // The allowance grows with what has been accepted: with the last epoch at 10 MiB the text may
    // reach 10 + 1 + 10 = 21 MiB. Inflated bytes are judged as well, because Compact RINEX input
    // can go on growing while the decoded text stands still. The subtractions are unsigned, so
    // successive calls must pass counts that do not shrink.
    if (inflated - inflated_mark_ <= kBeyondLastEpoch + inflated_mark_ &&
        text.size() - text_mark_ <= kBeyondLastEpoch + text_mark_)
      return {};
    // No epoch has been seen at all, which deserves a different message from a file that starts
    // well and then degenerates.
    if (text_mark_ == 0) return no_usable_epoch();
    return fail(tr("Le fichier d'observations se poursuit bien au-delà de sa dernière époque par un texte qui n'en est pas.",
                   "The observation file goes on far past its last epoch with text that is not observations."));
  }

 private:
  std::optional<RinexRecordScan> scan_;
  // Position of the last epoch in the text, and the inflated byte count at the check that found
  // it.
  std::uint64_t text_mark_ = 0, inflated_mark_ = 0;
};

// A plain observation file inflated piece by piece under the guard, at most `limit` bytes.
Result<std::string> inflate_observations(const std::string& bytes, std::uint64_t limit, BodyGuard& guard) {
  GzipPieces gz(bytes_of(bytes));
  std::string text;
  // The room the trailer claims (within the limit), and a piece more: a true claim never regrows.
  text.reserve(static_cast<std::size_t>(std::min(gz.declared_size(), limit) + kHeadBytes + 1));
  for (;;) {
    auto more = gz.append(text, kHeadBytes);
    if (!more) return fail(fmt::format("gzip : {}", more.error()));
    // Tested before the end-of-stream break so that the final piece counts too. The guard does not
    // see that final piece; decode_check examines the finished text afterwards.
    if (text.size() > limit) return fail(too_large_for_a_day(limit).error());
    if (!*more) break;
    if (auto ok = guard.check(text.size(), text); !ok) return fail(std::move(ok).error());
  }
  return valid_text(std::move(text));
}

// The lines of a Compact RINEX file as they are inflated, at most `limit` bytes, the decoded
// text judged by the guard before each piece; invalid sequences are replaced line by line.
class InflatedLines final : public CrinexLines {
 public:
  // Keeps a view of `bytes` and references to `guard` and `decoded`, so all three must outlive
  // this object. `decoded` is the very string the decoder is filling, which lets the guard judge
  // output while input is still being supplied.
  InflatedLines(const std::string& bytes, std::uint64_t limit, BodyGuard& guard, const std::string& decoded)
      : gz_(bytes_of(bytes)), limit_(limit), guard_(guard), decoded_(decoded) {}

  // The returned view points into buf_ or fixed_ and is valid only until the next call, which may
  // erase, refill or overwrite them.
  std::optional<std::string_view> next() override {
    for (;;) {
      const std::size_t nl = buf_.find('\n', pos_);
      // A last line without a newline is handed out once the stream has ended. With "A\r\nB" left
      // in the buffer, the calls give "A", then "B", then nothing.
      if (nl != std::string::npos || (ended_ && pos_ < buf_.size())) {
        const std::size_t stop = nl != std::string::npos ? nl : buf_.size();
        std::string_view line(buf_.data() + pos_, stop - pos_);
        pos_ = nl != std::string::npos ? nl + 1 : buf_.size();
        if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (is_valid_utf8(line)) return line;
        fixed_ = utf8_lossy(line);
        return fixed_;
      }
      // An error is final: later calls return nothing again, without touching the gzip stream.
      if (ended_ || !error_.empty()) return std::nullopt;
      // Drops the lines already handed out but keeps the unfinished tail, so a line split between
      // two pieces is joined by the append below. This also keeps the buffer near one piece in
      // size for ordinary line lengths.
      buf_.erase(0, pos_);
      pos_ = 0;
      // Before the first piece there is nothing to judge.
      if (gz_.total() > 0) {
        if (auto ok = guard_.check(gz_.total(), decoded_); !ok) {
          error_ = std::move(ok).error();
          return std::nullopt;
        }
      }
      auto more = gz_.append(buf_, kHeadBytes);
      if (!more) {
        error_ = fmt::format("gzip : {}", more.error());
        return std::nullopt;
      }
      if (gz_.total() > limit_) {
        error_ = too_large_for_a_day(limit_).error();
        return std::nullopt;
      }
      // The stream may end while buf_ still holds lines, so the loop goes round again to hand them
      // out.
      ended_ = !*more;
    }
  }
  std::uint64_t known_bytes() const override { return gz_.total(); }
  std::uint64_t declared_size() const { return gz_.declared_size(); }
  // Why the lines stopped before the end, empty when they did not.
  const std::string& error() const { return error_; }

 private:
  GzipPieces gz_;
  std::uint64_t limit_;
  BodyGuard& guard_;
  const std::string& decoded_;
  // fixed_ owns the repaired copy of the current line when its bytes were not valid UTF-8.
  std::string buf_, fixed_, error_;
  // Start of the next unread line in buf_.
  std::size_t pos_ = 0;
  bool ended_ = false;
};

// A check for fetch_cached that gunzips, decodes and reads the observation file, keeping the
// decoded text in `out`: a file that is not an observation file, or holds no epoch to use, never
// enters the cache. The header is judged from the file's first bytes before the rest is
// inflated; the rest may take no more than a day of observations under that header can, and
// stops early once it runs far past its last epoch.
FileCheck decode_check(std::string& out, Packing packing) {
  // `out` is captured by reference and must outlive the check. The guard and the text are created
  // afresh on each call, so fetch_cached can run the same check on a bad cached file and again on
  // its replacement.
  return [&out, packing](const std::string& bytes) -> Result<void> {
    std::uint64_t limit = kGunzipMaxBytes;
    {
      auto head = gzip_inflate_head_text(bytes_of(bytes), kHeadBytes);
      if (!head) return fail(fmt::format("gzip : {}", head.error()));
      std::string head_text = valid_text(std::move(*head));
      // The day's limit is taken from the header before any decoding and can only lower the
      // general gunzip limit; without a value the general limit stands.
      if (auto day = rinex_obs_day_bytes(head_text)) limit = std::min(limit, *day);
      // The header test needs plain RINEX, so the head of a compact file is decoded first.
      if (packing != Packing::Plain) {
        auto decoded = packing == Packing::Compact3 ? crinex3_to_rinex(head_text, kGunzipMaxBytes)
                                                    : crinex1_to_rinex(head_text, kGunzipMaxBytes);
        if (!decoded) return fail(std::move(decoded).error());
        head_text = std::move(*decoded);
      }
      if (auto ok = check_rinex_obs_header(head_text); !ok) return ok;
    }
    BodyGuard guard;
    std::string text;
    if (packing == Packing::Plain) {
      auto plain = inflate_observations(bytes, limit, guard);
      if (!plain) return fail(std::move(plain).error());
      text = std::move(*plain);
    } else {
      // `lines` reads `text` while crinex_decode writes to it; this shared string is how the guard
      // follows the decoder.
      InflatedLines lines(bytes, limit, guard, text);
      auto ok = crinex_decode(lines, packing == Packing::Compact3, text, limit, lines.declared_size());
      // Looked at before the decoder's own result: a stop in `lines` reaches the decoder as an
      // ordinary end of input, so it may report success or a misleading error.
      if (!lines.error().empty()) return fail(lines.error());
      if (!ok) return ok;
    }
    if (auto ok = check_rinex_obs_header(text); !ok) return ok;
    if (!rinex_obs_has_epoch(text)) return no_usable_epoch();
    // Assigned after the last test, so a rejected file leaves the caller's string as it was.
    out = std::move(text);
    return {};
  };
}

// State shared by the download steps of one alignment. The references belong to
// run_base_alignment's caller, so a Run must not outlive that call. Directory listings are kept
// across stations, because neighbours look in the same hourly directories.
struct Run {
  const AlignRequest& req;
  const RtkProgress& progress;
  const GnssNet& net;
  double t0 = 0, t1 = 0;
  ListingCache listings;
};

// What one day of one base gave.
struct DayObs {
  // Decoded texts still to be parsed. Empty with read_already false means that nothing was found,
  // which is not an error.
  std::vector<std::string> texts;
  bool read_already = false;  // the hourly files read themselves
};

// Collects the hourly files that overlap the window and parses them into `epochs` itself. Hours
// without a file are skipped, so success with no new epochs is possible; the epoch count in
// run_base_alignment decides whether the station will do.
Result<void> euref_hourly(Run& run, const BaseStation& b, const UtcDay& day, std::vector<ObsEpoch>& epochs,
                          std::optional<std::array<double, 3>>& approx) {
  // Files of a day that has not ended are downloaded anew on each run.
  const bool cacheable = day_is_complete(day.year, day.doy, run.net.now_utc());
  const std::vector<int> hours = nrt_hours(double(day.day) * 86400.0, run.t0, run.t1);
  std::vector<std::string> kept;
  for (int h : hours) {
    const std::string dir = euref_hourly_dir(run.net.services, day.doy, h);
    auto it = run.listings.find(dir);
    if (it == run.listings.end()) {
      Download d = http_get_bytes(run.net, dir);
      if (d.is_failed()) return fail(std::move(d.message));
      // A directory that does not exist is remembered as an empty listing, so the next station
      // does not ask for it again.
      it = run.listings.emplace(dir, d.is_found() ? utf8_lossy(d.body) : std::string()).first;
    }
    // The directory address is built from the day of the year and the hour without the year; the
    // suffix is what ties the match to the right year.
    const auto name = find_archive_name(it->second, b.id, euref_hourly_suffix(day.year, day.doy, h));
    if (!name) continue;
    std::string text;
    Download f = fetch_cached(run.net, cacheable, dir + *name, *name, decode_check(text, Packing::Compact3));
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

// Prefers the single daily file. The hourly files are used when the daily directory, the name in
// it or the file itself is missing, but not after a failed download, which is returned.
Result<DayObs> euref_day(Run& run, const BaseStation& b, const UtcDay& day, std::vector<ObsEpoch>& epochs,
                         std::optional<std::array<double, 3>>& approx) {
  const std::string dir = euref_daily_dir(run.net.services, day.year, day.doy);
  Download listing = http_get_bytes(run.net, dir);
  if (listing.is_failed()) return fail(std::move(listing.message));
  if (listing.is_found()) {
    // The converted listing is a temporary that lasts only for this search; `name` owns its
    // characters and remains usable below.
    if (auto name = find_archive_name(utf8_lossy(listing.body), b.id, euref_daily_suffix(day.year, day.doy))) {
      std::string text;
      Download f = fetch_cached(run.net, day_is_complete(day.year, day.doy, run.net.now_utc()), dir + *name, *name,
                                decode_check(text, Packing::Compact3));
      if (f.is_failed()) return fail(std::move(f.message));
      if (f.is_found()) return DayObs{{std::move(text)}, false};
    }
  }
  if (auto ok = euref_hourly(run, b, day, epochs, approx); !ok) return fail(ok.error());
  // euref_hourly has already added its epochs, so the flag stops the caller from parsing anything
  // for this day.
  return DayObs{{}, true};
}

// Asks for the plain observation file first and the Compact RINEX one only if that is not found.
// The names are built from the lower-case site, so no directory listing is needed.
Result<DayObs> noaa_day(Run& run, const BaseStation& b, const UtcDay& day) {
  const std::string site = ascii_lower(b.id);
  const std::string dir = noaa_day_dir(run.net.services, day.year, day.doy, site);
  std::string text;
  const std::string obs = noaa_obs_name(site, day.doy, day.yy);
  Download f = fetch_cached(run.net, true, dir + "/" + obs, obs, decode_check(text, Packing::Plain));
  if (f.is_failed()) return fail(std::move(f.message));
  if (f.is_found()) return DayObs{{std::move(text)}, false};
  const std::string crx = noaa_crx_name(site, day.doy, day.yy);
  f = fetch_cached(run.net, true, dir + "/" + crx, crx, decode_check(text, Packing::Compact1));
  if (f.is_failed()) return fail(std::move(f.message));
  if (f.is_found()) return DayObs{{std::move(text)}, false};
  // Neither form exists: an empty success, which lets the caller go on to other days and stations.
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
  // The window is the session widened by kWindowMargin at both ends and moved by kGpsUtcOffset
  // from UTC to the time scale of the observation epochs.
  run.t0 = req.epoch_utc + req.t_first - kWindowMargin + kGpsUtcOffset;
  run.t1 = req.epoch_utc + req.t_last + kWindowMargin + kGpsUtcOffset;
  // Day numbers below are 64-bit integers: a date hundreds of millennia away does not fit them.
  if (std::isfinite(run.t0) && std::isfinite(run.t1) && (std::abs(run.t0) >= 1e13 || std::abs(run.t1) >= 1e13))
    return fail(tr("Date de session hors limites.", "Session date out of range."));
  // Written as a negation so that NaN is refused here too. One infinite end passes this line but
  // gives an infinite length, which the next test refuses.
  if (!(run.t1 > run.t0)) return fail(tr("Fenêtre temporelle vide.", "Empty time window."));
  if (run.t1 - run.t0 > kLongestWindow)
    return fail(tr("Session de plus de 3 jours : recalage non prévu.", "Session longer than 3 days: not supported."));

  std::vector<UtcDay> days;
  const auto d0 = static_cast<std::int64_t>(std::floor(run.t0 / 86400.0));
  // At most four days are listed, which is what a window of up to three days can touch when it
  // starts partway through a day.
  const auto dl = std::min<std::int64_t>(d0 + 3, static_cast<std::int64_t>(std::floor(run.t1 / 86400.0)));
  // Noon is used as the sample instant so that rounding at midnight cannot select the neighbouring
  // day.
  for (std::int64_t d = d0; d <= dl; ++d) days.push_back(utc_day_of(double(d) * 86400.0 + 43200.0));

  std::vector<BaseStation> bases;
  // Neighbours whose identifier may not enter an address are left out quietly instead of failing
  // the run.
  for (auto& b : bases_to_try(req.candidates, req.base))
    if (bases.empty() || is_safe_station_id(b.id)) bases.push_back(std::move(b));

  std::vector<std::string> notes;
  std::vector<ObsEpoch> epochs;
  std::optional<std::array<double, 3>> approx;
  // Points into `bases`, which must therefore not change from here on.
  const BaseStation* used = nullptr;
  for (std::size_t i = 0; i < bases.size() && !used; ++i) {
    const BaseStation& b = bases[i];
    // Epochs and position left by a station with too little data must not mix with those of the
    // next one.
    epochs.clear();
    approx.reset();
    for (const UtcDay& day : days) {
      progress(trf("{} {} — {}/{:03}…", "{} {} — {}/{:03}…",
                   tr("Téléchargement des observations de", "Downloading observations of"), b.id,
                   day.year, day.doy));
      // A network without an archive reader here keeps this empty result and counts as having no
      // data.
      Result<DayObs> got = DayObs{};
      if (b.network == BaseNetwork::Euref)
        got = euref_day(run, b, day, epochs, approx);
      else if (b.network == BaseNetwork::NoaaCors)
        got = noaa_day(run, b, day);
      // A failed download or a corrupt file ends the run; neighbours are tried only when data is
      // missing.
      if (!got) return fail(std::move(got).error());
      if (got->read_already || got->texts.empty()) continue;
      progress(tr("Analyse des observations…", "Parsing observations…"));
      if (auto ok = read_base_observations(got->texts, run.t0, run.t1, epochs, approx); !ok) return fail(ok.error());
    }
    // The count covers all days of the window together, so a day without data is acceptable if the
    // others supply enough.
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
    // Also true for a session that ends in the future, since the comparison has no upper bound.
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
  // Files may overlap or arrive out of time order. strong_order ranks even NaN, which a plain <
  // would not do consistently as sorting requires; equal times keep their reading order and are
  // not merged.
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
      // Parsing happens inside the check, so a file that does not parse stays out of the cache.
      // `got` is replaced as a whole, so a repeated check leaves no mixture.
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
      // Lists of the same satellite from several days are joined here and put in order of toe
      // after the loop.
      for (auto& [sat, list] : got) {
        auto& into = eph[sat];
        into.insert(into.end(), list.begin(), list.end());
      }
      break;
    }
  }
  // A single day without ephemerides is tolerated; the run fails only if no day gave any.
  if (eph.empty()) return fail(tr("Éphémérides broadcast indisponibles.", "Broadcast ephemerides unavailable."));
  for (auto& [sat, list] : eph)
    std::stable_sort(list.begin(), list.end(),
                     [](const GpsEphemeris& a, const GpsEphemeris& b) { return std::strong_order(a.toe, b.toe) < 0; });

  BaseErrorInput in;
  // Decimal year of the middle of the session. Day 100 of 2024 gives 2024 + 99 / 365.25, about
  // 2024.271.
  const double year = decimal_year_of(req.epoch_utc + (req.t_first + req.t_last) * 0.5);
  // Coordinates that came with the station take precedence over a download from NGS. If the NGS
  // file fails, a note is added and in.official stays unset; the alignment still goes on.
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

// Binds the network settings to the job: the cancel test and the deadline are replaced whatever
// the caller set, while a sleeper already supplied is kept.
Result<BaseCorrection> rtk_download_thread(AlignRequest req, GnssNet net, const JobContext& job) {
  net.cancelled = [job] { return job.cancelled(); };
  // The time limit counts from this call and covers the whole run, pauses between retries
  // included.
  net.deadline = HttpJobDeadline::in(kAlignmentJobTimeoutS);
  if (!net.sleep)
    net.sleep = [job](std::chrono::milliseconds d) {
      (void)job.sleep_for(std::chrono::duration<double>(d).count());
    };
  const RtkProgress progress = [job](std::string line) { job.progress(std::move(line)); };
  // Turns an exception, for instance std::bad_alloc from the large text buffers, into an ordinary
  // failure with a message.
  try {
    return run_base_alignment(req, progress, net);
  } catch (const std::exception& e) {
    return fail(trf("Recalage interrompu : {}", "Alignment stopped: {}", e.what()));
  }
}

// The request and settings move into the closure and are moved out again when it runs, hence
// `mutable`; the closure can do its work only once. An error here concerns starting the job, while
// errors of the alignment arrive as the job's result.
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

/*
 * Runs the GNSS alignment session behind the window, with RtkWindowState as the one record that
 * the steps here read and change. Loading a recording resets it, a search fills the table of
 * bases, an alignment turns the selected base into a correction, and that correction is then
 * applied once to the dataset. Both jobs run in the background and are looked at when
 * poll_rtk_jobs is called, so it has to be called repeatedly while one is held. Each job remembers
 * the load generation it was started under, which keeps a result for one recording out of the
 * next.
 */
#include "gnss/rtk_state.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "base/lang.h"
#include "base/utf.h"
#include "gnss/archive.h"
#include "gnss/base_align.h"
#include "gnss/track_correction.h"

namespace tv {

namespace {

// The first candidate that some channel bears exactly, else empty.
std::string first_present(const Dataset& ds, std::initializer_list<const char*> candidates) {
  // The order of the candidates sets the priority, not the order of the channels in the dataset.
  for (const char* c : candidates)
    if (find_exact_channel(ds, c)) return c;
  return {};
}

// Years the date field can show and read back with four digits.
constexpr double kLastSecond = 253402300799.0;  // 9999-12-31 23:59:59 UTC

// Reads 1 to `max_digits` decimal digits; false when there is none.
bool read_number(std::string_view& s, int max_digits, int& out) {
  int n = 0;
  out = 0;
  // Digits beyond max_digits stay in s, so a five-digit year fails at the caller's test for "-".
  // Fewer digits are accepted: "2024-6-1" is a readable date.
  while (n < max_digits && !s.empty() && s.front() >= '0' && s.front() <= '9') {
    out = out * 10 + (s.front() - '0');
    s.remove_prefix(1);
    ++n;
  }
  return n > 0;
}

bool read_char(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

std::optional<std::chrono::sys_days> parse_date(std::string_view s) {
  int y = 0, m = 0, d = 0;
  if (!read_number(s, 4, y) || !read_char(s, '-') || !read_number(s, 2, m) || !read_char(s, '-') ||
      !read_number(s, 2, d) || !s.empty())
    return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{y},
                                        std::chrono::month{static_cast<unsigned>(m)},
                                        std::chrono::day{static_cast<unsigned>(d)}};
  // The digits alone allow dates such as 2023-02-30; ok() refuses them before the conversion to
  // days.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days{ymd};
}

// Seconds of the day for "HH:MM:SS", else "HH:MM".
std::optional<int> parse_time_of_day(std::string_view s) {
  int h = 0, m = 0, sec = 0;
  if (!read_number(s, 2, h) || !read_char(s, ':') || !read_number(s, 2, m)) return std::nullopt;
  // Either nothing follows the minutes, or exactly a colon and the seconds do. "14:05" gives
  // 50700, while "14:05:" and "14:05:10x" are refused.
  if (!s.empty() && (!read_char(s, ':') || !read_number(s, 2, sec) || !s.empty()))
    return std::nullopt;
  if (h > 23 || m > 59 || sec > 59) return std::nullopt;
  return h * 3600 + m * 60 + sec;
}

void drop_search(RtkWindowState& s) { s.catalogue_job.reset(); }
void drop_alignment(RtkWindowState& s) { s.worker_job.reset(); }

void repaint(const RtkFrame& frame) {
  if (frame.repaint_after) frame.repaint_after(kRtkPollMs);
}

void poll_search(RtkWindowState& s, const RtkFrame& frame) {
  if (!s.catalogue_job) return;
  // Tested before the job is polled, so stations found for an earlier recording never reach the
  // table.
  if (s.catalogue_generation != frame.load_generation) return drop_search(s);
  switch (s.catalogue_job->poll()) {
    case JobState::Pending:
      return repaint(frame);
    case JobState::Failed:
      return drop_search(s);
    case JobState::Ready:
      break;
  }
  // The result is moved out first because drop_search destroys the job that holds it. On an error
  // the previous table and selection stay as they were.
  Result<CatalogueResult> out = s.catalogue_job->take();
  drop_search(s);
  if (!out) {
    s.status = std::move(out).error();
    return;
  }
  CatalogueResult& r = *out;
  // The old index refers to the table about to be replaced. The first station with an archive is
  // preselected, and none is when no station has one, since can_start_alignment requires an
  // archive.
  s.selected_base.reset();
  for (std::size_t i = 0; i < r.stations.size(); ++i)
    if (r.stations[i].has_archive) {
      s.selected_base = i;
      break;
    }
  s.bases = std::move(r.stations);
  s.catalogue_notes = std::move(r.notes);
}

void poll_alignment(RtkWindowState& s, const RtkFrame& frame) {
  if (!s.worker_job) return;
  if (s.worker_generation != frame.load_generation) return drop_alignment(s);
  // The lines sent before the result are all there once the result is.
  const JobState state = s.worker_job->poll();
  for (std::string& line : s.worker_job->take_progress()) append_rtk_log(s.log, std::move(line));
  switch (state) {
    case JobState::Pending:
      return repaint(frame);
    case JobState::Failed:
      // A failure without a message leaves the status line unchanged.
      if (!s.worker_job->error().empty()) s.status = s.worker_job->error();
      return drop_alignment(s);
    case JobState::Ready:
      break;
  }
  Result<BaseCorrection> r = s.worker_job->take();
  if (r) {
    append_rtk_log(s.log, tr("Recalage terminé.", "Alignment done."));
    s.correction = std::move(*r);
    // Marks the new correction as pending, so that apply_held_correction picks it up even if an
    // earlier one was already applied.
    s.applied = false;
  } else {
    s.status = std::move(r).error();
  }
  drop_alignment(s);
}

}  // namespace

RtkJobs rtk_jobs(const std::optional<WebSettings>& web, std::shared_ptr<HttpClient> http) {
  // Captures copies, because the two job functions outlive this call and its arguments. It runs
  // once per started job, so each job gets its own GnssNet; with a given client, the jobs share
  // that client.
  auto net = [web, http] {
    if (!http) return make_gnss_net(gnss_services(web), http_limits(web.value_or(WebSettings{})));
    GnssNet n;
    n.http = http;
    n.services = gnss_services(web);
    return n;
  };
  RtkJobs jobs;
  jobs.search = [net](double lat, double lon) { return start_catalogue_search(net(), lat, lon); };
  jobs.align = [net](AlignRequest req) { return start_base_alignment(std::move(req), net()); };
  return jobs;
}

void append_rtk_log(std::vector<std::string>& log, std::string line) {
  // Measured before the line is added: with 200 lines held, the log grows to 201, loses 100 and
  // ends at 101. Trimming by half keeps the costly shift of the vector rare.
  const bool full = log.size() >= kRtkLogLines;
  log.push_back(std::move(line));
  if (full) log.erase(log.begin(), log.begin() + kRtkLogLines / 2);
}

void setup_rtk_session(RtkWindowState& s, const Dataset& ds) {
  s.session_source = ds.source;
  s.bases.clear();
  s.selected_base.reset();
  s.correction.reset();
  s.status.reset();
  s.log.clear();
  // A job still running was started for the previous recording: its result is not wanted.
  abandon_rtk_jobs(s);

  s.lat_channel = first_present(ds, {"gps_lat", "GPS_Lat", "fused_lat"});
  s.lon_channel = first_present(ds, {"gps_lng", "GPS_Long", "gps_lon", "GPS_Lon", "fused_lon"});
  s.alt_channel = first_present(ds, {"gps_alt", "GPS_Alt", "altitude"});

  std::optional<double> start;
  // The recording's own clock wins over the hint. A NaN fails both comparisons and so counts as no
  // clock.
  if (ds.epoch_utc && *ds.epoch_utc > kUtcValidAfter) {
    start = ds.epoch_utc;
    s.time_source = TimeSource::FileClock;
  } else if (ds.epoch_hint_utc && *ds.epoch_hint_utc > kUtcValidAfter) {
    start = ds.epoch_hint_utc;
    s.time_source = TimeSource::OffloadTime;
  } else {
    s.time_source = TimeSource::Unknown;
    s.date_text.clear();
    s.time_text.clear();
    return;
  }
  // An infinite clock value passes the tests above and stops here, before a cast to integer that
  // would be undefined for it.
  if (!(*start <= kLastSecond)) return;  // beyond the calendar: the texts stay as they were
  // Splits the seconds into whole days and the rest: 1700000000 gives day 19675 and 80000 s, shown
  // as 2023-11-14 and 22:13:20.
  const auto secs = static_cast<std::int64_t>(std::trunc(*start));
  const std::int64_t days = secs / 86400;  // positive: after 2000
  const std::int64_t tod = secs - days * 86400;
  const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
  s.date_text = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                            static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  s.time_text = fmt::format("{:02}:{:02}:{:02}", tod / 3600, tod / 60 % 60, tod % 60);
}

std::optional<double> parse_session_start(const std::string& date_text,
                                          const std::string& time_text, double utc_offset_h) {
  const auto day = parse_date(trim_unicode(date_text));
  const auto tod = parse_time_of_day(trim_unicode(time_text));
  if (!day || !tod || !std::isfinite(utc_offset_h)) return std::nullopt;
  const double midnight = static_cast<double>(day->time_since_epoch().count()) * 86400.0;
  // The typed time is local, so the offset is subtracted: 14:00 with an offset of +2 h means 12:00
  // UTC.
  return midnight + *tod - utc_offset_h * 3600.0;
}

std::optional<double> reference_coordinate(const Dataset& ds, const std::string& name) {
  const Channel* ch = find_exact_channel(ds, name);
  if (!ch) return std::nullopt;
  // Works on a copy, since the selection below reorders its elements and the channel must keep its
  // order. With four values kept, index 2 is taken, the larger of the two middle ones.
  std::vector<double> kept;
  kept.reserve(ch->values.size());
  for (double v : ch->values)
    if (std::isfinite(v) && v != 0.0) kept.push_back(v);
  if (kept.empty()) return std::nullopt;
  // The element a full sort would put at n/2, found by selection.
  const auto mid = kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 2);
  std::nth_element(kept.begin(), mid, kept.end());
  return *mid;
}

std::pair<double, double> track_time_span(const Dataset& ds, const std::string& lat_name) {
  const Channel* ch = find_exact_channel(ds, lat_name);
  const std::vector<double>& t = ch ? ds.channel_time(*ch) : ds.time;
  std::optional<double> lo, hi;
  for (double v : t) {
    // A NaN taken as the first value would stay in lo and hi, because no later value compares
    // below or above it.
    if (!std::isfinite(v)) continue;
    if (!lo || v < *lo) lo = v;
    if (!hi || v > *hi) hi = v;
  }
  return {lo.value_or(0.0), hi.value_or(0.0)};
}

void poll_rtk_jobs(RtkWindowState& s, const RtkFrame& frame) {
  poll_search(s, frame);
  poll_alignment(s, frame);
}

void abandon_rtk_jobs(RtkWindowState& s) {
  s.catalogue_job.reset();
  s.worker_job.reset();
}

bool can_start_alignment(const RtkWindowState& s, const Dataset& ds,
                         const std::optional<double>& session_start) {
  // The index is checked against the table before it is used to read it, and the order of the
  // tests keeps it so.
  return s.selected_base && *s.selected_base < s.bases.size() &&
         s.bases[*s.selected_base].has_archive && session_start &&
         find_exact_channel(ds, s.lat_channel) && find_exact_channel(ds, s.lon_channel) &&
         !s.worker_job;
}

void start_rtk_search(RtkWindowState& s, const RtkFrame& frame, double lat, double lon) {
  s.status.reset();
  // Calling an empty std::function throws, so a missing starter is reported on the status line
  // instead.
  if (!frame.jobs.search) {
    s.status =
        tr("Impossible de lancer la recherche de bases.", "Could not start the base search.");
    return;
  }
  auto job = frame.jobs.search(lat, lon);
  if (!job) {
    s.status = std::move(job).error();
    return;
  }
  // Takes the place of a search still held, which is thereby dropped. If the new one cannot start,
  // the code returns earlier and the held one stays.
  s.catalogue_job = std::move(*job);
  s.catalogue_generation = frame.load_generation;
}

void start_rtk_alignment(RtkWindowState& s, const RtkFrame& frame, const Dataset& ds,
                         double session_start) {
  // Only the selection is checked again here; the archive, the channels and the absence of a
  // running alignment are for can_start_alignment to establish beforehand.
  if (!s.selected_base || *s.selected_base >= s.bases.size()) return;
  const BaseStation base = s.bases[*s.selected_base];
  std::vector<BaseStation> others = other_archive_bases(s.bases, base.id);
  const auto [t_first, t_last] = track_time_span(ds, s.lat_channel);
  // Kept for apply_held_correction, which must place the correction with the same start as the
  // request, even if the date or time text is edited while the job runs.
  s.session_start_utc = session_start;
  s.status.reset();
  // The previous correction goes before the job is started, so it is gone even when the start
  // fails.
  s.correction.reset();
  s.log.clear();
  append_rtk_log(s.log, fmt::format("Base {} ({:.1f} km)…", base.id, base.distance_km));
  AlignRequest req;
  req.base = base;
  req.candidates = std::move(others);
  req.epoch_utc = session_start;
  req.t_first = t_first;
  req.t_last = t_last;
  req.smoothing_s = s.smoothing_s;
  req.use_official = s.use_official;
  if (!frame.jobs.align) {
    s.status = tr("Impossible de lancer le recalage.", "Could not start the alignment.");
    return;
  }
  auto job = frame.jobs.align(std::move(req));
  if (!job) {
    s.status = std::move(job).error();
    return;
  }
  s.worker_job = std::move(*job);
  s.worker_generation = frame.load_generation;
}

std::optional<std::vector<DerivedChannel>> apply_held_correction(RtkWindowState& s,
                                                                 const Dataset& ds) {
  if (!s.correction || s.applied) return std::nullopt;
  // Set before the attempt, so repeated calls do not apply the same correction twice. On success
  // the correction itself stays in the state; on failure it is removed and the reason goes to the
  // status line.
  s.applied = true;
  const std::optional<std::string> alt =
      s.alt_channel.empty() ? std::nullopt : std::optional<std::string>(s.alt_channel);
  auto r = apply_base_correction(ds, *s.correction, s.lat_channel, s.lon_channel, alt,
                                 s.session_start_utc);
  if (!r) {
    s.status = r.error();
    s.correction.reset();
    return std::nullopt;
  }
  return std::move(*r);
}

std::pair<std::string, std::string> rtk_summary_lines(const BaseCorrection& c) {
  // Both lines are built from the correction alone, so they still name the right base after the
  // selection in the table has changed. The mean shifts carry an explicit sign, 0.5 showing as
  // "+0.50", while the sigmas do not.
  const char* kind = c.absolute ? tr("correction absolue", "absolute correction")
                                : tr("correction relative (dérive)", "relative correction (drift)");
  std::string first =
      fmt::format("{} {} ({}, {:.1f} km) — {} {} — {}", tr("Recalé sur", "Aligned on"), c.site,
                  c.network, c.distance_km, c.epoch_count, tr("époques", "epochs"), kind);
  std::string second =
      fmt::format("{} E/N/U : {:+.2f} / {:+.2f} / {:+.2f} m — σ {:.2f} / {:.2f} / {:.2f} m",
                  tr("Décalage moyen", "Mean shift"), c.mean_e, c.mean_n, c.mean_u, c.sigma_e,
                  c.sigma_n, c.sigma_u);
  return {std::move(first), std::move(second)};
}

}  // namespace tv

// The state of the GNSS post-processing window and the steps that draw nothing: the session
// set-up from a dataset, the session start typed by the user, the reference position, the two
// jobs (base search and base alignment) started and polled without blocking, the log and the
// summary of a correction. The window itself (gnss/rtk_window.h) only draws and calls these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "base/http.h"
#include "base/result.h"
#include "data/dataset.h"
#include "data/derived_channel.h"
#include "gnss/base_align.h"
#include "gnss/catalogue.h"
#include "gnss/rtk_records.h"
#include "settings/web_settings.h"

namespace tv {

// Where the session start was taken from.
enum class TimeSource : std::uint8_t { FileClock, OffloadTime, Unknown };

// How the window starts its two jobs; each returns the running job at once, or the message of
// a job that cannot start. Dropping a job stops its downloads.
struct RtkJobs {
  std::function<Result<CatalogueJob>(double lat, double lon)> search;
  std::function<Result<AlignmentJob>(AlignRequest)> align;
};

// The real jobs: one worker per request, over the given client (null: the curl client with the
// settings' limits) and the settings' service addresses.
RtkJobs rtk_jobs(const std::optional<WebSettings>& web, std::shared_ptr<HttpClient> http);

// What one frame of the window gets besides its state and the dataset.
struct RtkFrame {
  // Bumped by every load of a recording: a job started for another load is abandoned.
  std::uint64_t load_generation = 0;
  // Asks for another frame after `ms` milliseconds; null asks for nothing.
  std::function<void(int ms)> repaint_after;
  RtkJobs jobs;
};

// The window's state, owned by the application for the whole run and never saved.
struct RtkWindowState {
  std::optional<std::size_t> selected_base;
  std::optional<CatalogueJob> catalogue_job;      // while a search runs
  std::optional<AlignmentJob> worker_job;         // while an alignment runs
  std::uint64_t catalogue_generation = 0;         // the load each job was started for
  std::uint64_t worker_generation = 0;
  std::string date_text;
  std::string time_text;
  std::string lat_channel;
  std::string lon_channel;
  std::string alt_channel;  // empty: none, allowed
  std::vector<BaseStation> bases;
  std::vector<std::string> catalogue_notes;
  std::vector<std::string> log;  // oldest first, at most 200 lines
  std::optional<std::string> session_source;
  std::optional<BaseCorrection> correction;
  std::optional<std::string> status;
  double utc_offset_h = 0.0;
  double smoothing_s = 120.0;
  double session_start_utc = 0.0;
  bool open = false;
  bool use_official = true;
  bool applied = false;
  TimeSource time_source = TimeSource::Unknown;
};

inline constexpr std::size_t kRtkLogLines = 200;
inline constexpr int kRtkPollMs = 150;

// Appends a line; a log that held 200 lines or more loses its 100 oldest.
void append_rtk_log(std::vector<std::string>& log, std::string line);

// Empties the table, selection, correction, status and log, abandons both jobs, resolves the
// GPS channel names and derives the session date and time from the dataset's clocks.
void setup_rtk_session(RtkWindowState& s, const Dataset& ds);

// The date ("%Y-%m-%d") and time ("%H:%M:%S" or "%H:%M") texts, blanks around them ignored,
// as UTC seconds minus the offset; nothing when either does not parse.
std::optional<double> parse_session_start(const std::string& date_text,
                                          const std::string& time_text, double utc_offset_h);

// The upper median of the finite, non-zero raw values of the first channel named exactly
// `name`; nothing when there is no such channel or no such value.
std::optional<double> reference_coordinate(const Dataset& ds, const std::string& name);

// The smallest and largest finite time of the first channel named `lat_name` (its own
// timestamps, else the master axis; the master axis when no channel bears the name); 0, 0
// when none is finite.
std::pair<double, double> track_time_span(const Dataset& ds, const std::string& lat_name);

// Polls the search, then the alignment, without blocking: the alignment's progress lines go to
// the log, its result to the correction or the status line. Asks for another frame while one
// is pending. A job started for another load is dropped.
void poll_rtk_jobs(RtkWindowState& s, const RtkFrame& frame);

// Drops both jobs (the window was closed): their downloads stop.
void abandon_rtk_jobs(RtkWindowState& s);

// Whether "Download and align" may start: an archive base selected, both GPS channels present,
// a valid session start and no alignment running.
bool can_start_alignment(const RtkWindowState& s, const Dataset& ds,
                         const std::optional<double>& session_start);

// The button handlers.
void start_rtk_search(RtkWindowState& s, const RtkFrame& frame, double lat, double lon);
void start_rtk_alignment(RtkWindowState& s, const RtkFrame& frame, const Dataset& ds,
                         double session_start);

// Applies a held correction not applied yet: the channels on success, else the message goes
// to the status line and the correction is dropped. Either way it is not applied again.
std::optional<std::vector<DerivedChannel>> apply_held_correction(RtkWindowState& s,
                                                                 const Dataset& ds);

// The two summary lines of a correction ("Aligned on …", "Mean shift …").
std::pair<std::string, std::string> rtk_summary_lines(const BaseCorrection& c);

}  // namespace tv

// The network and disk layer of the GNSS post-processing: where the public archives keep
// their files, a GET with a bounded retry policy, the download cache of complete days, the
// directory-listing matcher and the NGS coordinate files. Everything here blocks the calling
// worker thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.h"
#include "base/result.h"
#include "gnss/rtk_records.h"
#include "settings/web_settings.h"

namespace tv {

// Base addresses of the services (scheme, host and, where needed, port or account path; no
// trailing "/"). The paths under them are fixed. The defaults are the public services.
struct GnssServices {
  // EUREF observation archive and IGS broadcast ephemerides ("/root_ftp/...").
  std::string euref = "https://igs.bkg.bund.de";
  // NOAA CORS archive bucket ("/rinex/...").
  std::string noaa = "https://noaa-cors-pds.s3.amazonaws.com";
  // NGS coordinate files ("/corsdata/coord/...").
  std::string ngs = "https://geodesy.noaa.gov";
  // EPN central bureau ("/pub/station/coord/EPN/EPN_A_IGS14.SSC").
  std::string epn = "https://epncb.oma.be";
  // ArcGIS host with the account segment ("/arcgis/rest/services/...").
  std::string arcgis = "https://services2.arcgis.com/C8EMgrsFcRFL6LrL";
  // NTRIP caster, plain HTTP on port 2101 ("/" is its source table).
  std::string caster = "http://caster.centipede.fr:2101";
  bool operator==(const GnssServices&) const = default;
};

// The public addresses, each replaced by the settings' address when one is set.
GnssServices gnss_services(const std::optional<WebSettings>& web);

// A base address without its trailing "/".
std::string_view service_base(std::string_view base);

// Waits between retries; the default sleeps for real.
using GnssSleeper = std::function<void(std::chrono::milliseconds)>;
// The current time, UTC seconds since 1970; the default reads the system clock.
using GnssClock = std::function<double()>;

// What one reply may weigh and how long one request may take: an archive file is a few MiB,
// a catalogue page or list well under one.
struct GnssReplyLimits {
  std::size_t max_body_bytes = 0;
  double request_timeout_s = 0.0;
};
inline constexpr GnssReplyLimits kArchiveReplyLimits{std::size_t{64} << 20, 300.0};
inline constexpr GnssReplyLimits kCatalogueReplyLimits{std::size_t{16} << 20, 60.0};
// How long a whole catalogue search and a whole alignment run may take, pauses included.
inline constexpr double kCatalogueJobTimeoutS = 180.0;
inline constexpr double kAlignmentJobTimeoutS = 1800.0;

// Everything the downloads need, handed by value to each worker.
struct GnssNet {
  std::shared_ptr<HttpClient> http;
  // The client for the NTRIP caster, which answers with a bare "SOURCETABLE 200 OK" line
  // instead of an HTTP status line (made with HttpLimits::allow_http09); null uses `http`.
  std::shared_ptr<HttpClient> caster_http;
  GnssServices services;
  GnssSleeper sleep;
  GnssClock now;
  // Null: gnss_cache_dir().
  std::optional<std::filesystem::path> cache_dir;
  GnssReplyLimits reply = kArchiveReplyLimits;
  // Set by the job that runs the downloads: true once it was dropped (asked while a request
  // runs and during the waits), and the end of the whole job.
  std::function<bool()> cancelled;
  std::optional<HttpJobDeadline> deadline;

  // Waits between retries; a dropped job stops waiting at once.
  void wait(std::chrono::milliseconds d) const;
  bool is_cancelled() const { return cancelled && cancelled(); }
  double now_utc() const;
  std::filesystem::path cache() const;
};

// The program's clients for the services: the curl client with `limits`, and a second one
// that also accepts the caster's status-line-less reply. Real sleeps, the system clock and
// the cache folder of gnss_cache_dir().
GnssNet make_gnss_net(GnssServices services = {}, HttpLimits limits = {});

// The outcome of a download.
struct Download {
  enum class Kind : std::uint8_t { Found, NotFound, Failed };
  Kind kind = Kind::Failed;
  std::string body;     // Found: the whole body
  std::string message;  // Failed: the message

  static Download found(std::string b) { return {Kind::Found, std::move(b), {}}; }
  static Download not_found() { return {Kind::NotFound, {}, {}}; }
  static Download failed(std::string m) { return {Kind::Failed, {}, std::move(m)}; }
  bool is_found() const { return kind == Kind::Found; }
  bool is_not_found() const { return kind == Kind::NotFound; }
  bool is_failed() const { return kind == Kind::Failed; }
};

// Largest cached file read back: what a download may weigh.
inline constexpr std::uintmax_t kCacheFileMaxBytes = kArchiveReplyLimits.max_body_bytes;

// The Retry-After wait in seconds (1 … 30), or nothing when the text is not a plain number.
std::optional<std::uint64_t> retry_after_seconds(std::optional<std::string_view> header);

// GET with "Accept: */*" over `http` (null: net.http), under net's reply limits, cancellation
// and deadline. Up to three retries, one counter for both kinds: a transport failure that may
// pass (connection, stall) waits 500 × 2^k ms, status 429 or 5xx waits Retry-After else 2^k s.
// A reply over the cap, past a deadline or not HTTP is not tried again. 403 and 404 are not
// found; any other status from 400 up fails with "HTTP {status} — {url}".
Download http_get_bytes(const GnssNet& net, const std::string& url, HttpClient* http = nullptr);

// USERPROFILE, else HOME, else ".", joined with ".brelix_rinex_cache".
std::filesystem::path gnss_cache_dir();

// A name the cache may hold: 1 to 255 bytes of [A-Za-z0-9._-], not "." or "..".
bool is_safe_cache_name(std::string_view name);
// A station identifier that may enter an address or a file name: 4 to 9 ASCII letters and
// digits.
bool is_safe_station_id(std::string_view id);

// What the caller checks on a file's bytes (gunzip and decode); a failure marks a corrupt file.
using FileCheck = std::function<Result<void>(const std::string& bytes)>;

// With `cacheable`, a cached file that is a regular file (never a symbolic link), not empty and
// passes `check` is returned without a download; one that fails it is deleted and downloaded
// again, once. A download enters the cache only once it passed `check` (written to a temporary
// name, then renamed; write errors ignored); one that fails it is returned as failed with the
// check's message and not cached. A name outside the safe form is never read from or written
// to the cache.
Download fetch_cached(const GnssNet& net, bool cacheable, const std::string& url,
                      const std::string& name, const FileCheck& check = {});

// A UTC calendar day.
struct UtcDay {
  std::int64_t day = 0;  // days since 1970-01-01
  int year = 0;
  int doy = 0;           // 1 … 366
  int yy = 0;            // year modulo 100
};
// The calendar day of a UTC instant (seconds since 1970).
UtcDay utc_day_of(double t);
// The year plus (day of the year − 1) / 365.25 of a UTC instant.
double decimal_year_of(double t);

// True when the UTC day ends before `now_utc`; an invalid date counts as complete.
bool day_is_complete(int year, int doy, double now_utc);

// The archive locations.
std::string euref_daily_dir(const GnssServices& s, int year, int doy);
std::string euref_daily_suffix(int year, int doy);
std::string euref_hourly_dir(const GnssServices& s, int doy, int hour);
std::string euref_hourly_suffix(int year, int doy, int hour);
std::string noaa_day_dir(const GnssServices& s, int year, int doy, std::string_view site);
std::string noaa_obs_name(std::string_view site, int doy, int yy);
std::string noaa_crx_name(std::string_view site, int doy, int yy);
std::string brdc_name(std::string_view prefix, int year, int doy);
std::string brdc_url(const GnssServices& s, int year, int doy, std::string_view name);
std::string ngs_coord_url(const GnssServices& s, std::string_view site);

// The file of `site` in a directory listing: a nine-character identifier that begins with the
// site (ASCII case ignored), the marker "_R" or "_S", then `suffix` (exact).
std::optional<std::string> find_archive_name(std::string_view listing, std::string_view site,
                                             std::string_view suffix);

// The number after "=" after the first `label` of `text`.
std::optional<double> coord_value(std::string_view text, std::string_view label);
// The ITRF2014 position, velocity and epoch of an NGS coordinate text.
Result<StationCoords> parse_ngs_coord_text(std::string_view text);
// Downloads (never cached) and reads the NGS coordinate file of `site`.
Result<StationCoords> parse_ngs_coord_file(const GnssNet& net, std::string_view site);

}  // namespace tv

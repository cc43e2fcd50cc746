/*
 * Fetches files from GNSS archive servers, keeps copies on disk, and builds the directory and file
 * names those servers use. fetch_cached tries the disk first and falls back to http_get_bytes,
 * which repeats attempts after passing failures. GnssNet carries the HTTP clients, cancellation
 * and deadline, along with optional replacements for clock, sleep and cache directory. The date
 * helpers turn UTC seconds into the year and day of year that the name builders take, and
 * find_archive_name picks a matching file out of a listing. The NGS functions download and parse
 * one station's position and velocity.
 */
#include "gnss/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/file.h"
#include "base/lang.h"
#include "base/utf.h"
#include "gnss/rinex_text.h"

namespace tv {

namespace {

// Compares ranges directly instead of using the locale-dependent library tests, so accented
// letters are refused under any locale.
bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Bytes outside a–z are copied unchanged, which keeps UTF-8 sequences intact.
std::string ascii_upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return r;
}

// The client's transport text without its own "Network: " prefix, which our message repeats.
std::string_view client_error_text(std::string_view e) {
  for (std::string_view p : {std::string_view("Network: "), std::string_view("Réseau : ")})
    if (e.substr(0, p.size()) == p) return e.substr(p.size());
  return e;
}

}  // namespace

// Strips all trailing slashes, so the builders below can add their own without doubling it. The
// result is a view into the argument.
std::string_view service_base(std::string_view b) {
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  return b;
}

void GnssNet::wait(std::chrono::milliseconds d) const {
  // An injected sleep replaces the loop entirely, including its cancellation checks.
  if (sleep) return sleep(d);
  // In short steps, so that a dropped job stops waiting at once.
  const auto end = std::chrono::steady_clock::now() + d;
  while (!is_cancelled()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return;
    // The last step is shortened to the time left: a wait of 120 ms sleeps about 50, 50 and 20 ms.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(50)));
  }
}

double GnssNet::now_utc() const {
  if (now) return now();
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::filesystem::path GnssNet::cache() const { return cache_dir ? *cache_dir : gnss_cache_dir(); }

GnssServices gnss_services(const std::optional<WebSettings>& web) {
  GnssServices s;
  if (!web) return s;
  // A second default object keeps the built-in addresses at hand while the fields of s are
  // overwritten.
  const GnssServices pub;
  s.euref = web_base_url(web->euref_url, pub.euref.c_str());
  s.noaa = web_base_url(web->noaa_url, pub.noaa.c_str());
  s.ngs = web_base_url(web->ngs_url, pub.ngs.c_str());
  s.epn = web_base_url(web->epn_url, pub.epn.c_str());
  s.arcgis = web_base_url(web->arcgis_url, pub.arcgis.c_str());
  s.caster = web_base_url(web->caster_url, pub.caster.c_str());
  return s;
}

GnssNet make_gnss_net(GnssServices services, HttpLimits limits) {
  GnssNet net;
  net.http = make_curl_client(limits);
  // Set only after the first client is built, so that just the caster client accepts HTTP/0.9
  // replies.
  limits.allow_http09 = true;
  net.caster_http = make_curl_client(limits);
  net.services = std::move(services);
  return net;
}

// Reads only the form given in seconds and returns a value from 1 to 30, or nothing when the
// caller should choose its own delay.
std::optional<std::uint64_t> retry_after_seconds(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  std::string_view s = rnx::trim(*header);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // A Retry-After header may also hold a date; its letters fail here and the result is empty.
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  auto v = rnx::read_int<std::uint64_t>(s);
  if (!v) return std::nullopt;
  // "120" becomes 30 so that a server cannot stall the job for long, and "0" becomes 1 so that a
  // retry is not immediate.
  if (*v > 30) return 30;
  if (*v == 0) return 1;
  return *v;
}

Download http_get_bytes(const GnssNet& net, const std::string& url, HttpClient* http) {
  static const HttpHeader kAccept{"Accept", "*/*"};
  // A null client means the ordinary one of net; a caller may pass another.
  if (!http) http = net.http.get();
  if (!http)
    return Download::failed(trf("réseau : {} — {}", "network: {} — {}", "no HTTP client", url));
  // k counts the retries. Both retry branches require k < 3, so at most four requests are made.
  for (int k = 0;; ++k) {
    // Declared inside the loop so that the cause of one attempt does not carry over to the next.
    HttpFailure why = HttpFailure::None;
    HttpCall call;
    call.headers = std::span<const HttpHeader>(&kAccept, 1);
    call.max_body_bytes = net.reply.max_body_bytes;
    call.total_timeout_s = net.reply.request_timeout_s;
    call.cancelled = net.cancelled;
    call.failure = &why;
    auto r = fetch_within(*http, url, call, net.deadline);
    if (!r) {
      if (k < 3 && http_failure_is_transient(why) && !net.is_cancelled()) {
        // The delay doubles with each retry: 500, 1000, then 2000 ms.
        net.wait(std::chrono::milliseconds(500LL << k));
        continue;
      }
      return Download::failed(trf("réseau : {} — {}", "network: {} — {}", client_error_text(r.error()), url));
    }
    const long status = r->status;
    if (status < 400) return Download::found(std::move(r->body));
    // 403 is treated like 404, as a file that is not there, so neither is retried or reported as a
    // failure.
    if (status == 403 || status == 404) return Download::not_found();
    if ((status == 429 || status >= 500) && k < 3 && !net.is_cancelled()) {
      // Without a usable header the waits are 1, 2 and 4 seconds.
      const std::uint64_t s = retry_after_seconds(r->header("Retry-After")).value_or(std::uint64_t{1} << k);
      net.wait(std::chrono::milliseconds(s * 1000));
      continue;
    }
    return Download::failed(fmt::format("HTTP {} — {}", status, url));
  }
}

std::filesystem::path gnss_cache_dir() {
  std::filesystem::path root = ".";
  // USERPROFILE takes precedence over HOME; with neither set, the cache goes under the current
  // directory.
  if (const char* p = std::getenv("USERPROFILE"))
    root = p;
  else if (const char* h = std::getenv("HOME"))
    root = h;
  return root / ".brelix_rinex_cache";
}

// No slash or backslash can pass, so an accepted name stays a single component directly inside the
// cache directory. "." and ".." consist of allowed characters and must be refused separately.
bool is_safe_cache_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (char c : name)
    if (!is_ascii_alnum(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

// Accepts four to nine ASCII letters or digits, so an id cannot add a path separator or query to
// an address it is placed in.
bool is_safe_station_id(std::string_view id) {
  if (id.size() < 4 || id.size() > 9) return false;
  for (char c : id)
    if (!is_ascii_alnum(c)) return false;
  return true;
}

namespace {

// The cached file's content when it is a regular file (a link is never followed: it may point
// anywhere the user can read) that is not empty and not over the cap.
std::optional<std::string> read_cached(const std::filesystem::path& p) {
  // O_NONBLOCK keeps the open from hanging on a named pipe, which the type test below then
  // rejects.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  // The test uses the open descriptor rather than the path, so it describes the very file that is
  // read even if the name is replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::uintmax_t>(st.st_size) <= kCacheFileMaxBytes) {
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    // read may deliver less than asked for, so the loop goes on until the buffer is full, an error
    // occurs or the file ends.
    while (done < text.size()) {
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A file that shrank after fstat leaves the buffer partly filled and counts as not cached.
    if (done == text.size()) out = std::move(text);
  }
  ::close(fd);
  return out;
}

}  // namespace

Download fetch_cached(const GnssNet& net, bool cacheable, const std::string& url, const std::string& name,
                      const FileCheck& check) {
  // An unsuitable name only turns the cache off; the download still takes place.
  const bool use_cache = cacheable && is_safe_cache_name(name);
  std::filesystem::path path;
  if (use_cache) {
    path = net.cache() / name;
    if (auto cached = read_cached(path)) {
      if (!check || check(*cached)) return Download::found(std::move(*cached));
      // A file that does not decode is dropped and fetched once more.
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  }
  Download d = http_get_bytes(net, url);
  // Missing files and failures are not remembered, so the next call asks the server again.
  if (!d.is_found()) return d;
  // The check runs before the write, so content it rejects never enters the cache.
  if (check) {
    if (auto ok = check(d.body); !ok) return Download::failed(ok.error());
  }
  if (use_cache) {
    std::error_code ec;
    // Errors in creating the directory or writing the file are ignored, because the caller already
    // has the content and only loses the saved copy.
    std::filesystem::create_directories(path.parent_path(), ec);
    (void)write_file_atomic(path, std::string_view(d.body));
  }
  return d;
}

UtcDay utc_day_of(double t) {
  UtcDay d;
  // A non-finite or enormous time returns the default UtcDay; the bound also keeps the year within
  // int.
  if (!std::isfinite(t) || std::abs(t) > 1e13) return d;
  // floor rather than truncation puts times before 1970 on the right day: −1 second belongs to day
  // −1.
  d.day = static_cast<std::int64_t>(std::floor(t / 86400.0));
  // Civil date of a day number (proleptic Gregorian).
  std::int64_t z = d.day + 719468;
  // An era is 400 years, or 146097 days. Negative day numbers are shifted first because integer
  // division truncates towards zero.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The year within the era, from 0 to 399, after taking out the leap days. Day 0 has doe 135080,
  // which gives 369 and so y = 1969, in years that begin in March.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  const std::int64_t doy_mar = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March, so that the leap day falls at the end of the year. Day 0 has
  // doy_mar 306, hence mp 10, which is January.
  const std::int64_t mp = (5 * doy_mar + 2) / 153;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next civil year, so 1969 becomes 1970 for day 0.
  if (m <= 2) ++y;
  d.year = static_cast<int>(y);
  d.doy = static_cast<int>(d.day - rnx::days_from_civil(y, 1, 1) + 1);
  // The second modulo keeps the two digits non-negative for years below zero: 2024 gives 24 and −1
  // gives 99.
  d.yy = static_cast<int>(((y % 100) + 100) % 100);
  return d;
}

double decimal_year_of(double t) {
  const UtcDay d = utc_day_of(t);
  // The time of day is dropped. Day 183 of 2020 gives 2020 + 182 / 365.25, about 2020.498, and
  // even day 366 stays below the next whole year.
  return double(d.year) + double(d.doy - 1) / 365.25;
}

bool day_is_complete(int year, int doy, double now_utc) {
  // Impossible dates count as complete, as does a day number beyond the year's length below.
  if (!rnx::valid_date(year, 1, 1) || doy < 1) return true;
  const int len = rnx::valid_date(year, 2, 29) ? 366 : 365;
  if (doy > len) return true;
  // Adding doy without subtracting 1 gives the midnight that ends the day: day 1 of 1970 ends at
  // 86400.
  const double end = double(rnx::days_from_civil(year, 1, 1) + doy) * 86400.0;
  return end < now_utc;
}

std::string euref_daily_dir(const GnssServices& s, int year, int doy) {
  return fmt::format("{}/root_ftp/EUREF/obs/{}/{:03}/", service_base(s.euref), year, doy);
}
// Day 7 of 2024 gives "_20240070000_01D_30S_MO.crx.gz"; the station part in front is found with
// find_archive_name.
std::string euref_daily_suffix(int year, int doy) { return fmt::format("_{}{:03}0000_01D_30S_MO.crx.gz", year, doy); }
std::string euref_hourly_dir(const GnssServices& s, int doy, int hour) {
  return fmt::format("{}/root_ftp/EUREF/nrt/{:03}/{:02}/", service_base(s.euref), doy, hour);
}
// Like the daily suffix, but with the hour filled in: hour 5 of day 7 in 2024 gives
// "_20240070500_01H_30S_MO.crx.gz".
std::string euref_hourly_suffix(int year, int doy, int hour) {
  return fmt::format("_{}{:03}{:02}00_01H_30S_MO.crx.gz", year, doy, hour);
}
std::string noaa_day_dir(const GnssServices& s, int year, int doy, std::string_view site) {
  return fmt::format("{}/rinex/{}/{:03}/{}", service_base(s.noaa), year, doy, site);
}
// Site "abcd" on day 7 with yy 24 gives "abcd0070.24o.gz". The name from noaa_crx_name differs
// only in the letter d.
std::string noaa_obs_name(std::string_view site, int doy, int yy) { return fmt::format("{}{:03}0.{:02}o.gz", site, doy, yy); }
std::string noaa_crx_name(std::string_view site, int doy, int yy) { return fmt::format("{}{:03}0.{:02}d.gz", site, doy, yy); }
std::string brdc_name(std::string_view prefix, int year, int doy) {
  return fmt::format("{}_{}{:03}0000_01D_MN.rnx.gz", prefix, year, doy);
}
std::string brdc_url(const GnssServices& s, int year, int doy, std::string_view name) {
  return fmt::format("{}/root_ftp/IGS/BRDC/{}/{:03}/{}", service_base(s.euref), year, doy, name);
}
std::string ngs_coord_url(const GnssServices& s, std::string_view site) {
  return fmt::format("{}/corsdata/coord/coord_14/{}_14.coord.txt", service_base(s.ngs), site);
}

std::optional<std::string> find_archive_name(std::string_view listing, std::string_view site,
                                             std::string_view suffix) {
  // An empty suffix would match everywhere and the search below would never advance.
  if (suffix.empty()) return std::nullopt;
  const std::string want = ascii_upper(site);
  std::size_t site_chars = 0;
  // Counts characters rather than bytes by leaving out UTF-8 continuation bytes.
  for (char c : site) site_chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  for (std::size_t p = listing.find(suffix); p != std::string_view::npos; p = listing.find(suffix, p + suffix.size())) {
    // Eleven characters must precede the suffix: a nine-character id and a two-character marker,
    // as in "ABCD00XYZ_R". Testing p first keeps p − 11 from wrapping around.
    if (p < 11 || !rnx::is_boundary(listing, p - 11)) continue;
    const std::string_view id = listing.substr(p - 11, 9);
    const std::string_view marker = listing.substr(p - 2, 2);
    if (site_chars > 9) continue;
    bool alnum = true;
    for (char c : id) alnum = alnum && is_ascii_alnum(c);
    if (!alnum) continue;
    // Only the beginning of the id must match, without regard to case, so "abcd" finds
    // "ABCD00XYZ". The first acceptable entry in the listing wins.
    if (ascii_upper(id).substr(0, want.size()) != want) continue;
    if (marker != "_R" && marker != "_S") continue;
    return std::string(listing.substr(p - 11, 11)) + std::string(suffix);
  }
  return std::nullopt;
}

std::optional<double> coord_value(std::string_view text, std::string_view label) {
  const std::size_t l = text.find(label);
  if (l == std::string_view::npos) return std::nullopt;
  // The equals sign is searched after the label, and the first token behind it is the value; any
  // unit that follows is ignored.
  const std::size_t eq = text.find('=', l + label.size());
  if (eq == std::string_view::npos) return std::nullopt;
  rnx::Tokens tokens(text.substr(eq + 1));
  auto tok = tokens.next();
  if (!tok) return std::nullopt;
  return rnx::read_f64(*tok);
}

Result<StationCoords> parse_ngs_coord_text(std::string_view text) {
  const std::size_t pos = text.find("ITRF2014 POSITION");
  if (pos == std::string_view::npos) return fail(tr("section ITRF2014 absente", "ITRF2014 section missing"));
  // The position block ends where the velocity block begins: a label missing from it must not
  // be read from "VX =" … further down.
  std::string_view p = text.substr(pos);
  if (std::size_t v = p.find("ITRF2014 VELOCITY"); v != std::string_view::npos) p = p.substr(0, v);
  StationCoords c;
  // This epoch stands unless the text supplies a readable one.
  c.epoch = 2010.0;
  if (std::size_t e = p.find("EPOCH"); e != std::string_view::npos) {
    std::size_t i = e + 5;
    while (i < p.size() && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n' || p[i] == '\f' || p[i] == '\v')) ++i;
    while (i < p.size() && (p[i] == ' ' || p[i] == '(')) ++i;
    // For "EPOCH (2010.0)" the scans above skip the space and bracket, and this one stops at the
    // closing bracket, leaving "2010.0".
    std::size_t j = i;
    while (j < p.size() && ((p[j] >= '0' && p[j] <= '9') || p[j] == '.')) ++j;
    if (auto v = rnx::read_f64(p.substr(i, j - i))) c.epoch = *v;
  }
  // All three position components are required, whereas missing velocities below become zero.
  const auto x = coord_value(p, "X ");
  if (!x) return fail("X absent");
  const auto y = coord_value(p, "Y ");
  if (!y) return fail("Y absent");
  const auto z = coord_value(p, "Z ");
  if (!z) return fail("Z absent");
  c.x = *x;
  c.y = *y;
  c.z = *z;
  std::string_view v;
  // Searches the full text because p was cut off before this block. If the block is missing, v
  // stays empty and the lookups find nothing.
  if (std::size_t vp = text.find("ITRF2014 VELOCITY"); vp != std::string_view::npos) v = text.substr(vp);
  c.vx = coord_value(v, "VX ").value_or(0.0);
  c.vy = coord_value(v, "VY ").value_or(0.0);
  c.vz = coord_value(v, "VZ ").value_or(0.0);
  return c;
}

Result<StationCoords> parse_ngs_coord_file(const GnssNet& net, std::string_view site) {
  const std::string lower = ascii_lower(site);
  // An unsuitable id is refused before an address is built from it, with the same message as a
  // missing file.
  if (!is_safe_station_id(lower)) return fail(tr("fichier coord introuvable", "coord file not found"));
  // Calls http_get_bytes directly, so the coordinate file is downloaded anew on each call and not
  // cached.
  Download d = http_get_bytes(net, ngs_coord_url(net.services, lower));
  if (d.is_failed()) return fail(std::move(d.message));
  if (d.is_not_found()) return fail(tr("fichier coord introuvable", "coord file not found"));
  return parse_ngs_coord_text(utf8_lossy(d.body));
}

}  // namespace tv

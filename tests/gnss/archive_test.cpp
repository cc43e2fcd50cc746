/*
 * Checks how GNSS archive files are located, downloaded, cached and recognised. Pure functions
 * (addresses, dates, names, station coordinates) are compared with tables of expected values.
 * Download tests build a GnssNet from an HTTP client, a base address, a cache folder, a wait log
 * and a clock, then compare the Download that comes back, the requests made and the waits logged.
 * Retry rules run on a fake client with queued replies, while header and cache behaviour runs on a
 * real client against a loopback server. Messages depend on the global UI_LANG, so tests that
 * compare translated text choose the language first.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/file.h"
#include "base/lang.h"
#include "base/zlib.h"
#include "gnss/archive.h"
#include "gnss/rinex_nav.h"
#include "net_fixture.h"
#include "support/realdata.h"
#include "support/scoped_env.h"

namespace tv {
namespace {

using namespace std::chrono_literals;
using test::ArchiveServer;
using test::TempDir;
using test::WaitLog;

// The EUREF base is given with a trailing slash and the others without: the expected addresses
// hold a single slash in both cases, so a builder must not simply append to what it is given.
TEST(GnssArchive, LocationsOfTheFirstOfJune2024) {
  const GnssServices s{"https://eu.example/", "https://noaa.example", "https://ngs.example", "", "", ""};
  // January to May of a leap year hold 31 + 29 + 31 + 30 + 31 = 152 days, so 1 June is day 153;
  // day numbers start at 1.
  const UtcDay day = utc_day_of(1717243200.0);  // 2024-06-01 12:00 UTC
  EXPECT_EQ(day.year, 2024);
  EXPECT_EQ(day.doy, 153);
  EXPECT_EQ(day.yy, 24);
  // Padding is what breaks most easily here: hour 7 must become "07" in the directory and "0700"
  // in the name, and in the last row day 5 of year 5 becomes "005" and "05". The 0 after the day
  // in the short names is fixed text, not part of the day number.
  const std::pair<std::string, std::string> cases[] = {
      {euref_daily_dir(s, 2024, 153), "https://eu.example/root_ftp/EUREF/obs/2024/153/"},
      {euref_daily_suffix(2024, 153), "_20241530000_01D_30S_MO.crx.gz"},
      {euref_hourly_dir(s, 153, 7), "https://eu.example/root_ftp/EUREF/nrt/153/07/"},
      {euref_hourly_suffix(2024, 153, 7), "_20241530700_01H_30S_MO.crx.gz"},
      {noaa_day_dir(s, 2024, 153, "abcd"), "https://noaa.example/rinex/2024/153/abcd"},
      {noaa_obs_name("abcd", 153, 24), "abcd1530.24o.gz"},
      {noaa_crx_name("abcd", 153, 24), "abcd1530.24d.gz"},
      {brdc_name("BRDC00IGS_R", 2024, 153), "BRDC00IGS_R_20241530000_01D_MN.rnx.gz"},
      {brdc_name("BRDC00WRD_S", 2024, 153), "BRDC00WRD_S_20241530000_01D_MN.rnx.gz"},
      {brdc_name("BRDC00WRD_R", 2024, 153), "BRDC00WRD_R_20241530000_01D_MN.rnx.gz"},
      {brdc_url(s, 2024, 153, "F.rnx.gz"), "https://eu.example/root_ftp/IGS/BRDC/2024/153/F.rnx.gz"},
      {ngs_coord_url(s, "abcd"), "https://ngs.example/corsdata/coord/coord_14/abcd_14.coord.txt"},
      {noaa_obs_name("abcd", 5, 5), "abcd0050.05o.gz"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
  // One second before midnight still belongs to the old year, and 2023 has 365 days; the next two
  // lines pin the extra day of 2024 and the step into 2025.
  EXPECT_EQ(utc_day_of(1704067200.0 - 1).doy, 365);  // 2023-12-31 23:59:59
  EXPECT_EQ(utc_day_of(1735603200.0).doy, 366);      // 2024-12-31
  EXPECT_EQ(utc_day_of(1735689600.0).year, 2025);
}

// The settings file can move every service (a test server, a mirror); unset keys keep the
// public address.
TEST(GnssArchive, ServicesFromTheSettings) {
  // No settings at all must equal the built-in defaults, field by field.
  EXPECT_EQ(gnss_services(std::nullopt), GnssServices{});
  WebSettings web;
  // The trailing slash is dropped on the way in, so paths can be added later without doubling it.
  web.caster_url = "http://127.0.0.1:2101/";
  web.euref_url = "http://127.0.0.1:8080";
  // An empty address counts as unset and falls back to the default, just like arcgis_url-style
  // keys that are left alone.
  web.noaa_url = "";
  const GnssServices s = gnss_services(web);
  EXPECT_EQ(s.caster, "http://127.0.0.1:2101");
  EXPECT_EQ(s.euref, "http://127.0.0.1:8080");
  EXPECT_EQ(s.noaa, GnssServices{}.noaa);
  EXPECT_EQ(s.arcgis, GnssServices{}.arcgis);
}

TEST(GnssArchive, DayIsComplete) {
  // The comparison is strict: at exactly midnight the day still counts as open, and one second
  // later it is complete.
  const double end_of_153 = 1717286400.0;  // 2024-06-02 00:00 UTC
  EXPECT_FALSE(day_is_complete(2024, 153, end_of_153 - 1));
  EXPECT_FALSE(day_is_complete(2024, 153, end_of_153));
  EXPECT_TRUE(day_is_complete(2024, 153, end_of_153 + 1));
  // The clock is 0 here, long before any of these years, so a true answer can come only from the
  // rejection of the date: 367 is too large for any year, 366 does not exist in 2023, and days
  // start at 1.
  EXPECT_TRUE(day_is_complete(2024, 367, 0));  // invalid dates count as complete
  EXPECT_TRUE(day_is_complete(2023, 366, 0));
  EXPECT_TRUE(day_is_complete(2024, 0, 0));
  // Day 366 is valid in 2024, so it gets the normal comparison and is still open one second before
  // the new year.
  EXPECT_FALSE(day_is_complete(2024, 366, 1735689600.0 - 1));  // 2024 is a leap year
}

TEST(GnssArchive, RetryAfter) {
  // Accepted values are held between 1 and 30 seconds: "120" gives 30 and "0" gives 1. Spaces
  // around the number and a single plus sign are allowed. A date, a fraction, a negative number or
  // one too large to read gives no value, so the caller uses its own wait; the huge number is not
  // cut down to 30.
  const std::pair<std::optional<std::string_view>, std::optional<std::uint64_t>> cases[] = {
      {"120", 30},  {"0", 1}, {" 7 ", 7}, {"+5", 5}, {"30", 30}, {std::nullopt, std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"-3", std::nullopt}, {"++3", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt}, {"1.5", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(retry_after_seconds(in), want) << in.value_or("(none)");
}

// Status replies and transport failures, with the waits they cause.
TEST(GnssArchive, RetryPolicy) {
  // The expected messages below are the English ones, and the language is global state.
  test::EnglishUi en;
  const std::string url = "https://archive.example/f.gz";
  using R = FakeHttpClient::Reply;
  // Builds a status reply. Statuses below 400 carry a body so that a found download can be told
  // from an empty one, and the Retry-After header is added only when a value is given.
  auto status = [](long s, std::string ra = {}) -> R {
    std::vector<HttpHeader> h;
    if (!ra.empty()) h.push_back({"retry-after", ra});
    return FakeHttpClient::response(s, s < 400 ? "body" : "", h);
  };
  // A failure with no HTTP status at all, such as a refused connection; it follows its own,
  // shorter series of waits.
  const R down = FakeHttpClient::transport_failure("connection refused");
  // One scenario: the replies in the order they are served, then the result, message and exact
  // waits they must lead to.
  struct Case {
    const char* what;
    std::vector<R> replies;
    Download::Kind kind;
    std::string message;
    std::vector<std::chrono::milliseconds> waits;
  };
  // A request is tried at most four times, so a lasting failure shows three waits and none after
  // the last try. Without a usable Retry-After, a retried status waits 1, 2, 4 s and a transport
  // failure 0.5, 1, 2 s. Both share one attempt counter: in the last row the failures at tries
  // one, two and three wait 500 ms, 2 s and 2 s. 404 and 403 mean not found, 410 fails without a
  // retry, and a 301 that reaches this code is taken as a final answer.
  const Case cases[] = {
      {"503 Retry-After 120", {status(503, "120"), status(503, "120"), status(503, "120"), status(503, "120")},
       Download::Kind::Failed, "HTTP 503 — " + url, {30s, 30s, 30s}},
      {"503 Retry-After 0 then 200", {status(503, "0"), status(200)}, Download::Kind::Found, "", {1s}},
      {"503 Retry-After date", {status(503, "Wed, 21 Oct 2015 07:28:00 GMT"), status(503, "x"), status(503, "-"), status(503)},
       Download::Kind::Failed, "HTTP 503 — " + url, {1s, 2s, 4s}},
      {"429 then 200", {status(429), status(200)}, Download::Kind::Found, "", {1s}},
      {"404", {status(404)}, Download::Kind::NotFound, "", {}},
      {"403", {status(403)}, Download::Kind::NotFound, "", {}},
      {"410", {status(410)}, Download::Kind::Failed, "HTTP 410 — " + url, {}},
      {"301 final", {status(301)}, Download::Kind::Found, "", {}},
      {"down then 200", {down, status(200)}, Download::Kind::Found, "", {500ms}},
      {"down four times", {down, down, down, down}, Download::Kind::Failed,
       "network: connection refused — " + url, {500ms, 1000ms, 2000ms}},
      {"one counter for both kinds", {down, status(500), down, status(200)}, Download::Kind::Found, "",
       {500ms, 2s, 2000ms}},
  };
  // Each case gets a fresh client and wait log, so neither replies nor waits carry over from the
  // one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fake = std::make_shared<FakeHttpClient>();
    for (const R& r : c.replies) fake->push(r);
    auto waits = std::make_shared<WaitLog>();
    GnssNet net = test::test_net(fake, "", "", waits, 0);
    Download d = http_get_bytes(net, url);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.message, c.message);
    // The body is compared only for a found download; the other kinds are described by their kind
    // and message.
    if (c.kind == Download::Kind::Found) {
      EXPECT_EQ(d.body, "body");
    }
    EXPECT_EQ(waits->take(), c.waits);
    // The queue must be used up exactly: fewer requests would mean a missing retry, more would
    // mean a retry after a final answer.
    EXPECT_EQ(fake->request_count(), c.replies.size());
    EXPECT_LE(fake->request_count(), 4u);
  }
  // UI_LANG 0 selects French. Only the "network" prefix is translated; the client's own error text
  // and the address stay as they are.
  UI_LANG = 0;
  auto fake = std::make_shared<FakeHttpClient>();
  for (int i = 0; i < 4; ++i) fake->push(down);
  auto waits = std::make_shared<WaitLog>();
  EXPECT_EQ(http_get_bytes(test::test_net(fake, "", "", waits, 0), url).message,
            "réseau : connection refused — " + url);
}

// Through a real client and server: the Accept header and the Retry-After header of a reply.
TEST(GnssArchive, LoopbackGetAndRetryAfter) {
  ArchiveServer srv;
  srv.put("/ok", "payload");
  // Every request for this path gets the same 503, so all four tries are spent and the three waits
  // between them each follow the header's 3 seconds.
  srv.put("/busy", "", 503, {{"Retry-After", "3"}});
  auto waits = std::make_shared<WaitLog>();
  GnssNet net = test::test_net(make_curl_client(), srv.base(), "", waits, 0);
  Download ok = http_get_bytes(net, srv.base() + "/ok");
  ASSERT_TRUE(ok.is_found()) << ok.message;
  EXPECT_EQ(ok.body, "payload");
  // "/ok" is the first request made, so the front of the list is its Accept header.
  EXPECT_EQ(srv.accepts().front(), "*/*");
  Download busy = http_get_bytes(net, srv.base() + "/busy");
  EXPECT_EQ(busy.message, "HTTP 503 — " + srv.base() + "/busy");
  EXPECT_EQ(waits->take(), (std::vector<std::chrono::milliseconds>{3s, 3s, 3s}));
  // A path that was not registered must come back as not found rather than as a failure.
  EXPECT_TRUE(http_get_bytes(net, srv.base() + "/missing").is_not_found());
}

// Walks down the order of lookup by removing one variable at a time: USERPROFILE first, then HOME,
// then the current folder.
TEST(GnssArchive, CacheFolder) {
  test::ScopedEnv env({"USERPROFILE", "HOME"});
  test::ScopedEnv::set("USERPROFILE", "/win/user");
  test::ScopedEnv::set("HOME", "/home/u");
  EXPECT_EQ(gnss_cache_dir(), std::filesystem::path("/win/user/.brelix_rinex_cache"));
  test::ScopedEnv::set("USERPROFILE", "");
  // Here the empty value is used as it is and yields a bare relative name, without falling back to
  // HOME. Paths are compared piece by piece with no normalising, so this differs from the "./"
  // form expected at the end.
  EXPECT_EQ(gnss_cache_dir(), std::filesystem::path(".brelix_rinex_cache"));  // set, even empty
  test::ScopedEnv::unset("USERPROFILE");
  EXPECT_EQ(gnss_cache_dir(), std::filesystem::path("/home/u/.brelix_rinex_cache"));
  test::ScopedEnv::unset("HOME");
  EXPECT_EQ(gnss_cache_dir(), std::filesystem::path("./.brelix_rinex_cache"));
}

// Cache names and station ids end up in paths and addresses, so both are checked against a narrow
// set of characters.
TEST(GnssArchive, SafeNames) {
  // Dots are allowed inside names, and "..." is an ordinary file name; just "." and ".." have a
  // special meaning to the file system and are refused.
  for (const char* ok : {"NYA100NOR_S_20241240000_01D_30S_MO.crx.gz", "abcd1530.24o.gz", "a-b", "..."})
    EXPECT_TRUE(is_safe_cache_name(ok)) << ok;
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "a b", "é", "x\n"})
    EXPECT_FALSE(is_safe_cache_name(bad)) << bad;
  // The examples mark the length limits: four characters and nine are accepted, three and ten are
  // refused. Non-ASCII letters are refused too.
  for (const char* ok : {"abcd", "NYA100NOR", "p123"}) EXPECT_TRUE(is_safe_station_id(ok)) << ok;
  for (const char* bad : {"abc", "NYA100NOR0", "../x", "ab?c", "ab/cd", "ab cd", "abcé", ""})
    EXPECT_FALSE(is_safe_station_id(bad)) << bad;
}

// Content check handed to fetch_cached, which applies it to cached copies as well as to downloads.
// An empty Result means accepted; the error text becomes the message of the failed Download.
Result<void> starts_with_ok(const std::string& b) {
  if (b.rfind("ok", 0) == 0) return {};
  return fail("corrupt file");
}

// Follows one cache entry through its life. The steps build on each other: what one step leaves on
// disk is what the next one starts from.
TEST(GnssArchive, FetchCachedHealsItsCache) {
  ArchiveServer srv;
  srv.put("/f.gz", "ok fresh");
  srv.put("/bad.gz", "garbage");
  TempDir dir;
  // The cache is a subfolder that does not exist yet. That tests its creation, and it keeps the
  // "../escaped.gz" case further down inside the temporary folder.
  const auto cache = dir.path() / "cache";
  auto waits = std::make_shared<WaitLog>();
  GnssNet net = test::test_net(make_curl_client(), srv.base(), cache, waits, 0);
  const std::string url = srv.base() + "/f.gz";
  // Reads the file behind fetch_cached's back, so the disk content is checked separately from the
  // returned body.
  auto cached = [&] { return test::as_string(*read_whole_file(cache / "f.gz")); };

  // First download creates the folder and the file.
  Download d = fetch_cached(net, true, url, "f.gz", starts_with_ok);
  ASSERT_TRUE(d.is_found()) << d.message;
  EXPECT_EQ(cached(), "ok fresh");
  // Then the cache answers alone.
  srv.clear_log();
  // The planted text passes the check but differs from what the server sends, so the body shows
  // which of the two answered.
  write_file_atomic(cache / "f.gz", std::string_view("ok cached")).value();
  EXPECT_EQ(fetch_cached(net, true, url, "f.gz", starts_with_ok).body, "ok cached");
  EXPECT_TRUE(srv.paths().empty());
  // Not cacheable: neither read nor written.
  EXPECT_EQ(fetch_cached(net, false, url, "f.gz", starts_with_ok).body, "ok fresh");
  // The file still holds the text planted above, which shows that the uncached download did not
  // overwrite it.
  EXPECT_EQ(cached(), "ok cached");
  // An empty file and a file that fails the check are fetched again and replaced.
  for (const char* stale : {"", "corrupt"}) {
    // The log is cleared after the bad copy is written, so the single request counted below
    // belongs to this fetch.
    write_file_atomic(cache / "f.gz", std::string_view(stale)).value();
    srv.clear_log();
    EXPECT_EQ(fetch_cached(net, true, url, "f.gz", starts_with_ok).body, "ok fresh") << stale;
    EXPECT_EQ(srv.paths().size(), 1u);
    EXPECT_EQ(cached(), "ok fresh");
  }
  // A download that fails the check is refused and not kept.
  Download bad = fetch_cached(net, true, srv.base() + "/bad.gz", "bad.gz", starts_with_ok);
  EXPECT_TRUE(bad.is_failed());
  // The download itself succeeded; the message therefore comes from the check and not from HTTP.
  EXPECT_EQ(bad.message, "corrupt file");
  EXPECT_FALSE(std::filesystem::exists(cache / "bad.gz"));
  // Not found and failures are passed on unchanged.
  EXPECT_TRUE(fetch_cached(net, true, srv.base() + "/none.gz", "none.gz").is_not_found());
  // A name from outside that would leave the folder never touches the disk.
  EXPECT_EQ(fetch_cached(net, true, url, "../escaped.gz").body, "ok fresh");
  // Joined to the cache folder, "../escaped.gz" would land here, one level up.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "escaped.gz"));
  // No temporary file is left behind.
  for (const auto& e : std::filesystem::directory_iterator(cache))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// A link planted in the cache is neither followed nor trusted: the file is downloaded, the link
// replaced by it, and what the link pointed to is left alone.
TEST(GnssArchive, FetchCachedIgnoresLinks) {
  // The link is set up before the first fetch, so the cache looks as if it already had the file.
  ArchiveServer srv;
  srv.put("/f.gz", "ok fresh");
  TempDir dir;
  const auto cache = dir.path() / "cache";
  std::filesystem::create_directories(cache);
  // The planted text starts with "ok" and would pass the content check, so only the refusal to
  // follow links can lead to a download here.
  write_file_atomic(dir.path() / "elsewhere.gz", std::string_view("ok planted")).value();
  std::filesystem::create_symlink(dir.path() / "elsewhere.gz", cache / "f.gz");
  GnssNet net = test::test_net(make_curl_client(), srv.base(), cache, std::make_shared<WaitLog>(), 0);
  Download d = fetch_cached(net, true, srv.base() + "/f.gz", "f.gz", starts_with_ok);
  ASSERT_TRUE(d.is_found()) << d.message;
  EXPECT_EQ(d.body, "ok fresh");
  EXPECT_EQ(srv.paths(), std::vector<std::string>{"/f.gz"});
  EXPECT_FALSE(std::filesystem::is_symlink(cache / "f.gz"));
  EXPECT_EQ(test::as_string(*read_whole_file(cache / "f.gz")), "ok fresh");
  // Writing through the link would have changed this file; the link itself must be replaced
  // instead.
  EXPECT_EQ(test::as_string(*read_whole_file(dir.path() / "elsewhere.gz")), "ok planted");
}

// Runs the cache with a check that really decompresses and parses, on a navigation file served
// under the name of a merged broadcast file.
TEST(GnssArchive, RealNavigationFileThroughTheCache) {
  TV_REQUIRE_REALDATA();
  auto gz = read_whole_file(test::rinex_dir() / "NYA100NOR_S_20241240000_01D_GN.rnx.gz");
  ASSERT_TRUE(gz) << gz.error();
  ArchiveServer srv;
  const std::string name = "BRDC00IGS_R_20241240000_01D_MN.rnx.gz";
  // Only the first field, the EUREF address, is needed, because brdc_url builds on that one.
  const GnssServices s{srv.base(), "", "", "", "", ""};
  srv.put("/root_ftp/IGS/BRDC/2024/124/" + name, test::as_string(*gz));
  TempDir dir;
  auto waits = std::make_shared<WaitLog>();
  GnssNet net = test::test_net(make_curl_client(), srv.base(), dir.path(), waits, 0);
  std::size_t sats = 0;
  // Both decompression and parsing errors refuse the file. The satellite count is passed out
  // through the captured variable, since a check returns nothing but success or an error.
  auto check = [&](const std::string& b) -> Result<void> {
    auto raw = gunzip_to_vec(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
    if (!raw) return fail(raw.error());
    auto nav = read_rinex_nav(test::as_string(*raw));
    if (!nav) return fail(nav.error());
    sats = nav->size();
    return {};
  };
  for (int pass = 0; pass < 2; ++pass) {
    // Resetting the count on each pass proves that the check also runs on the copy read from the
    // cache.
    sats = 0;
    Download d = fetch_cached(net, true, brdc_url(s, 2024, 124, name), name, check);
    ASSERT_TRUE(d.is_found()) << d.message;
    EXPECT_EQ(sats, 31u);
    // The body is still the compressed file: the check unpacks a copy of its own and leaves the
    // download unchanged.
    EXPECT_EQ(d.body.size(), gz->size());
  }
  EXPECT_EQ(srv.paths().size(), 1u);  // the second pass read the cache
}

// A name is the 11 bytes before the suffix plus the suffix itself: nine letters or digits, an
// underscore and R or S. The site matches as a prefix without regard to case, and the result keeps
// the case of the listing.
TEST(GnssArchive, FindArchiveName) {
  const std::string daily = "_20241530000_01D_30S_MO.crx.gz";
  // The entry starting with é is there for byte counting: é takes two bytes in UTF-8, so going
  // back 11 bytes from the suffix lands in the middle of it.
  const std::string listing = "<a href=\"x\">ABCD00FRA_R" + daily + "</a> ZZ_X" + daily + " EFGH00FRA_X" + daily +
                              " é12345678_R" + daily + " short_R" + daily;
  struct Case {
    std::string listing, site;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {listing, "abcd", "ABCD00FRA_R" + daily},
      {listing, "ABCD00FRA", "ABCD00FRA_R" + daily},
      {listing, "AbCd0", "ABCD00FRA_R" + daily},
      {listing, "efgh", std::nullopt},        // marker _X
      {listing, "ABCD00FRA0", std::nullopt},  // ten characters
      {listing, "short", std::nullopt},       // fewer than 11 bytes before the suffix
      {listing, "xyz1", std::nullopt},
      {"nya100nor_S" + daily, "NYA1", "nya100nor_S" + daily},
      {"NYA1-0NOR_S" + daily, "NYA1", std::nullopt},  // not letters and digits
      {"x" + daily, "x", std::nullopt},
      {"ABCD00FRA_R" + daily.substr(0, 10), "abcd", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_archive_name(c.listing, c.site, daily), c.want) << c.site;
  // Unlike the site, the suffix is compared with its case, so an upper-case extension does not
  // match.
  EXPECT_EQ(find_archive_name("ABCD00FRA_R_20241530000_01D_30S_MO.CRX.GZ", "abcd", daily), std::nullopt);
}

// A station sheet in the layout the parser expects. The velocity labels contain the position
// labels ("VX =" holds "X ="), so a careless search for an axis could pick up the wrong number.
constexpr const char* kNgs =
    " ITRF2014 POSITION (EPOCH 2010.0)\n"
    " Computed in Jul 2017 using data through gpswk 1933.\n"
    "     X =   -2458960.588 m     latitude    =  36 11 35.61063 N\n"
    "     Y =   -4676802.045 m     longitude   = 242 15 06.57919\n"
    "     Z =    3746788.563 m     ellipsoid height =  -19.398   m\n"
    "\n"
    " ITRF2014 VELOCITY\n"
    "     VX =   -0.0125 m/yr     northward =  -0.0081 m/yr\n"
    "     VY =    0.0052 m/yr     eastward  =  -0.0159 m/yr\n"
    "     VZ =   -0.0042 m/yr     upward    =  -0.0018 m/yr\n";

TEST(GnssArchive, NgsCoordinates) {
  test::EnglishUi en;
  auto full = parse_ngs_coord_text(kNgs);
  ASSERT_TRUE(full) << full.error();
  // The fields are position x, y, z in metres, velocity in metres per year, then the reference
  // epoch as a decimal year.
  EXPECT_EQ(*full, (StationCoords{-2458960.588, -4676802.045, 3746788.563, -0.0125, 0.0052, -0.0042, 2010.0}));

  std::string text = kNgs;
  // Returns an altered copy with the first match replaced, so each case starts from the intact
  // sheet. The text to replace must be present, as replace throws when find gives npos.
  auto edit = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // With the velocity section cut off, the position still parses and the velocities are zero
  // instead of an error.
  auto no_vel = parse_ngs_coord_text(std::string(kNgs).substr(0, text.find(" ITRF2014 VELOCITY")));
  ASSERT_TRUE(no_vel);
  EXPECT_EQ(no_vel->vx, 0.0);
  EXPECT_EQ(no_vel->vz, 0.0);
  // The "VZ =" line is still in the text, so this also shows that a missing position is not filled
  // from the velocity section.
  EXPECT_EQ(parse_ngs_coord_text(edit("     Z =", "     Q =")).error(), "Z absent");
  EXPECT_EQ(parse_ngs_coord_text(edit("     X =   -2458960.588", "     X =   n/a")).error(), "X absent");
  EXPECT_EQ(parse_ngs_coord_text(edit("POSITION", "POSITIONS")).value().x, -2458960.588);
  EXPECT_EQ(parse_ngs_coord_text(edit("ITRF2014 POSITION", "ITRF2008 POSITION")).error(), "ITRF2014 section missing");
  // The year is found with the bracket on either side of the word EPOCH; when no number follows,
  // 2010.0 is used.
  EXPECT_EQ(parse_ngs_coord_text(edit("(EPOCH 2010.0)", "EPOCH (2018.5)")).value().epoch, 2018.5);
  EXPECT_EQ(parse_ngs_coord_text(edit("(EPOCH 2010.0)", "EPOCH unknown")).value().epoch, 2010.0);
  // The label must be followed by an equals sign and a number; without either of them there is no
  // value.
  EXPECT_EQ(coord_value("VX = 1.5", "VX "), 1.5);
  EXPECT_EQ(coord_value("VX 1.5", "VX "), std::nullopt);
  EXPECT_EQ(coord_value("VX = ", "VX "), std::nullopt);

  ArchiveServer srv;
  srv.put("/corsdata/coord/coord_14/abcd_14.coord.txt", kNgs);
  auto waits = std::make_shared<WaitLog>();
  GnssNet net = test::test_net(make_curl_client(), srv.base(), "", waits, 0);
  // The server knows the lower-case path only, so the upper-case id must be lowered when the
  // address is built.
  EXPECT_EQ(parse_ngs_coord_file(net, "ABCD").value().x, -2458960.588);
  EXPECT_EQ(parse_ngs_coord_file(net, "wxyz").error(), "coord file not found");
  // Same missing file, now with the French message.
  UI_LANG = 0;
  EXPECT_EQ(parse_ngs_coord_file(net, "wxyz").error(), "fichier coord introuvable");
}

}  // namespace
}  // namespace tv

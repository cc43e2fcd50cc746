/*
 * Checks the whole alignment run against a base station: validating the request, choosing the UTC
 * days, downloading observations and ephemerides, falling back to nearby bases, and the final
 * correction. Most tests build an AlignRequest with request(), pass it to run(), and compare the
 * resulting Outcome with the addresses asked for. A fake client or a local server stands in for
 * the archives, and the GnssNet carries a fixed clock, so publication delays do not depend on the
 * real date. Later tests cover files that must not be cached, memory use on huge archives, and
 * stopping a run halfway.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <thread>

#include <zlib.h>

#include <fmt/format.h>

#include "base/file.h"
#include "base/http_fake.h"
#include "base/lang.h"
#include "base/zlib.h"
#include "gnss/base_align.h"
#include "gnss/crinex.h"
#include "net_fixture.h"
#include "nya1_archive.h"
#include "fixtures.h"
#include "support/hostile_server.h"
#include "support/peak_memory.h"
#include "support/realdata.h"
#include "support/sanitizer.h"

namespace tv {
namespace {

constexpr double kDay124 = 1714694400.0;        // 2024-05-03 00:00 UTC
constexpr double kTen = kDay124 + 10 * 3600.0;  // 10:00 UTC
constexpr double kLater = 1767225600.0;         // 2026-01-01: every day above is complete
using test::kNyaNav;
using test::kNyaObs;
using test::Nya1Archive;
// Earth-centred position in metres, used as the official position of every base made by euref().
constexpr std::array<double, 3> kNyaApprox = {1202434.1303, 252632.2212, 6237772.4351};

// A EUREF base with an archive and an official position without velocity. The id is free, but the
// position is the same for all, so it only makes geometric sense for NYA1 data.
BaseStation euref(const std::string& id, double km) {
  BaseStation b;
  b.network = BaseNetwork::Euref;
  b.id = id;
  b.distance_km = km;
  b.info = "30 s";
  b.has_archive = true;
  b.official = StationCoords{kNyaApprox[0], kNyaApprox[1], kNyaApprox[2], 0, 0, 0, 2024.3};
  return b;
}
// A NOAA base with an archive but no official position.
BaseStation noaa(const std::string& id, double km) {
  BaseStation b;
  b.network = BaseNetwork::NoaaCors;
  b.id = id;
  b.distance_km = km;
  b.has_archive = true;
  return b;
}

// The session runs from `start` for `duration` seconds, as offsets from epoch_utc. The run widens
// this by 600 s on each side, which the day counts and first epochs expected below depend on.
AlignRequest request(BaseStation base, double start, double duration, std::vector<BaseStation> candidates = {}) {
  AlignRequest r;
  r.base = std::move(base);
  r.candidates = std::move(candidates);
  r.epoch_utc = start;
  r.t_first = 0;
  r.t_last = duration;
  r.smoothing_s = 60;
  r.use_official = true;
  return r;
}

// The result starts as a failure, so an Outcome that was never filled cannot pass for a success.
struct Outcome {
  Result<BaseCorrection> result = fail(std::string());
  std::vector<std::string> progress;
};

// Runs the alignment on the calling thread and empties the channel afterwards. By then the
// messages are all queued, so try_recv finding nothing means the end. Anything other than a
// progress message is reported as a test failure.
Outcome run(const AlignRequest& req, const GnssNet& net) {
  auto [tx, rx] = make_channel<RtkMessage>();
  Outcome o;
  o.result = run_base_alignment(req, progress_to(tx), net);
  while (auto m = rx.try_recv()) {
    EXPECT_TRUE(std::holds_alternative<RtkMessage::Progress>(m->value));
    if (auto* p = std::get_if<RtkMessage::Progress>(&m->value)) o.progress.push_back(p->text);
  }
  return o;
}

std::size_t count_prefix(const std::vector<std::string>& v, const std::string& prefix) {
  std::size_t n = 0;
  // The comparison gives 0 or 1, which is added directly; rfind with position 0 looks at the start
  // of the string only.
  for (const auto& s : v) n += s.rfind(prefix, 0) == 0;
  return n;
}

// Everything not found, a fixed clock.
struct Empty {
  // The client is kept here so that a test can read the requests after the run. The object also
  // owns the cache folder, so it has to outlive the net made from it.
  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  test::TempDir cache;
  GnssNet net(double now) {
    http->set_responder([](const std::string&) { return FakeHttpClient::response(404, ""); });
    return test::test_net(http, "https://archive.test", cache.path(), std::make_shared<test::WaitLog>(), now);
  }
};

// Lists the hourly files of one day that a time window touches, as hours from 0 to 23.
TEST(GnssAlign, NrtHours) {
  const double d = kDay124;
  // 09:20 to 10:10 needs the files of hours 9 and 10.
  EXPECT_EQ(nrt_hours(d, d + 9 * 3600 + 1200, d + 10 * 3600 + 600), (std::vector<int>{9, 10}));
  // A window of zero length at 10:00 sits on the end of hour 9 and the start of hour 10, so both
  // are wanted.
  EXPECT_EQ(nrt_hours(d, d + 10 * 3600, d + 10 * 3600), (std::vector<int>{9, 10}));  // boundaries included
  // Parts of the window outside the day are cut off: here what came before midnight, next what
  // runs past 24:00. A window wholly on other days gives an empty list.
  EXPECT_EQ(nrt_hours(d, d - 100, d + 30), (std::vector<int>{0}));
  EXPECT_EQ(nrt_hours(d, d + 23.5 * 3600, d + 30 * 3600), (std::vector<int>{23}));
  EXPECT_TRUE(nrt_hours(d, d + 2 * 86400, d + 3 * 86400).empty());
}

TEST(GnssAlign, RequestValidationAndDays) {
  test::EnglishUi en;
  const std::string too_few = "Too few base epochs inside the session window — check the session date/time.";
  struct Case {
    const char* what;
    AlignRequest req;
    std::string message;
    std::size_t days;  // observation days tried
  };
  // Turns a EUREF base into one without an archive, which must be refused before anything is asked
  // for.
  BaseStation rt = euref("MOUNT", 1);
  rt.network = BaseNetwork::Centipede;
  rt.has_archive = false;
  AlignRequest reversed = request(euref("NYA1", 1), kTen, 0);
  // With the 600 s margins the window starts at 1200 - 600 = 600 and ends at 0 + 600 = 600, so it
  // is empty.
  reversed.t_first = 1200;  // t1 = t0
  // The limits include the margins: 259200 - 1200 s of session gives a window of exactly 259200 s,
  // which is allowed. It runs from 09:50 on one day to 09:50 three days later and so touches four
  // dates. A session ending at 23:55 reaches 00:05 with its margin and needs the next day as well.
  const Case cases[] = {
      {"real-time only", request(rt, kTen, 600), "This base has no downloadable archive (real-time only).", 0},
      {"empty window", reversed, "Empty time window.", 0},
      {"exactly three days", request(euref("NYA1", 1), kTen, 259200 - 1200), too_few, 4},
      {"one second more", request(euref("NYA1", 1), kTen, 259200 - 1200 + 1), "Session longer than 3 days: not supported.", 0},
      {"23:30 to 00:30", request(euref("NYA1", 1), kDay124 + 23.5 * 3600, 3600), too_few, 2},
      {"ends at 23:55", request(euref("NYA1", 1), kDay124 + 23 * 3600, 55 * 60), too_few, 2},
      {"inside one day", request(euref("NYA1", 1), kTen, 600), too_few, 1},
      {"id that would reach a path", request(euref("../x", 1), kTen, 600), "Invalid station identifier.", 0},
      {"date out of range", request(euref("NYA1", 1), 1e300, 600), "Session date out of range.", 0},
      {"id with a query mark", request(noaa("ab?c", 1), kTen, 600), "Invalid station identifier.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Empty e;
    Outcome o = run(c.req, e.net(kLater));
    ASSERT_FALSE(o.result);
    EXPECT_EQ(o.result.error(), c.message);
    // One such progress line is sent per day tried, so counting them gives the number of days.
    EXPECT_EQ(count_prefix(o.progress, "Downloading observations of"), c.days);
    if (c.days == 0) {
      // A refused request must not cause any traffic.
      EXPECT_EQ(e.http->request_count(), 0u);
    }
  }
  // A candidate whose id is not of the safe form is never asked for.
  Empty e;
  // The bad candidates sit before a good one, which shows that they are skipped without ending the
  // search.
  Outcome o = run(request(euref("NYA1", 1), kTen, 600, {noaa("ab?c", 2), noaa("../x", 3), noaa("wxyz", 4)}), e.net(kLater));
  for (const auto& r : e.http->requests()) {
    EXPECT_EQ(r.url.find("ab?c"), std::string::npos) << r.url;
    EXPECT_EQ(r.url.find(".."), std::string::npos) << r.url;
  }
  EXPECT_EQ(count_prefix(o.progress, "Downloading observations of wxyz"), 1u);
  EXPECT_EQ(count_prefix(o.progress, "Not enough data on this base — trying nearby bases…"), 1u);
}

// The clock decides whether the error adds a note about publication delay; the session stays the
// same in the three blocks.
TEST(GnssAlign, PublicationDelayNoteAndHourlyListingsOnce) {
  test::EnglishUi en;
  const std::string too_few = "Too few base epochs inside the session window — check the session date/time.";
  {
    Empty e;
    // Two EUREF bases, the same two hours: each hourly directory is listed once.
    Outcome o = run(request(euref("NYA1", 1), kTen, 600, {euref("NYA2", 5)}), e.net(kTen + 600 + 1800));
    // The clock stands at 10:40 on the day of the session, so the daily file cannot be complete.
    // The window 09:50 to 10:20 then calls for the hourly directories 09 and 10.
    ASSERT_FALSE(o.result);
    EXPECT_EQ(o.result.error(),
              too_few + " Note: base archives are published with a delay (EUREF: a few minutes after each full UTC "
                        "hour; NOAA CORS: the next day). For a just-recorded session, try again a bit later.");
    std::vector<std::string> urls;
    for (const auto& r : e.http->requests()) urls.push_back(r.url);
    // The daily listing is asked for once per base, but the hourly listings fetched for the first
    // base also serve the second.
    EXPECT_EQ(urls, (std::vector<std::string>{
                        "https://archive.test/root_ftp/EUREF/obs/2024/124/",
                        "https://archive.test/root_ftp/EUREF/nrt/124/09/",
                        "https://archive.test/root_ftp/EUREF/nrt/124/10/",
                        "https://archive.test/root_ftp/EUREF/obs/2024/124/",
                    }));
  }
  {
    Empty e;
    // A week later the archives should be there, so the advice to try again is left out.
    Outcome o = run(request(euref("NYA1", 1), kTen, 600), e.net(kTen + 7 * 86400));
    EXPECT_EQ(o.result.error(), too_few);
  }
  {
    Empty e;
    UI_LANG = 0;
    // A NOAA base with the clock at the start of the session, in French. No nearby base is given,
    // so a single progress line is expected.
    Outcome o = run(request(noaa("abcd", 1), kTen, 600), e.net(kTen));
    EXPECT_EQ(o.result.error(),
              "Trop peu d'époques de base dans la fenêtre de la session — vérifiez la date/heure de session. NB : les "
              "archives des bases sont publiées en différé (EUREF : quelques minutes après chaque heure UTC révolue ; "
              "NOAA CORS : le lendemain). Pour une session qui vient d'être enregistrée, réessayez un peu plus tard.");
    EXPECT_EQ(o.progress, std::vector<std::string>{"Téléchargement des observations de abcd — 2024/124…"});
  }
}

// A server that cannot be reached is not the same as a missing file: the run ends with the network
// error instead of moving on to other bases.
TEST(GnssAlign, NetworkFailureOnTheListingEndsTheRun) {
  test::EnglishUi en;
  auto http = std::make_shared<FakeHttpClient>();
  http->set_responder([](const std::string&) { return FakeHttpClient::transport_failure("unreachable"); });
  test::TempDir cache;
  GnssNet net = test::test_net(http, "https://archive.test", cache.path(), std::make_shared<test::WaitLog>(), kLater);
  Outcome o = run(request(euref("NYA1", 1), kTen, 600, {euref("NYA2", 5)}), net);
  EXPECT_EQ(o.result.error(), "network: unreachable — https://archive.test/root_ftp/EUREF/obs/2024/124/");
  // These are the four tries at the one listing.
  EXPECT_EQ(http->request_count(), 4u);  // the nearby base is not tried
}

// The decoded NYA1 day cut to the header and `n` epochs from 10:00 UTC on.
std::string nya1_cut(const std::string& rinex, std::size_t n) {
  const std::size_t end_header = rinex.find("END OF HEADER");
  // The search text begins with the newline, so it matches only at the start of an epoch line.
  std::size_t start = rinex.find("\n> 2024  5  3 10  0  0.0");
  EXPECT_NE(start, std::string::npos);
  std::size_t stop = start + 1;
  // Each step moves to the newline before the next epoch, so after n steps `stop` is just past n
  // epochs. If the text runs out first, `stop` becomes npos and the cut below takes everything
  // that is left.
  for (std::size_t k = 0; k < n && stop != std::string::npos; ++k) stop = rinex.find("\n>", stop + 1);
  // Starting at start + 1 with length stop - start keeps the newline at `stop`, so the last line
  // stays whole.
  return rinex.substr(0, rinex.find('\n', end_header) + 1) + rinex.substr(start + 1, stop - start);
}

// Goes through the background job, unlike run(), and then repeats the request to see what the
// cache saves.
TEST(GnssAlign, RealBaseDayEndToEnd) {
  test::EnglishUi en;
  TV_REQUIRE_REALDATA();
  Nya1Archive a;
  ASSERT_TRUE(a.ok) << "cannot read the NYA1 files in " << test::rinex_dir().string();
  // A cached copy that does not decode is replaced, not trusted.
  std::filesystem::create_directories(a.cache.path());
  // Placed under the real observation name, so the run meets it first.
  write_file_atomic(a.cache.path() / kNyaObs, std::string_view("not a gzip file")).value();

  auto job = start_base_alignment(request(euref("NYA1", 3.2), kTen, 600), a.net());
  ASSERT_TRUE(job) << job.error();
  std::vector<std::string> progress;
  JobState st = JobState::Pending;
  // Waits up to 60000 steps of 2 ms, about two minutes. Progress is taken after each poll,
  // including the one that reports Ready, so the last lines are not lost.
  for (int i = 0; i < 60000 && st == JobState::Pending; ++i) {
    st = job->poll();
    for (auto& line : job->take_progress()) progress.push_back(std::move(line));
    if (st == JobState::Pending) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(st, JobState::Ready);
  // The window 09:50:00 to 10:20:00 UTC holds 60 epochs at 30 s: from 09:50:30 to 10:20:00 in GPS
  // time, which is 18 s ahead of UTC.
  EXPECT_EQ(progress, (std::vector<std::string>{"Downloading observations of NYA1 — 2024/124…", "Parsing observations…",
                                                "Downloading ephemerides 2024/124…", "Base SPP solve (60 epochs)…"}));
  auto done = job->take();
  ASSERT_TRUE(done) << done.error();
  const BaseCorrection& c = *done;
  EXPECT_EQ(c.site, "NYA1");
  EXPECT_EQ(c.network, "EUREF/EPN");
  EXPECT_EQ(c.distance_km, 3.2);
  EXPECT_TRUE(c.absolute);
  EXPECT_TRUE(c.notes.empty());
  // Leaves room for a few of the 60 epochs to end without a solution.
  EXPECT_GE(c.epoch_count, 50u);
  ASSERT_EQ(c.t.size(), c.epoch_count);
  // The epoch at 09:50:00 GPS is 09:49:42 UTC and falls before the window, so the next one is the
  // first.
  EXPECT_EQ(c.t.front(), kTen - 600 + 30 - 18);  // the first epoch, 09:50:30 GPS, as UTC
  EXPECT_LT(std::abs(c.mean_e) + std::abs(c.mean_n), 5.0);
  // The cached file now equals the served one byte for byte, so the planted text is gone.
  EXPECT_EQ(test::as_string(*read_whole_file(a.cache.path() / kNyaObs)), a.obs);

  // A second run reads both files from the cache: only the listing and the missing prefix are asked.
  a.srv.clear_log();
  Outcome again = run(request(euref("NYA1", 3.2), kTen, 600), a.net());
  ASSERT_TRUE(again.result) << again.result.error();
  // The IGS_R ephemeris file is not on the server. A not-found answer is not remembered, so it is
  // asked for again before the cached file is used.
  EXPECT_EQ(a.srv.paths(), (std::vector<std::string>{"/root_ftp/EUREF/obs/2024/124/",
                                                     "/root_ftp/IGS/BRDC/2024/124/BRDC00IGS_R_20241240000_01D_MN.rnx.gz"}));
}

// Three bases in a row: one with too little data, one with no files, and one that works.
TEST(GnssAlign, TooFewEpochsFallsThroughToANearbyBase) {
  test::EnglishUi en;
  TV_REQUIRE_REALDATA();
  Nya1Archive a;
  ASSERT_TRUE(a.ok) << "cannot read the NYA1 files in " << test::rinex_dir().string();
  auto raw = gunzip_to_vec(std::span(reinterpret_cast<const std::uint8_t*>(a.obs.data()), a.obs.size()));
  ASSERT_TRUE(raw);
  auto rinex = crinex3_to_rinex(test::as_string(*raw));
  ASSERT_TRUE(rinex) << rinex.error();
  // Nine epochs form a valid file that parses, but they are too few to go on with, so this
  // exercises the count and not the reader.
  const std::string nine = nya1_cut(*rinex, 9);
  const auto gz = gzip_deflate(std::span(reinterpret_cast<const std::uint8_t*>(nine.data()), nine.size()));
  a.srv.put("/rinex/2024/124/abcd/abcd1240.24o.gz", test::as_string(gz));

  Outcome o = run(request(noaa("abcd", 1.0), kTen, 600, {noaa("efgh", 4.0), euref("NYA1", 12.4)}), a.net());
  ASSERT_TRUE(o.result) << o.result.error();
  EXPECT_EQ(o.result->site, "NYA1");
  // The note names the base that was dropped, the one used instead and its distance, rounded from
  // 12.4 to 12 km.
  EXPECT_EQ(o.result->notes, std::vector<std::string>{"No data for the period on abcd → NYA1 (12 km)."});
  // No ephemerides are asked for on behalf of abcd: the epochs are counted before that download
  // starts.
  EXPECT_EQ(o.progress, (std::vector<std::string>{
                            "Downloading observations of abcd — 2024/124…", "Parsing observations…",
                            "Not enough data on this base — trying nearby bases…",
                            "Downloading observations of efgh — 2024/124…",
                            "Downloading observations of NYA1 — 2024/124…", "Parsing observations…",
                            "Downloading ephemerides 2024/124…", "Base SPP solve (60 epochs)…"}));
  const auto paths = a.srv.paths();
  ASSERT_GE(paths.size(), 3u);
  EXPECT_EQ(paths[0], "/rinex/2024/124/abcd/abcd1240.24o.gz");
  // The plain file is tried first and the compact one only when it is missing. For abcd the plain
  // file existed, so its compact form was not requested.
  EXPECT_EQ(paths[1], "/rinex/2024/124/efgh/efgh1240.24o.gz");
  EXPECT_EQ(paths[2], "/rinex/2024/124/efgh/efgh1240.24d.gz");
  EXPECT_TRUE(std::filesystem::exists(a.cache.path() / "abcd1240.24o.gz"));  // NOAA files are always cached
}

// Only the compact file is served, which forces the second choice of name, and no ephemerides are
// served at all.
TEST(GnssAlign, NoaaCompactRinexAndMissingEphemerides) {
  test::EnglishUi en;
  TV_REQUIRE_REALDATA();
  auto crx = read_whole_file(test::rinex_dir() / "delf0010.21d");
  ASSERT_TRUE(crx) << crx.error();
  test::ArchiveServer srv;
  srv.put("/rinex/2021/001/delf/delf0010.21d.gz", test::as_string(gzip_deflate(*crx)));
  test::TempDir cache;
  GnssNet net = test::test_net(make_curl_client(), srv.base(), cache.path(), std::make_shared<test::WaitLog>(), kLater);
  // The session starts at 00:15, so with its margin the window begins at 00:05 and stays within 1
  // January; one day of files is enough.
  Outcome o = run(request(noaa("DELF", 1), 1609459200.0 + 900, 600), net);
  EXPECT_EQ(o.result.error(), "Broadcast ephemerides unavailable.");
  // Parsing was reached, so the compact file was found, and the error above concerns the
  // ephemerides alone.
  EXPECT_EQ(count_prefix(o.progress, "Parsing observations…"), 1u);
  EXPECT_EQ(o.progress.back(), "Downloading ephemerides 2021/001…");
  const auto paths = srv.paths();
  EXPECT_EQ(paths.size(), 5u);  // .o.gz, .d.gz, three prefixes
}

std::string gz_of(const std::string& text) {
  return test::as_string(gzip_deflate(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 1));
}

// A RINEX 2 observation header of a GPS receiver observing every 30 s.
std::string v2_gps_header() {
  // The 30 s interval means at most 2880 epochs a day. That keeps the accepted size of a file with
  // this header far below what a header without an interval allows.
  return test::hdr("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") +
         test::hdr("     2    C1    P2", "# / TYPES OF OBSERV") + test::hdr("    30.000", "INTERVAL") +
         test::hdr("", "END OF HEADER");
}

// A NOAA observation file that gunzips but is not RINEX, or whose header reads but that holds no
// epoch to use, never enters the cache: the run says why, and the next run asks the server again
// instead of failing on a bad copy for ever.
TEST(GnssAlign, NoaaFileWithoutObservationsIsNotCached) {
  test::EnglishUi en;
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  // The first text has no header to read, so the missing code is reported; the second has a good
  // header followed by a line that is no epoch.
  const Case cases[] = {
      {"not RINEX", "<html>maintenance</html>\n", "No C1/P1 code in the RINEX v2 header."},
      {"a header alone", v2_gps_header() + "maintenance\n", "No usable observation epoch in the base's file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ArchiveServer srv;
    const std::string path = "/rinex/2024/124/abcd/abcd1240.24o.gz";
    srv.put(path, gz_of(c.text));
    test::TempDir cache;
    GnssNet net = test::test_net(make_curl_client(), srv.base(), cache.path(), std::make_shared<test::WaitLog>(), kLater);
    // Both runs share one cache folder, so the second would show a bad copy left by the first.
    for (int run_no = 0; run_no < 2; ++run_no) {
      SCOPED_TRACE(run_no);
      srv.clear_log();
      Outcome o = run(request(noaa("abcd", 1), kTen, 600), net);
      ASSERT_FALSE(o.result);
      EXPECT_EQ(o.result.error(), c.error);
      // The single request also shows that a bad plain file does not lead to a try at the compact
      // one, nor to a download of ephemerides.
      EXPECT_EQ(srv.paths(), std::vector<std::string>{path});
      EXPECT_FALSE(std::filesystem::exists(cache.path() / "abcd1240.24o.gz"));
    }
  }
}

// The gzip of `head` and then `block` over and over up to `total` bytes, made without holding
// them: a bomb of hundreds of megabytes costs the test its compressed size only.
std::string gz_repeated(const std::string& head, const std::string& block, std::size_t total) {
  z_stream zs{};
  // Window bits of 31 are 15 for the largest window plus 16 for a gzip wrapper instead of a zlib
  // one. Level 1 favours speed, since the text repeats and shrinks well anyway.
  deflateInit2(&zs, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  char buf[1 << 16];
  // Compresses one piece and appends the output. The const_cast is needed because next_in is not
  // const by default in zlib; deflate does not write to its input.
  auto feed = [&](std::string_view in, int flush) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    // A completely filled buffer may mean that more output is waiting, so the loop goes on until
    // deflate leaves room. At that point the input has been used up too.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      deflate(&zs, flush);
      out.append(buf, sizeof buf - zs.avail_out);
    } while (zs.avail_out == 0);
  };
  feed(head, Z_NO_FLUSH);
  for (std::size_t done = head.size(); done < total;) {
    // The last block is cut so that the inflated size is exactly `total`, unless the head alone is
    // already longer.
    const std::size_t n = std::min(block.size(), total - done);
    feed(std::string_view(block).substr(0, n), Z_NO_FLUSH);
    done += n;
  }
  // Flushes what zlib still holds and writes the gzip trailer; without it the archive would read
  // as cut short.
  feed({}, Z_FINISH);
  deflateEnd(&zs);
  return out;
}

// `text` over and over, `times` times.
std::string repeated(const std::string& text, int times) {
  std::string out;
  // Reserves the final size at once, so the string is not copied again while it grows.
  out.reserve(text.size() * static_cast<std::size_t>(times));
  for (int k = 0; k < times; ++k) out += text;
  return out;
}

#ifdef TV_UNDER_ASAN
constexpr std::size_t kArchivePeakBound = 128u << 20;  // freed blocks stay in the quarantine
#else
// Far below the 64 MiB of the smallest complete archive in the test, so keeping an inflated file
// whole in memory would exceed it.
constexpr std::size_t kArchivePeakBound = 24u << 20;
#endif

// Archives that inflate far beyond what a day of observations under their header can hold are
// refused once past that size, at no cost in memory; one that is not an observation file is
// refused from its first bytes; one whose header reads but whose body is not observations, or
// stops being observations, is refused a piece or two past its last epoch, however large the
// header lets it be (a mixed receiver without an interval: the whole 256 MiB).
TEST(GnssAlign, ArchivesThatInflateBeyondADayAreRefusedCheaply) {
  test::EnglishUi en;
  // One epoch of one satellite, in RINEX 2 and in Compact RINEX 1 (its fields started afresh).
  const std::string epoch = " 24  5  3 10  0  0.0000000  0  1G01\n  21000000.000    21000000.000\n";
  // The & sign starts a field afresh and 3& starts a series of differences, so no block depends on
  // the one before and the text can be repeated. Values are in thousandths: 21000000000 stands for
  // 21000000.000. The empty line is the place of the receiver clock offset.
  const std::string crx_epoch = "&24  5  3 10  0  0.0000000  0  1G01\n\n3&21000000000 3&21000000000\n";
  // Lines that look like observations but follow no epoch line; one block is just under 1 MiB.
  const std::string junk = repeated("  21000000.000   21000000.000\n", 1 << 15);
  const std::string crx_prelude =
      test::hdr("1.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE") +
      test::hdr("RNX2CRX ver.4.0.7                       01-Jan-21 00:00", "CRINEX PROG / DATE");
  // A mixed receiver's header without an interval: the largest day there is.
  const std::string mixed_header = test::hdr("     2.11           OBSERVATION DATA    M (MIXED)", "RINEX VERSION / TYPE") +
                                   test::hdr("     2    C1    P2", "# / TYPES OF OBSERV") +
                                   test::hdr("", "END OF HEADER");
  // `error` is only the beginning of the expected message, as some messages continue with details
  // such as a size.
  struct Case {
    const char* what;
    const char* name;
    std::string gz;
    std::string error;
  };
  const std::string too_big = "The observation file exceeds ";
  const std::string no_epoch = "No usable observation epoch in the base's file.";
  const std::string rinex_epochs = gz_repeated(v2_gps_header(), repeated(epoch, 1 << 14), 64u << 20);
  const std::string crx_epochs = gz_repeated(crx_prelude + v2_gps_header(), repeated(crx_epoch, 1 << 14), 64u << 20);
  // The cut archives inflate to about 8 MiB, below the size limit, so the broken end must be what
  // is reported.
  const std::string cut = "gzip : unexpected end of compressed data";
  // The mixed header allows the full 256 MiB, and these bodies stay below that; the row with 1024
  // bytes less comes closest. They must therefore be refused for their content and not their size.
  // Ten real epochs in front change the message, since the file then did hold observations.
  const Case cases[] = {
      {"RINEX, 64 MiB of epochs", "abcd1240.24o.gz", rinex_epochs, too_big},
      {"Compact RINEX, 64 MiB of epochs", "abcd1240.24d.gz", crx_epochs, "Compact RINEX file expands beyond "},
      // Cut short (8 MiB of it), past the first pieces.
      {"RINEX, cut", "abcd1240.24o.gz", rinex_epochs.substr(0, rinex_epochs.size() / 8), cut},
      {"Compact RINEX, cut", "abcd1240.24d.gz", crx_epochs.substr(0, crx_epochs.size() / 8), cut},
      {"64 MiB of zeros", "abcd1240.24o.gz", gz_of(std::string(64u << 20, '\0')), "No C1/P1 code in the RINEX v2 header."},
      {"Compact RINEX, a mixed header, 250 MiB of lines", "abcd1240.24d.gz",
       gz_repeated(crx_prelude + mixed_header, junk, 250u << 20), no_epoch},
      {"RINEX, a mixed header, 256 MiB of lines", "abcd1240.24o.gz",
       gz_repeated(mixed_header, junk, (256u << 20) - 1024), no_epoch},
      {"RINEX, a mixed header, ten epochs and 250 MiB of lines", "abcd1240.24o.gz",
       gz_repeated(mixed_header + repeated(epoch, 10), junk, 250u << 20),
       "The observation file goes on far past its last epoch with text that is not observations."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ArchiveServer srv;
    srv.put(std::string("/rinex/2024/124/abcd/") + c.name, c.gz);
    test::TempDir cache;
    GnssNet net = test::test_net(make_curl_client(), srv.base(), cache.path(), std::make_shared<test::WaitLog>(), kLater);
    // Created after the archive has been built and handed to the server, so those buffers are not
    // counted in the rise.
    test::PeakMemory peak;
    if (!peak.armed()) GTEST_SKIP() << "the kernel does not reset the peak of resident memory";
    Outcome o = run(request(noaa("abcd", 1), kTen, 600), net);
    ASSERT_FALSE(o.result);
    EXPECT_EQ(o.result.error().substr(0, c.error.size()), c.error) << o.result.error();
    EXPECT_LT(peak.rise(), kArchivePeakBound);
    // A refused archive must not be kept under its cache name either.
    EXPECT_FALSE(std::filesystem::exists(cache.path() / c.name));
  }
}

// A dropped run stops its download at once, though the server trickles it for ever.
TEST(GnssAlign, ADroppedRunStopsItsDownload) {
  test::HostileServer srv;
  // Every path leads to the slow reply, so the very first listing request already hangs.
  srv.set_fallback("/trickle-body");
  test::TempDir cache;
  GnssNet net = test::test_net(make_curl_client(), srv.base(), cache.path(),
                               std::make_shared<test::WaitLog>(), kLater);
  // Counted before the job starts, as the level to which the number of threads must return.
  const std::size_t threads0 = test::working_threads();
  {
    // The inner block exists for its end: leaving it destroys the job, which is what drops the
    // run.
    auto job = start_base_alignment(request(euref("NYA1", 1), kTen, 600), net);
    ASSERT_TRUE(job) << job.error();
    // Waits for the connection to open; dropping the job earlier could pass without any download
    // having started.
    ASSERT_TRUE(test::eventually([&] { return srv.open_connections() == 1; }));
  }
  // The connection and the worker thread end shortly after the drop and not at the same instant,
  // so both are polled together.
  EXPECT_TRUE(test::eventually([&] {
    return srv.open_connections() == 0 && test::working_threads() <= threads0;
  }));
}

}  // namespace
}  // namespace tv

// The GNSS post-processing window's headless steps: the session set-up, the typed session
// start, the reference position, the log, and the two jobs polled over fake channels.
#include <gtest/gtest.h>

#include <cmath>

#include "gnss/rtk_state.h"
#include "net_fixture.h"
#include "rtk_fake_jobs.h"
#include "support/dataset_fixture.h"

namespace tv {
namespace {

using test::FakeJobs;
using test::make_channel;
using test::station;

// The expected instants below are written as seconds added to this midnight, so a case can be
// checked by reading its hours: kJune1 + 8 * 3600.0 is 08:00 UTC that day.
constexpr double kJune1 = 1717200000.0;  // 2024-06-01 00:00:00 UTC

TEST(RtkSession, TypedStartParses) {
  struct Case {
    const char* date;
    const char* time;
    // Hours by which the typed clock is ahead of UTC. The parser subtracts them, so 10:00 at +2
    // gives 08:00 UTC and 10:00 at -1.5 gives 11:30 UTC.
    double offset;
    std::optional<double> utc;
  };
  // The accepted forms allow blanks around either text, one-digit fields and a missing seconds
  // part, which counts as 0. Refused with nullopt are dates outside the calendar (29 February
  // 2023), hour 24, minute 60, trailing characters, an hour without minutes, an empty date and
  // slashes as separators.
  const Case cases[] = {
      {"2024-06-01", "10:00:00", 2.0, kJune1 + 8 * 3600.0},
      {"2024-06-01", "10:00:00", -1.5, kJune1 + 11.5 * 3600.0},
      {"2024-06-01", "10:00", 0.0, kJune1 + 10 * 3600.0},
      {"  2024-06-01 ", "\t10:00:05  ", 0.0, kJune1 + 10 * 3600.0 + 5},
      {"2024-6-1", "7:5:3", 0.0, kJune1 + 7 * 3600.0 + 5 * 60 + 3},
      {"2024-13-01", "10:00:00", 0.0, std::nullopt},
      {"2023-02-29", "10:00:00", 0.0, std::nullopt},
      {"2024-06-01", "24:00:00", 0.0, std::nullopt},
      {"2024-06-01", "10:60", 0.0, std::nullopt},
      {"2024-06-01", "10:00:00x", 0.0, std::nullopt},
      {"2024-06-01", "10", 0.0, std::nullopt},
      {"", "10:00:00", 0.0, std::nullopt},
      {"2024/06/01", "10:00:00", 0.0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_session_start(c.date, c.time, c.offset), c.utc) << c.date << " " << c.time;
}

TEST(RtkSession, SetUpFromTheDatasetClocks) {
  // The texts start non-empty so that the checks below can tell a text that was written or emptied
  // from one that was left alone.
  RtkWindowState s;
  s.date_text = "keep";
  s.time_text = "keep";
  Dataset ds;
  ds.source = "a.csv";

  // A clock 0.7 s past 10:00:00 reads 10:00:00: truncated, not rounded.
  ds.epoch_utc = kJune1 + 10 * 3600.0 + 0.7;
  setup_rtk_session(s, ds);
  EXPECT_EQ(s.time_source, TimeSource::FileClock);
  EXPECT_EQ(s.date_text, "2024-06-01");
  EXPECT_EQ(s.time_text, "10:00:00");
  EXPECT_EQ(s.session_source, "a.csv");

  // Exactly 2000-01-01 is not trusted: the offload time, else nothing.
  ds.epoch_utc = 946684800.0;
  ds.epoch_hint_utc = kJune1 + 23 * 3600.0 + 59 * 60 + 59;
  setup_rtk_session(s, ds);
  EXPECT_EQ(s.time_source, TimeSource::OffloadTime);
  EXPECT_EQ(s.time_text, "23:59:59");
  ds.epoch_hint_utc.reset();
  // With the file clock refused and no offload time, both texts are emptied, so no date of an
  // earlier recording stays in the fields.
  setup_rtk_session(s, ds);
  EXPECT_EQ(s.time_source, TimeSource::Unknown);
  EXPECT_EQ(s.date_text, "");
  EXPECT_EQ(s.time_text, "");

  // Beyond the calendar the texts stay as they were.
  s.date_text = "2024-06-01";
  // The value is past the 2000-01-01 limit, so the source still becomes FileClock, but it cannot
  // be turned into a date. The source and the texts are therefore decided separately.
  ds.epoch_utc = 1e300;
  setup_rtk_session(s, ds);
  EXPECT_EQ(s.time_source, TimeSource::FileClock);
  EXPECT_EQ(s.date_text, "2024-06-01");
}

// Set-up separates what belongs to one recording (bases, selection, correction, status, log,
// running job) from what the user chose or the catalogue reported (offset, smoothing, official
// option, notes). A new field of the state has to be put on one of the two sides.
TEST(RtkSession, SetUpEmptiesTheRunAndKeepsTheChoices) {
  RtkWindowState s;
  s.bases = {BaseStation{}};
  s.selected_base = 0;
  s.correction = BaseCorrection{};
  s.status = "x";
  s.log = {"a"};
  s.catalogue_notes = {"note"};
  s.utc_offset_h = 2;
  s.smoothing_s = 300;
  s.use_official = false;
  // The test keeps the sending end and the context while the state owns the job. That lets
  // receiver_gone() show, after set-up, that the job was dropped and its worker told to stop.
  auto parts = AlignmentJob::make();
  test::FakeAlignment tx{std::move(parts.sender), parts.context};
  s.worker_job = std::move(parts.job);
  Dataset ds;
  setup_rtk_session(s, ds);
  EXPECT_TRUE(s.bases.empty());
  // The selection is tested for presence, not for its value: an optional holding index 0 would
  // still count as true here.
  EXPECT_FALSE(s.selected_base || s.correction || s.status || s.worker_job);
  EXPECT_TRUE(s.log.empty());
  EXPECT_TRUE(tx.receiver_gone());  // the job of the previous recording is abandoned
  EXPECT_EQ(s.catalogue_notes, std::vector<std::string>{"note"});
  EXPECT_EQ(s.utc_offset_h, 2);
  EXPECT_EQ(s.smoothing_s, 300);
  EXPECT_FALSE(s.use_official);
}

TEST(RtkSession, GpsChannelChoice) {
  struct Case {
    std::vector<const char*> names;
    const char *lat, *lon, *alt;
  };
  // An exact gps_lat wins over GPS_Lat even when it comes later in the dataset, and GPS_Long wins
  // over an earlier gps_lon. Names such as fused_lat, src:gps_lat or GPS_LAT are not taken, which
  // leaves the choice empty.
  const Case cases[] = {
      {{"fused_lat", "GPS_Lat"}, "GPS_Lat", "", ""},
      {{"fused_lat", "GPS_Lat", "gps_lat"}, "gps_lat", "", ""},
      {{"src:gps_lat", "fused_lon", "GPS_Lon", "altitude"}, "", "GPS_Lon", "altitude"},
      {{"gps_lon", "GPS_Long", "gps_alt", "GPS_Alt"}, "", "GPS_Long", "gps_alt"},
      {{"GPS_LAT", "gps_lng"}, "", "gps_lng", ""},
  };
  for (const Case& c : cases) {
    Dataset ds;
    for (const char* n : c.names) ds.channels.push_back(make_channel(n));
    RtkWindowState s;
    // A name left from an earlier dataset must not survive. The cases without a usable latitude
    // expect an empty string here, not "stale".
    s.lat_channel = "stale";
    setup_rtk_session(s, ds);
    EXPECT_EQ(s.lat_channel, c.lat) << c.names.front();
    EXPECT_EQ(s.lon_channel, c.lon) << c.names.front();
    EXPECT_EQ(s.alt_channel, c.alt) << c.names.front();
  }
}

TEST(RtkSession, ReferenceCoordinateAndTrackSpan) {
  Dataset ds;
  ds.time = {0, 1, 2, 3, 4};
  ds.channels.push_back(make_channel("gps_lat", {0.0, 48.1, NAN, 48.3, 48.2}));
  ds.channels.push_back(make_channel("gps_lng", {1, 2, 3, 4}));
  ds.channels.push_back(make_channel("gps_lat", {7.0}));  // the first of the name counts
  ds.channels.push_back(make_channel("none", {0.0, NAN, INFINITY}));
  ds.channels.push_back(make_channel("own", {1, 1, 1}, std::vector<double>{NAN, 2.5, 9.0}));
  // The result is the middle of the usable values: 48.1, 48.2, 48.3 gives 48.2. For an even count
  // it is the upper of the two middle values, not their mean, so 1, 2, 3, 4 gives 3.0.
  EXPECT_EQ(reference_coordinate(ds, "gps_lat"), 48.2);
  EXPECT_EQ(reference_coordinate(ds, "gps_lng"), 3.0);
  // Zero, NaN and infinity do not count as coordinates, so a channel made only of them has no
  // reference, just like a missing or unnamed channel.
  EXPECT_EQ(reference_coordinate(ds, "none"), std::nullopt);
  EXPECT_EQ(reference_coordinate(ds, "missing"), std::nullopt);
  EXPECT_EQ(reference_coordinate(ds, ""), std::nullopt);

  // A channel with its own time axis gives the span of that axis, with the leading NaN passed
  // over. A channel without one, or an unknown name, falls back to the dataset's times, and
  // without a finite time the span is 0 to 0.
  EXPECT_EQ(track_time_span(ds, "own"), std::make_pair(2.5, 9.0));
  EXPECT_EQ(track_time_span(ds, "gps_lat"), std::make_pair(0.0, 4.0));
  EXPECT_EQ(track_time_span(ds, "missing"), std::make_pair(0.0, 4.0));
  ds.time = {NAN};
  EXPECT_EQ(track_time_span(ds, "missing"), std::make_pair(0.0, 0.0));
}

// Trimming happens in blocks: the line that takes the log past 200 removes the oldest 100 at once,
// so 201 lines become 101 and the first one left is "101".
TEST(RtkSession, LogKeepsAtMostTwoHundredLines) {
  std::vector<std::string> log;
  for (int i = 1; i <= 200; ++i) append_rtk_log(log, std::to_string(i));
  EXPECT_EQ(log.size(), 200u);
  append_rtk_log(log, "201");
  ASSERT_EQ(log.size(), 101u);
  EXPECT_EQ(log.front(), "101");
  EXPECT_EQ(log.back(), "201");
}

TEST(RtkJobs, SearchOutcomes) {
  test::EnglishUi en;
  FakeJobs jobs;
  RtkWindowState s;
  s.status = "old";
  // Each call of frame() builds a new frame over the same FakeJobs, so the senders pile up in
  // order and searches[k] belongs to the k-th search started.
  start_rtk_search(s, jobs.frame(), 48.2, 2.3);
  EXPECT_FALSE(s.status);
  // Nothing has been sent yet: the poll keeps the job and asks for one more frame, without which a
  // waiting window might not look again.
  poll_rtk_jobs(s, jobs.frame());
  EXPECT_TRUE(s.catalogue_job);
  EXPECT_EQ(jobs.repaints, 1);

  // Stations without an archive are not selected.
  CatalogueResult r{{station("RT1", 1, false), station("AAAA", 2, true), station("BBBB", 3, true)},
                    {"a note"}};
  // The result is passed as a named object and not moved, so r can still be compared with the
  // state below.
  std::move(jobs.searches[0]).send(r);
  poll_rtk_jobs(s, jobs.frame());
  EXPECT_FALSE(s.catalogue_job);
  // RT1 is nearer but has no archive, so the first station with one is taken, at index 1 of the
  // full table.
  EXPECT_EQ(s.selected_base, 1u);
  EXPECT_EQ(s.bases, r.stations);
  EXPECT_EQ(s.catalogue_notes, r.notes);

  start_rtk_search(s, jobs.frame(), 48.2, 2.3);
  std::move(jobs.searches[1]).send(CatalogueResult{{station("RT1", 1, false)}, {}});
  poll_rtk_jobs(s, jobs.frame());
  // The index 1 of the previous search is cleared too. Kept, it would point past the end of the
  // new one-row table.
  EXPECT_FALSE(s.selected_base);

  // A message keeps the table; a thread gone without a word shows nothing.
  start_rtk_search(s, jobs.frame(), 48.2, 2.3);
  std::move(jobs.searches[2]).send(fail("catalogue vide."));
  poll_rtk_jobs(s, jobs.frame());
  EXPECT_EQ(s.status, "catalogue vide.");
  EXPECT_EQ(s.bases.size(), 1u);
  s.status.reset();
  start_rtk_search(s, jobs.frame(), 48.2, 2.3);
  // Overwriting the sender destroys the one held, which closes the channel without a value, as a
  // worker that ended early would.
  jobs.searches[3] = {};
  poll_rtk_jobs(s, jobs.frame());
  EXPECT_FALSE(s.catalogue_job);
  EXPECT_FALSE(s.status);
}

TEST(RtkJobs, AlignmentRunAndItsRequest) {
  test::EnglishUi en;
  FakeJobs jobs;
  RtkWindowState s;
  s.bases = {station("AAAA", 2.04, true), station("RT1", 3, false), station("BBBB", 4, true)};
  s.selected_base = 0;
  s.lat_channel = "gps_lat";
  s.lon_channel = "gps_lng";
  s.smoothing_s = 90;
  s.log = {"old"};
  s.status = "old";
  Dataset ds;
  ds.time = {0, 1, 2};
  // The latitude has its own time axis, 0.5 to 1.5, while the dataset runs from 0 to 2. The
  // request must carry the span of the track, which t_first and t_last check below.
  ds.channels.push_back(make_channel("gps_lat", {48, 48}, std::vector<double>{0.5, 1.5}));
  const std::optional<double> start = kJune1;
  EXPECT_FALSE(can_start_alignment(s, ds, start));  // no longitude channel
  ds.channels.push_back(make_channel("gps_lng", {2, 2, 2}));
  EXPECT_FALSE(can_start_alignment(s, ds, std::nullopt));
  ASSERT_TRUE(can_start_alignment(s, ds, start));

  start_rtk_alignment(s, jobs.frame(), ds, kJune1);
  ASSERT_EQ(jobs.requests.size(), 1u);
  const AlignRequest& req = jobs.requests[0];
  EXPECT_EQ(req.base.id, "AAAA");
  // Candidates are the other stations with an archive: the selected AAAA is left out because it
  // travels as the base, and RT1 because it has no files to fetch.
  ASSERT_EQ(req.candidates.size(), 1u);
  EXPECT_EQ(req.candidates[0].id, "BBBB");
  EXPECT_EQ(req.epoch_utc, kJune1);
  EXPECT_EQ(req.t_first, 0.5);
  EXPECT_EQ(req.t_last, 1.5);
  EXPECT_EQ(req.smoothing_s, 90);
  EXPECT_TRUE(req.use_official);
  EXPECT_EQ(s.session_start_utc, kJune1);
  EXPECT_FALSE(s.status);
  // Starting a run replaces the old log with one line naming the base, its distance rounded to one
  // decimal (2.04 becomes 2.0).
  EXPECT_EQ(s.log, std::vector<std::string>{"Base AAAA (2.0 km)…"});
  EXPECT_FALSE(can_start_alignment(s, ds, start));  // one at a time

  // Every waiting message is handled in one poll, Done last.
  jobs.alignments[0].send(RtkMessage::progress("one"));
  jobs.alignments[0].send(RtkMessage::progress("two"));
  BaseCorrection c;
  c.site = "AAAA";
  jobs.alignments[0].send(RtkMessage::done(c));
  poll_rtk_jobs(s, jobs.frame());
  EXPECT_EQ(s.log,
            (std::vector<std::string>{"Base AAAA (2.0 km)…", "one", "two", "Alignment done."}));
  EXPECT_EQ(s.correction, c);
  EXPECT_FALSE(s.applied);
  EXPECT_FALSE(s.worker_job);
  // The job ended within this poll, so no further frame is asked for.
  EXPECT_EQ(jobs.repaints, 0);

  // Failed: the message on the status line, the log kept, no correction.
  start_rtk_alignment(s, jobs.frame(), ds, kJune1);
  // A new start discards the correction of the previous run at once, so a later failure cannot
  // leave the old result on show.
  EXPECT_FALSE(s.correction);
  jobs.alignments[1].send(RtkMessage::progress("p"));
  poll_rtk_jobs(s, jobs.frame());
  // A progress line alone does not end the job: it stays held, and this poll asks for the first
  // repaint of the test.
  EXPECT_EQ(jobs.repaints, 1);
  jobs.alignments[1].send(RtkMessage::failed("Too few epochs."));
  poll_rtk_jobs(s, jobs.frame());
  EXPECT_EQ(s.status, "Too few epochs.");
  EXPECT_EQ(s.log.back(), "p");
  EXPECT_FALSE(s.worker_job);

  // A thread gone without its last message: the receiver is dropped.
  start_rtk_alignment(s, jobs.frame(), ds, kJune1);
  jobs.alignments[2] = {};
  poll_rtk_jobs(s, jobs.frame());
  EXPECT_FALSE(s.worker_job);
}

TEST(RtkJobs, ResultsForAnotherLoadAreDropped) {
  FakeJobs jobs;
  RtkWindowState s;
  s.bases = {station("AAAA", 1, true)};
  s.selected_base = 0;
  s.lat_channel = "gps_lat";
  s.lon_channel = "gps_lng";
  Dataset ds;
  ds.channels = {make_channel("gps_lat"), make_channel("gps_lng")};
  // Both jobs are started under load generation 1 and polled under 2. Their results are already
  // waiting by then, so the test shows that the generation decides, not the moment of arrival.
  start_rtk_search(s, jobs.frame(1), 1, 2);
  start_rtk_alignment(s, jobs.frame(1), ds, kJune1);
  std::move(jobs.searches[0]).send(CatalogueResult{{station("LATE", 1, true)}, {}});
  jobs.alignments[0].send(RtkMessage::done(BaseCorrection{}));
  poll_rtk_jobs(s, jobs.frame(2));
  EXPECT_FALSE(s.catalogue_job || s.worker_job || s.correction);
  EXPECT_EQ(s.bases[0].id, "AAAA");
  EXPECT_TRUE(jobs.alignments[0].receiver_gone());
  EXPECT_EQ(jobs.repaints, 0);
}

TEST(RtkJobs, JobsThatCannotStartSayIt) {
  test::EnglishUi en;
  RtkWindowState s;
  s.bases = {station("AAAA", 1, true)};
  s.selected_base = 0;
  // This frame stays as constructed, without the search and align functions that FakeJobs::frame()
  // fills in. Each start must then report on the status line and leave no job behind.
  RtkFrame none;
  start_rtk_search(s, none, 1, 2);
  EXPECT_EQ(s.status, "Could not start the base search.");
  EXPECT_FALSE(s.catalogue_job);
  start_rtk_alignment(s, none, Dataset{}, kJune1);
  EXPECT_EQ(s.status, "Could not start the alignment.");
  EXPECT_FALSE(s.worker_job);
}

TEST(RtkJobs, AppliedOnceAndRefusalsGoToTheStatus) {
  Dataset ds;
  ds.time = {0, 1};
  ds.channels = {make_channel("gps_lat", {45, 45}), make_channel("gps_lng", {5, 5})};
  RtkWindowState s;
  s.lat_channel = "gps_lat";
  s.lon_channel = "gps_lng";
  BaseCorrection c;
  // Ten epochs one second apart, each with a shift of 1 to the north, begin at the session start.
  // The dataset times 0 and 1 thus fall on the first two epochs.
  for (int i = 0; i < 10; ++i) {
    c.t.push_back(kJune1 + i);
    c.de.push_back(0);
    c.dn.push_back(1);
    c.du.push_back(0);
  }
  c.epoch_count = 10;
  s.correction = c;
  s.session_start_utc = kJune1;
  auto out = apply_held_correction(s, ds);
  ASSERT_TRUE(out);
  std::vector<std::string> names;
  for (const auto& d : *out) names.push_back(d.name);
  // No altitude channel was chosen, so the derived channels hold the corrected latitude and
  // longitude and the east and north shifts, but nothing for height.
  EXPECT_EQ(names,
            (std::vector<std::string>{"gps_rtk_lat", "gps_rtk_lng", "gps_rtk_de", "gps_rtk_dn"}));
  EXPECT_TRUE(s.applied);
  // The applied flag blocks a second application while the correction itself stays held, so
  // polling every frame does not add the channels again.
  EXPECT_FALSE(apply_held_correction(s, ds));
  EXPECT_TRUE(s.correction);

  // The flag is lowered by hand to let the held correction through once more, now with a latitude
  // channel the dataset does not have.
  s.applied = false;
  s.lat_channel = "nope";
  EXPECT_FALSE(apply_held_correction(s, ds));
  EXPECT_EQ(s.status, "Canal nope introuvable.");
  EXPECT_FALSE(s.correction);
  // A refusal also raises the flag and drops the correction, so the same error is not raised again
  // on the next frame.
  EXPECT_TRUE(s.applied);
}

TEST(RtkJobs, SummaryLines) {
  BaseCorrection c;
  c.site = "NYA1";
  c.network = "EUREF/EPN";
  c.distance_km = 3.24;
  c.epoch_count = 60;
  c.absolute = true;
  c.mean_e = 0.123;
  c.mean_n = -1.5;
  // A zero shift is included because the shifts are printed with their sign, giving +0.00, while
  // the sigmas carry none.
  c.mean_u = 0;
  c.sigma_e = 0.5;
  c.sigma_n = 0.25;
  c.sigma_u = 2;
  {
    test::EnglishUi en;
    const auto [a, b] = rtk_summary_lines(c);
    EXPECT_EQ(a, "Aligned on NYA1 (EUREF/EPN, 3.2 km) — 60 epochs — absolute correction");
    EXPECT_EQ(b, "Mean shift E/N/U : +0.12 / -1.50 / +0.00 m — σ 0.50 / 0.25 / 2.00 m");
  }
  // The English object above ended with its block, so the language is saved again here. It is put
  // back right after the call, before the checks.
  const unsigned char saved = UI_LANG;
  UI_LANG = 0;
  c.absolute = false;
  const auto [a, b] = rtk_summary_lines(c);
  UI_LANG = saved;
  EXPECT_EQ(a, "Recalé sur NYA1 (EUREF/EPN, 3.2 km) — 60 époques — correction relative (dérive)");
  // Searching backwards from position 0 can only match at the start, so this checks the beginning
  // of the line and leaves the rest open.
  EXPECT_EQ(b.rfind("Décalage moyen E/N/U : +0.12", 0), 0u);
}

}  // namespace
}  // namespace tv

// The GNSS post-processing window in the headless harness: its texts, buttons and table over
// fake jobs, and one whole run through the application, the real worker and a loopback archive.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "gnss/ui/rtk_window.h"
#include "gnss/net_fixture.h"
#include "gnss/nya1_archive.h"
#include "gnss/rtk_fake_jobs.h"
#include "shell/frame.h"
#include "support/gui_harness.h"
#include "support/scoped_env.h"
#include "ui/channel_panel.h"
#include "ui/channel_panel_support.h"

namespace tv {
namespace {

using test::FakeJobs;
using test::logged_text;
using test::shows;
using test::station;

// ImGui finds a window by its exact title, so this text must go through ui_text just as the
// window's own title does, or the lookups below return nothing.
const std::string kTitle = ui_text("📡 GPS alignment (DGNSS)");
constexpr double kJune1 = 1717200000.0;  // 2024-06-01 00:00:00 UTC

// Builds n epochs one minute apart, starting at 10:00, which is also the start of the WindowHost
// recording. The four series have equal lengths; shortening one of them is enough to have the
// correction refused.
BaseCorrection correction_of(std::size_t n) {
  BaseCorrection c;
  for (std::size_t i = 0; i < n; ++i) {
    c.t.push_back(kJune1 + 36000.0 + static_cast<double>(i) * 60.0);
    c.de.push_back(0.5);
    c.dn.push_back(1.0);
    c.du.push_back(0.0);
  }
  c.site = "BBBB";
  c.network = "EUREF/EPN";
  c.distance_km = 4.0;
  c.epoch_count = n;
  c.absolute = true;
  c.mean_e = 0.5;
  c.mean_n = 1.0;
  c.notes = {"a note of the run"};
  return c;
}

// The window drawn alone, each frame's texts logged and its result kept.
struct WindowHost {
  test::GuiHarness h;
  test::English en;
  FakeJobs jobs;
  RtkWindowState state;
  Dataset ds;
  std::string log;
  std::optional<std::vector<DerivedChannel>> result;
  // result holds what the last frame returned and is overwritten by the next one, so this count is
  // what reveals a correction handed over twice.
  int results = 0;

  WindowHost() {
    ds.source = "run.csv";
    ds.epoch_utc = kJune1 + 36000.0;
    for (int i = 0; i <= 10; ++i) ds.time.push_back(i);
    ds.channels.push_back(test::make_channel("gps_lat", std::vector<double>(11, 48.2)));
    ds.channels.push_back(test::make_channel("gps_lng", std::vector<double>(11, 2.3)));
    // The stored callback captures this, so a WindowHost must stay where it was built.
    h.set_frame([this] {
      const RtkFrame frame = jobs.frame();
      // The log is replaced at each frame, so shows() speaks of the latest frame only, and a test
      // has to run a frame after changing the state.
      log = logged_text([&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
        result = show_rtk_window(state, frame, ds);
      });
      if (result) ++results;
    });
  }
  // Zero until the window has been drawn once, since ImGui creates it then.
  ImGuiID window_id() const {
    ImGuiWindow* w = ImGui::FindWindowByName(kTitle.c_str());
    return w ? w->ID : 0;
  }
  // A frame runs first, so the button is found where the current state puts it. False means that
  // it was not drawn; a disabled button is still found and clicked, so callers must look at the
  // jobs to learn whether the click did something.
  bool click(const std::string& label) {
    h.run();
    auto r = h.rect_of(kTitle.c_str(), ui_text(label));
    if (!r) return false;
    h.click(r->GetCenter());
    return true;
  }
  bool drawn(const std::string& label) const {
    return h.rect_of(kTitle.c_str(), ui_text(label)).has_value();
  }
  bool shows(const std::string& text) const { return test::shows(log, text); }
};

TEST(RtkWindow, SearchPickDownloadAndApply) {
  WindowHost w;
  w.h.run(2);
  EXPECT_EQ(w.results, 0);  // closed: nothing drawn
  EXPECT_EQ(ImGui::FindWindowByName(kTitle.c_str()), nullptr);
  w.state.open = true;
  w.h.run(2);
  // Opening the window fills both fields from epoch_utc, 36000 s after midnight.
  EXPECT_EQ(w.state.date_text, "2024-06-01");
  EXPECT_EQ(w.state.time_text, "10:00:00");
  EXPECT_TRUE(w.shows("Time read from the file (GPS-set clock)."));
  EXPECT_TRUE(w.shows("48.20000°, 2.30000°"));
  EXPECT_FALSE(w.shows("Invalid session date/time."));

  ASSERT_TRUE(w.click("🔍 Find nearby bases"));
  ASSERT_EQ(w.jobs.searches.size(), 1u);
  EXPECT_TRUE(w.shows("Querying networks…"));
  w.h.run();
  // A pending job asks for repaints, so its answer gets drawn even when the user does nothing.
  EXPECT_GT(w.jobs.repaints, 0);
  ASSERT_TRUE(w.click("🔍 Find nearby bases"));  // disabled while the search runs
  ASSERT_EQ(w.jobs.searches.size(), 1u);

  // A search can succeed in part: the stations found arrive together with a note on the network
  // that failed, and both must be shown.
  std::move(w.jobs.searches[0])
      .send(CatalogueResult{
          {station("RT01", 1.0, false), station("AAAA", 2.0, true), station("BBBB", 4.0, true)},
          {"NOAA CORS : ArcGIS service not found"}});
  w.h.run(2);
  EXPECT_FALSE(w.shows("Querying networks…"));
  EXPECT_TRUE(w.shows("Centipede-RTK"));
  EXPECT_TRUE(w.shows("4.0 km"));
  EXPECT_TRUE(w.shows("NOAA CORS : ArcGIS service not found"));
  // RT01 is nearer, at 1 km, but has no archive, so the preselection goes to AAAA at 2 km.
  EXPECT_EQ(w.state.selected_base, 1u);
  // Only the bases with an archive have a radio button; pick the third.
  const ImGuiID rows = test::str_id(w.window_id(), "##rtk_bases");
  EXPECT_FALSE(w.h.rect_of(test::str_id(test::int_id(rows, 0), "##pick")));
  const auto pick = w.h.rect_of(test::str_id(test::int_id(rows, 2), "##pick"));
  ASSERT_TRUE(pick);
  w.h.click(pick->GetCenter());
  EXPECT_EQ(w.state.selected_base, 2u);

  ASSERT_TRUE(w.click("⬇ Download and align"));
  ASSERT_EQ(w.jobs.requests.size(), 1u);
  EXPECT_EQ(w.jobs.requests[0].base.id, "BBBB");
  EXPECT_EQ(w.jobs.requests[0].candidates.size(), 1u);
  EXPECT_EQ(w.jobs.requests[0].epoch_utc, kJune1 + 36000.0);
  // The last sample time of the recording, in seconds after its start, tells the job how far the
  // data must reach.
  EXPECT_EQ(w.jobs.requests[0].t_last, 10.0);
  EXPECT_TRUE(w.shows("Base BBBB (4.0 km)…"));

  for (int i = 1; i <= 5; ++i)
    w.jobs.alignments[0].send(RtkMessage::progress(fmt::format("step {}", i)));
  w.jobs.alignments[0].send(RtkMessage::done(correction_of(12)));
  // One frame takes all six queued messages and applies the correction. The final line joins the
  // log, so the four lines shown are steps 3, 4 and 5 and "Alignment done."
  w.h.run();
  ASSERT_TRUE(w.result);
  EXPECT_EQ(w.result->front().name, "gps_rtk_lat");
  // The last four lines of the log, the summary and the notes.
  EXPECT_FALSE(w.shows("step 2"));
  EXPECT_TRUE(w.shows("step 3"));
  EXPECT_TRUE(w.shows("Alignment done."));
  EXPECT_TRUE(w.shows("Aligned on BBBB (EUREF/EPN, 4.0 km) — 12 epochs — absolute correction"));
  EXPECT_TRUE(w.shows("a note of the run"));
  EXPECT_TRUE(w.shows(
      "Channels created: gps_rtk_lat, gps_rtk_lng (+ alt, de, dn). Selectable in the map via ⚙."));
  w.h.run(3);
  EXPECT_EQ(w.results, 1);  // handed over once
  // The east and north figures are mean_e and mean_n as they stand in the correction, with their
  // sign and two decimals.
  EXPECT_TRUE(w.shows("Mean shift E/N/U : +0.50 / +1.00 / +0.00 m"));
}

TEST(RtkWindow, InvalidStartAndRefusedCorrection) {
  WindowHost w;
  w.state.open = true;
  w.h.run(2);
  // The base is put in by hand, which spares the test a search and leaves the start time as the
  // only obstacle.
  w.state.bases = {station("AAAA", 2.0, true)};
  w.state.selected_base = 0;
  w.state.date_text = "2024-13-01";
  w.h.run();
  EXPECT_TRUE(w.shows("Invalid session date/time."));
  // The button is drawn and takes the click, yet month 13 must keep a request from being made.
  ASSERT_TRUE(w.click("⬇ Download and align"));
  EXPECT_TRUE(w.jobs.requests.empty());

  w.state.date_text = " 2024-06-01 ";
  // Spaces around the date and a time without seconds are accepted and give the same instant as
  // before.
  w.state.time_text = "10:00";
  ASSERT_TRUE(w.click("⬇ Download and align"));
  ASSERT_EQ(w.jobs.requests.size(), 1u);
  EXPECT_EQ(w.jobs.requests[0].epoch_utc, kJune1 + 36000.0);

  // A correction the track correction refuses: the message from the next frame, no summary.
  BaseCorrection bad = correction_of(12);
  // du now has 11 values for 12 epochs.
  bad.du.pop_back();
  w.jobs.alignments[0].send(RtkMessage::done(bad));
  w.h.run();
  EXPECT_FALSE(w.result);
  EXPECT_FALSE(w.shows("Aligned on"));
  w.h.run();
  EXPECT_TRUE(w.shows("Empty or inconsistent base correction."));
  // The job itself ended well, so its log line stays although its correction was refused.
  EXPECT_TRUE(w.shows("Alignment done."));

  // No GPS channels: no position, no search.
  w.state.lat_channel = "";
  w.h.run();
  EXPECT_TRUE(w.shows("GPS channels not found"));
  ASSERT_TRUE(w.click("🔍 Find nearby bases"));
  EXPECT_TRUE(w.jobs.searches.empty());
}

// Closing the window with its title-bar button drops what runs for it: its downloads stop.
TEST(RtkWindow, ClosingTheWindowDropsItsJobs) {
  WindowHost w;
  w.state.open = true;
  w.h.run(2);
  ASSERT_TRUE(w.click("🔍 Find nearby bases"));
  w.h.run();
  ASSERT_TRUE(w.state.catalogue_job);
  // ImGui gives the title-bar button this identifier. It is no translated label, so the lookup
  // goes straight to rect_of instead of through click().
  auto close = w.h.rect_of(kTitle.c_str(), "#CLOSE");
  ASSERT_TRUE(close);
  w.h.click(close->GetCenter());
  w.h.run();
  EXPECT_FALSE(w.state.open);
  EXPECT_FALSE(w.state.catalogue_job);
  ASSERT_EQ(w.jobs.searches.size(), 1u);
  // Dropping the job destroys the receiving end, and the sender can see that nobody is waiting any
  // more.
  EXPECT_TRUE(w.jobs.searches[0].receiver_gone());
}

TEST(RtkWindow, ClosedWindowPollsNothingAndCatchesUpWhenReopened) {
  WindowHost w;
  w.state.open = true;
  w.h.run(2);
  auto parts = AlignmentJob::make();
  // The test keeps the sending end and gives the window only the job, so it decides when messages
  // arrive.
  test::FakeAlignment tx{std::move(parts.sender), parts.context};
  w.state.worker_job = std::move(parts.job);
  // Clearing the flag directly, unlike the title-bar button, leaves the job in place with its
  // messages queued.
  w.state.open = false;
  for (int i = 1; i <= 6; ++i) tx.send(RtkMessage::progress(fmt::format("line {}", i)));
  // The frames drawn while the window was open may have counted repaints, so the count restarts
  // here.
  w.jobs.repaints = 0;
  w.h.run(3);
  EXPECT_TRUE(w.state.log.empty());
  EXPECT_EQ(w.jobs.repaints, 0);
  w.state.open = true;
  w.h.run();
  // The log keeps all six lines; only the last four, 3 to 6, are drawn.
  EXPECT_EQ(w.state.log.size(), 6u);
  EXPECT_FALSE(w.shows("line 2"));
  EXPECT_TRUE(w.shows("line 3"));
  EXPECT_TRUE(w.shows("line 6"));
  EXPECT_GT(w.jobs.repaints, 0);  // still pending

  // Another recording: the table, log and job go; the notes and choices stay.
  w.state.catalogue_notes = {"kept note"};
  w.state.utc_offset_h = 2;
  // The changed source is what tells the window that another recording is loaded.
  w.ds.source = "other.csv";
  w.ds.epoch_utc.reset();
  w.h.run();
  EXPECT_TRUE(w.state.log.empty());
  EXPECT_FALSE(w.state.worker_job);
  EXPECT_TRUE(tx.receiver_gone());
  EXPECT_TRUE(w.shows("kept note"));
  EXPECT_TRUE(w.shows("⚠ Unknown time: enter the recording start (UTC)."));
  EXPECT_EQ(w.state.utc_offset_h, 2);
}

// The EPN list with NYA1 only: the other two sources are absent from the loopback archive.
std::string nya1_ssc() {
  // The station takes two records under one site number: its position in metres, then its velocity
  // in metres per year.
  return "10317M003 NYA100NOR 1202433.9000 252632.1000 6237772.5000 0.0010 0.0010 0.0010 "
         "10:001:00000\n"
         "10317M003 -0.0105 0.0101 0.0149 0.0001 0.0001 0.0001\n";
}

// Results are picked up while a frame is drawn, so waiting must keep drawing; the sleep gives the
// worker thread time. It gives up after 6000 rounds, at least a minute, and returns false so that
// the caller's assertion fails instead of hanging.
bool wait_frames(test::GuiHarness& h, const std::function<bool()>& done) {
  for (int i = 0; i < 6000; ++i) {
    h.run();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(RtkWindow, WholeRunThroughTheApplication) {
  TV_REQUIRE_REALDATA();
  test::Nya1Archive archive;
  ASSERT_TRUE(archive.ok) << "cannot read the NYA1 files in " << test::rinex_dir().string();
  archive.srv.put("/pub/station/coord/EPN/EPN_A_IGS14.SSC", nya1_ssc());
  test::ScopedEnv env{"HOME", "USERPROFILE"};
  // This is set before the App exists, so a lookup of the home directory during the run leads to
  // the archive's folder and not to the user's own.
  test::ScopedEnv::set("HOME", archive.cache.path().string());
  test::ScopedEnv::unset("USERPROFILE");
  test::English en;

  App app;
  app.lang = 1;
  app.tabs.resize(1);
  WebSettings web;
  // Every service address points at the loopback server, which keeps the run off the public
  // networks.
  web.euref_url = web.noaa_url = web.ngs_url = web.epn_url = web.arcgis_url = web.caster_url =
      archive.srv.base();
  app.web = web;
  Dataset ds;
  ds.source = "nya.csv";
  ds.epoch_utc = 1714730400.0;  // 2024-05-03 10:00:00 UTC
  Channel lat = test::make_channel("gps_lat"), lon = test::make_channel("gps_lng");
  lat.values.clear();
  lon.values.clear();
  // 601 samples, one per second, start about ten metres from the station and move north by some
  // 0.11 m per second.
  for (int i = 0; i <= 600; ++i) {
    ds.time.push_back(i);
    lat.values.push_back(78.9296 + 1e-6 * i);
    lon.values.push_back(11.8650);
  }
  ds.channels = {lat, lon};
  app.dataset = std::move(ds);
  app.rtk_state.open = true;

  test::GuiHarness h;
  // The whole application frame runs here, so the passage from window result to dataset channel is
  // tested too.
  h.set_frame([&] { update_frame(app, nullptr); });
  h.run(2);
  auto button = [&](const std::string& label) { return h.rect_of(kTitle.c_str(), ui_text(label)); };
  auto find = button("🔍 Find nearby bases");
  ASSERT_TRUE(find);
  h.click(find->GetCenter());
  // The job is reset once its result has been read, so an empty job means that the search is over,
  // whether it found anything or not.
  ASSERT_TRUE(wait_frames(h, [&] { return !app.rtk_state.catalogue_job; }));
  ASSERT_EQ(app.rtk_state.bases.size(), 1u) << app.rtk_state.status.value_or("");
  EXPECT_EQ(app.rtk_state.selected_base, 0u);

  auto align = button("⬇ Download and align");
  ASSERT_TRUE(align);
  h.click(align->GetCenter());
  ASSERT_TRUE(app.rtk_state.worker_job);
  ASSERT_TRUE(wait_frames(h, [&] { return !app.rtk_state.worker_job; }));
  ASSERT_TRUE(app.rtk_state.correction) << app.rtk_state.status.value_or("");
  EXPECT_EQ(app.rtk_state.correction->site, "NYA100NOR");
  EXPECT_EQ(app.rtk_state.log.back(), "Alignment done.");

  const Channel* corrected = find_exact_channel(*app.dataset, "gps_rtk_lat");
  ASSERT_NE(corrected, nullptr);
  EXPECT_TRUE(corrected->is_virtual);
  ASSERT_EQ(corrected->values.size(), 601u);
  // A copied channel would pass the checks above; the first value must have moved.
  EXPECT_NE(corrected->values[0], 78.9296);
  ASSERT_TRUE(app.correction_channels);
  EXPECT_EQ(app.correction_channels->front().name, "gps_rtk_lat");

  std::string panel;
  // The panel replaces the application frame as the callback, so the text found comes from the
  // panel and not from the GNSS window.
  h.set_frame([&] { panel = logged_text([&] { show_channel_panel(app, ImVec2(0, 0), 600); }); });
  h.run(2);
  EXPECT_TRUE(shows(panel, "gps_rtk_lat"));
}

// Nothing runs past the window's right edge, at its first width and narrower: the texts wrap
// and the channel boxes share the width left to them.
TEST(RtkWindow, ContentKeepsToTheWindowWidth) {
  WindowHost w;
  w.state.open = true;
  w.state.catalogue_notes = {"EUREF : network: host name not resolved (eur.example.net), "
                             "the search goes on with the other networks of the list"};
  w.state.status = "Altitude channel gps_alt: no finite sample in the session, the altitude "
                   "correction is left out";
  // A long channel name makes the selected text wider than its box, which must not push the box
  // outwards.
  w.ds.channels.push_back(test::make_channel("gps_altitude_above_ellipsoid_m",
                                             std::vector<double>(11, 120.0)));
  w.state.alt_channel = "gps_altitude_above_ellipsoid_m";
  for (float width : {560.0f, 420.0f}) {
    SCOPED_TRACE(width);
    w.h.run(2);
    ImGuiWindow* win = ImGui::FindWindowByName(kTitle.c_str());
    ASSERT_NE(win, nullptr);
    // Both sizes are set because ImGui takes Size from SizeFull at the next frame; Size alone
    // would be undone.
    win->Size.x = win->SizeFull.x = width;  // as the user's drag of its edge leaves it
    w.h.run(3);
    // If the window had grown back to fit its content, the checks below would prove nothing.
    EXPECT_FLOAT_EQ(win->Size.x, width);
    // CursorMaxPos is the farthest point the content reached; one pixel is allowed for rounding.
    EXPECT_LE(win->DC.CursorMaxPos.x, win->WorkRect.Max.x + 1.0f);
    for (const char* combo : {"##rtk_lat", "##rtk_lon", "##rtk_alt"}) {
      // The boxes sit inside the "##rtk_session" scope, so their identifiers are built from it and
      // not directly from the window.
      const auto r = w.h.rect_of(test::str_id(test::str_id(win->ID, "##rtk_session"), combo));
      ASSERT_TRUE(r) << combo;
      EXPECT_LE(r->Max.x, win->WorkRect.Max.x + 1.0f) << combo;
    }
    EXPECT_TRUE(w.shows("the search goes on with the other networks of the list"));
  }
}

}  // namespace
}  // namespace tv

// The per-frame update driven headlessly: the order of its steps, the menus, the split keys and
// confirmation, the merge dialog's requests and the lap bar.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>

#include <gtest/gtest.h>

#include "app/laps.h"
#include "app/requests.h"
#include "base/file.h"
#include "base/http_fake.h"
#include "base/lang.h"
#include "data/merge.h"
#include "frame_test_harness.h"
#include "gnss/ui/rtk_window.h"
#include "platform/file_dialog.h"
#include "support/scoped_env.h"
#include "ui/menus.h"
#include "ui/merge_dialog.h"
#include "ui/split_dialog.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::AppFrames;

// One sample per second from 0 to 100, which is 101 in all, with each channel constant at 1.0.
// Tests rely on these numbers: a mark at 25 or 50 falls on a sample, and gps channels made here
// describe one fixed position.
Dataset recording(const std::string& source, std::vector<std::string> names,
                  std::optional<double> epoch = {}) {
  Dataset ds;
  ds.source = source;
  ds.epoch_utc = epoch;
  for (int i = 0; i <= 100; ++i) ds.time.push_back(i * 1.0);
  for (auto& n : names) {
    Channel c;
    c.name = n;
    c.values.assign(ds.time.size(), 1.0);
    ds.channels.push_back(std::move(c));
  }
  return ds;
}

// A temporary HOME (settings and layout files), scripted file dialogs, French to start with.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates parallel runs and the counter separates tests within one process.
    // The application's files go to the home subfolder, away from the files that tests create
    // beside it.
    dir_ = fs::temp_directory_path() / fmt::format("tv_frame_{}_{}", ::getpid(), counter_++);
    fs::create_directories(dir_ / "home");
    test::ScopedEnv::set("HOME", (dir_ / "home").string());
    // USERPROFILE would take precedence over HOME and send the settings files elsewhere.
    test::ScopedEnv::unset("USERPROFILE");
    auto d = std::make_unique<ScriptedFileDialogs>();
    // Ownership moves to the installed dialogs; this raw pointer stays behind so that tests can
    // script answers and look at requests. It must not be used once TearDown has installed null.
    dialogs_ = d.get();
    set_file_dialogs(std::move(d));
    app_.tabs.push_back(Tab{});
    app_.tabs[0].name = "Panneau 1";
    UI_LANG = 0;
    set_frame_step_observer(nullptr);
  }
  void TearDown() override {
    // The observers in the tests capture locals by reference. Those are gone when the test body
    // ends, so the observer has to be removed before another frame can run.
    set_frame_step_observer(nullptr);
    set_file_dialogs(nullptr);
    UI_LANG = 0;
    fs::remove_all(dir_);
  }
  static inline int counter_ = 0;
  fs::path dir_;
  test::ScopedEnv env_{"HOME", "USERPROFILE"};
  ScriptedFileDialogs* dialogs_ = nullptr;
  App app_;
};

TEST_F(FrameTest, StepsRunInTheFixedOrder) {
  std::vector<std::string> steps;
  set_frame_step_observer([&](const char* s) { steps.emplace_back(s); });
  AppFrames frames(app_);
  frames.run();
  const std::vector<std::string> without_data{"language_theme",
                                              "apply_theme",
                                              "touch_zoom",
                                              "split_keys",
                                              "menu_bar",
                                              "about",
                                              "merge",
                                              "status_bar",
                                              "channel_panel",
                                              "tab_bar",
                                              "window_state",
                                              "central_area",
                                              "followed_period",
                                              "window_requests",
                                              "laps_dialog",
                                              "aliases_dialog",
                                              "glossary_dialog",
                                              "split_confirm",
                                              "carousel",
                                              "views3d",
                                              "key_dialog",
                                              "calibration_edits",
                                              "virtual_channels",
                                              "rtk",
                                              "fusion_run",
                                              "elevation_poll",
                                              "autosave"};
  EXPECT_EQ(steps, without_data);

  // The compare panel and the fusion window come in their place with a recording.
  app_.dataset = recording("run.csv", {"speed"});
  app_.fusion = FusionConfig{};
  app_.compare_mode = true;
  steps.clear();
  frames.run();
  // Position of a step in the new list. A step that did not run gives the list's size, so the
  // comparisons below fail for it.
  auto at = [&](const char* s) { return std::find(steps.begin(), steps.end(), s) - steps.begin(); };
  // 27 less one plus two makes 28. The three comparisons after it chain the steps without a gap:
  // channel_panel, compare_panel, fusion_window, tab_bar.
  EXPECT_EQ(steps.size(), without_data.size() + 1);  // apply_theme no more, two steps added
  EXPECT_EQ(at("compare_panel"), at("channel_panel") + 1);
  EXPECT_EQ(at("fusion_window"), at("compare_panel") + 1);
  EXPECT_EQ(at("tab_bar"), at("fusion_window") + 1);
}

TEST_F(FrameTest, EntriesNeedingARecordingAreGreyedAndIgnoreClicks) {
  AppFrames frames(app_);
  frames.run(2);
  EXPECT_FALSE(frames.in_menu_bar("Brut"));  // no mode selector without data
  ASSERT_TRUE(frames.open_menu("Fichier"));
  // click_on succeeds when the entry is drawn, enabled or not, so this proves the click was made
  // and the next line that it had no effect.
  ASSERT_TRUE(frames.click_on("##Menu_00", "🔗  Fusionner des fichiers…"));
  EXPECT_FALSE(app_.merge_open);
  ASSERT_TRUE(frames.open_menu("Outils"));
  ASSERT_TRUE(frames.click_on("##Menu_00", "✂  Mode découpe (curseur)"));
  EXPECT_FALSE(app_.split_mode);
  ASSERT_TRUE(frames.click_on("##Menu_00", "📖  Glossaire des canaux…"));  // the menu stayed open
  EXPECT_TRUE(app_.glossary_open);

  app_.dataset = recording("run.csv", {"speed"});
  frames.run();
  EXPECT_TRUE(frames.in_menu_bar("Brut"));
  ASSERT_TRUE(frames.open_menu("Fichier"));
  ASSERT_TRUE(frames.click_on("##Menu_00", "🔗  Fusionner des fichiers…"));
  EXPECT_TRUE(app_.merge_open);
  ASSERT_TRUE(frames.open_menu("Outils"));
  // A mark left from earlier: switching split mode on through the menu has to start with an empty
  // list.
  app_.split_marks = {3.0};
  ASSERT_TRUE(frames.click_on("##Menu_00", "✂  Mode découpe (curseur)"));
  EXPECT_TRUE(app_.split_mode);
  EXPECT_TRUE(app_.split_marks.empty());

  // The counter belongs to the process and other tests may have raised it, so only the increase is
  // compared.
  const int quits = quit_requests();
  ASSERT_TRUE(frames.open_menu("Fichier"));
  ASSERT_TRUE(frames.click_on("##Menu_00", "Quitter"));
  EXPECT_EQ(quit_requests(), quits + 1);
}

TEST_F(FrameTest, LanguageSwitchRenamesTheMenusAndWritesTheSettings) {
  app_.web = WebSettings{};
  app_.web->open_meteo_url = "http://127.0.0.1:1";  // kept when the settings are written
  AppFrames frames(app_);
  frames.run(2);
  ASSERT_TRUE(frames.open_menu("Fichier"));
  ASSERT_TRUE(frames.click_on("##Menu_00", "🌐  Langue"));
  // The submenu is a window of its own, ##Menu_01 for the second level. The language change also
  // saves the settings, with the theme and the web block next to it.
  ASSERT_TRUE(frames.click_on("##Menu_01", "English"));
  EXPECT_EQ(app_.lang, 1);
  frames.run();
  EXPECT_TRUE(frames.in_menu_bar("File"));
  EXPECT_FALSE(frames.in_menu_bar("Fichier"));
  auto prefs = read_text_file(dir_ / "home" / ".brelix_viewer_prefs.json");
  ASSERT_TRUE(prefs);
  EXPECT_NE(prefs->find("\"En\""), std::string::npos) << *prefs;
  EXPECT_NE(prefs->find("\"Dark\""), std::string::npos) << *prefs;
  EXPECT_NE(prefs->find("\"http://127.0.0.1:1\""), std::string::npos) << *prefs;
}

TEST_F(FrameTest, ElevationEntriesWaitForTheRunningLookup) {
  app_.dataset = recording("run.csv", {"gps_lat", "gps_lng"});
  auto fake = std::make_shared<FakeHttpClient>();
  // Holds the fake server's answer back. The responder blocks on it in another thread while the
  // frames below go on, so the lookup stays running for as long as the test wants.
  std::atomic<bool> release{false};
  fake->set_responder([&](const std::string&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return FakeHttpClient::response(200, "{\"elevation\":[412.0]}");
  });
  app_.http = fake;
  AppFrames frames(app_);
  frames.run(2);
  ASSERT_TRUE(frames.open_menu("Outils"));
  ASSERT_TRUE(frames.click_on("##Menu_00", "⛰  Altitude (terrain)"));
  ASSERT_TRUE(frames.click_on("##Menu_01", "Open-Meteo — Copernicus 90 m (mondial, bonne dispo)"));
  ASSERT_TRUE(app_.elevation_job);
  frames.run();
  ASSERT_TRUE(frames.open_menu("Outils"));
  frames.run();
  EXPECT_TRUE(frames.drawn("##Menu_00", "⛰  Altitude…  (en cours)"));
  EXPECT_FALSE(frames.drawn("##Menu_00", "⛰  Altitude (terrain)"));
  ASSERT_TRUE(frames.click_on("##Menu_00", "⛰  Altitude…  (en cours)"));  // disabled: nothing starts
  // The request leaves from another thread, so the test waits for it for up to about two seconds.
  // A count of exactly 1 then shows that the click on the disabled entry started no second lookup.
  for (int i = 0; i < 2000 && fake->request_count() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(fake->request_count(), 1u);

  release = true;
  // The result is taken over in a frame, by the elevation_poll step, so frames have to run while
  // waiting; sleeping alone would never clear elevation_job.
  for (int i = 0; i < 2000 && app_.elevation_job; ++i) {
    frames.run();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(app_.elevation_job);
  ASSERT_TRUE(find_channel(*app_.dataset, "altitude"));
  // All 101 samples lie at the same position, 1.0 and 1.0, and the single elevation in the answer
  // fills the whole new channel, which is appended at the end.
  EXPECT_EQ(app_.dataset->channels.back().values, std::vector<double>(101, 412.0));
  frames.run();  // the menu stayed open after the click on the disabled entry
  EXPECT_TRUE(frames.drawn("##Menu_00", "⛰  Altitude (terrain)"));
}

TEST_F(FrameTest, ThemeSwitchIsAppliedOnceAndSaved) {
  int applied = 0;
  set_frame_step_observer([&](const char* s) { applied += std::string(s) == "apply_theme"; });
  AppFrames frames(app_);
  frames.run(2);
  EXPECT_EQ(applied, 1);  // the first frame applies the start theme again
  ASSERT_TRUE(frames.open_menu("Fichier"));
  ASSERT_TRUE(frames.click_on("##Menu_00", "🌓  Thème"));
  ASSERT_TRUE(frames.click_on("##Menu_01", "Clair (fond blanc)"));
  frames.run(3);
  EXPECT_EQ(app_.theme, Theme::Light);
  EXPECT_EQ(UI_THEME.load(), 1);
  // One more application after the click although three frames have run since: the theme is
  // applied on change, not per frame.
  EXPECT_EQ(applied, 2);
  auto prefs = read_text_file(dir_ / "home" / ".brelix_viewer_prefs.json");
  ASSERT_TRUE(prefs);
  EXPECT_NE(prefs->find("\"Light\""), std::string::npos);
}

TEST_F(FrameTest, DialogsOpenCentredOnTheCentralArea) {
  AppFrames frames(app_);
  frames.run(2);
  app_.glossary_open = true;
  frames.run(3);
  ASSERT_TRUE(app_.central_rect);
  // r holds left, top, right and bottom, so half the sum of 0 and 2 is the middle in x, and of 1
  // and 3 the middle in y. One pixel is allowed for rounding.
  const auto& r = *app_.central_rect;
  // Dear ImGui derives a window's identity from the part after ###, so the translated title in
  // front may change without making a new window.
  const ImGuiWindow* w = ImGui::FindWindowByName(
      (ui_text(tr("📖  Glossaire des canaux", "📖  Channel glossary")) + "###glossary_dialog").c_str());
  ASSERT_NE(w, nullptr);
  EXPECT_NEAR(w->Pos.x + w->Size.x * 0.5f, (r[0] + r[2]) * 0.5f, 1.0f);
  EXPECT_NEAR(w->Pos.y + w->Size.y * 0.5f, (r[1] + r[3]) * 0.5f, 1.0f);
}

TEST_F(FrameTest, EscapeClosesTheOpenMenus) {
  AppFrames frames(app_);
  frames.run(2);
  ASSERT_TRUE(frames.open_menu("Fichier"));
  ASSERT_TRUE(frames.click_on("##Menu_00", "🌓  Thème"));
  frames.run();
  // The Fichier menu and the theme submenu are two popups; a single Escape must close both.
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 2);
  frames.press_key(SDL_SCANCODE_ESCAPE);
  frames.run();
  EXPECT_TRUE(GImGui->OpenPopupStack.empty());
  EXPECT_FALSE(frames.drawn("##Menu_00", "🌓  Thème"));
}

TEST_F(FrameTest, TouchZoomIsClampedAndLeftOnce) {
  AppFrames frames(app_);
  app_.touch_mode = true;
  // Pairs of stored and used zoom. The range is 1.0 to 2.5, so 3.0 becomes 2.5, 0.5 becomes 1.0,
  // and 1.7 passes unchanged.
  for (auto [stored, used] : {std::pair{3.0f, 2.5f}, {0.5f, 1.0f}, {1.7f, 1.7f}}) {
    app_.touch_zoom = stored;
    frames.run();
    EXPECT_FLOAT_EQ(interface_zoom(), used);
    EXPECT_TRUE(app_.touch_zoom_applied);
  }
  app_.touch_mode = false;
  // Leaving touch mode sets the zoom back to 1.0 even though touch_zoom was last 1.7; the cleared
  // flag records that there is nothing left to undo.
  frames.run();
  EXPECT_FLOAT_EQ(interface_zoom(), 1.0f);
  EXPECT_FALSE(app_.touch_zoom_applied);
}

TEST_F(FrameTest, SplitKeysAndConfirmation) {
  AppFrames frames(app_);
  app_.split_mode = true;
  frames.press_key(SDL_SCANCODE_L);  // no recording: nothing
  frames.press_key(SDL_SCANCODE_RETURN);
  EXPECT_TRUE(app_.split_marks.empty());
  EXPECT_FALSE(app_.split_confirm);

  app_.dataset = recording("run.csv", {"speed"});
  app_.lap_config.manual = {20.0};
  // Four presses give three marks: the second 30 is a duplicate and is dropped, and the rest are
  // kept sorted, not in the order of the presses.
  for (double t : {30.0, 30.0, 10.0, 20.0 + 4e-7}) {
    app_.cursor = t;
    frames.press_key(SDL_SCANCODE_L);
  }
  EXPECT_EQ(app_.split_marks, (std::vector<double>{10.0, 20.0 + 4e-7, 30.0}));
  frames.press_key(SDL_SCANCODE_RETURN);
  EXPECT_TRUE(app_.split_confirm);
  app_.cursor = 50.0;
  frames.press_key(SDL_SCANCODE_L);  // ignored while the confirmation is shown
  EXPECT_EQ(app_.split_marks.size(), 3u);

  // Cancel keeps split mode and the marks.
  ASSERT_TRUE(frames.click_on("###split_confirm", "Annuler"));
  EXPECT_FALSE(app_.split_confirm);
  EXPECT_TRUE(app_.split_mode);
  EXPECT_EQ(app_.split_marks.size(), 3u);

  frames.press_key(SDL_SCANCODE_RETURN);
  ASSERT_TRUE(frames.click_on("###split_confirm", "✓ Valider"));
  // Confirming merges the marks into the manual list. 20.0000004 is so close to the existing 20.0
  // that it counts as the same mark, and the existing value is the one kept; so 10, 20 and 30
  // remain, not four entries.
  EXPECT_EQ(app_.lap_config.manual, (std::vector<double>{10.0, 20.0, 30.0}));
  EXPECT_FALSE(app_.split_mode);
  EXPECT_FALSE(app_.split_confirm);
  EXPECT_TRUE(app_.split_marks.empty());
  EXPECT_FALSE(app_.laps.empty());

  // Esc leaves split mode even with the confirmation open.
  app_.split_mode = true;
  app_.cursor = 40.0;
  frames.press_key(SDL_SCANCODE_L);
  frames.press_key(SDL_SCANCODE_RETURN);
  ASSERT_TRUE(app_.split_confirm);
  frames.press_key(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(app_.split_mode);
  EXPECT_FALSE(app_.split_confirm);
  EXPECT_TRUE(app_.split_marks.empty());
}

TEST_F(FrameTest, SplitKeysStayQuietWhileATextFieldHasTheFocus) {
  app_.dataset = recording("run.csv", {"speed"});
  app_.split_mode = true;
  app_.merge_open = true;
  app_.merge_list.push_back(MergeSource{recording("b.csv", {"x"}), "b", "b.csv", 0.0});
  AppFrames frames(app_);
  frames.run(2);
  // Focus the prefix field of the first row.
  ImGuiWindow* w = ImGui::FindWindowByName("###merge_dialog");
  ASSERT_TRUE(w);
  // Rebuilds the field's id as Dear ImGui forms it: the window's id is the seed for the rows,
  // theirs for the row number, and that one for ##prefix. A renamed label or another nesting in
  // the dialog changes the result, and the search below then finds nothing.
  ImGuiID id = w->GetID("##merge_rows");
  const int row = 0;
  id = ImHashData(&row, sizeof row, id);
  id = ImHashStr("##prefix", 0, id);
  bool found = false;
  for (const auto& r : test::recorded_items())
    if (r.id == id) {
      frames.click(r.rect.GetCenter());
      found = true;
      break;
    }
  ASSERT_TRUE(found);
  // Checked before the keys are pressed: without the focus, L would set a mark and Escape would
  // leave split mode, as the test above shows.
  ASSERT_TRUE(frame_input().text_field_focused());
  frames.press_key(SDL_SCANCODE_L);
  frames.press_key(SDL_SCANCODE_ESCAPE);
  EXPECT_TRUE(app_.split_marks.empty());
  EXPECT_TRUE(app_.split_mode);
}

TEST_F(FrameTest, MergeDialogRequests) {
  // The offset is the first time less the second, with a sign in both directions and two decimals:
  // 112.346 - 100 gives +12.35.
  EXPECT_EQ(utc_auto_text(112.346, 100.0), "UTC auto (+12.35 s)");
  EXPECT_EQ(utc_auto_text(95.0, 100.0), "UTC auto (-5.00 s)");
  UI_LANG = 1;
  app_.lang = 1;
  app_.merge_open = true;
  AppFrames frames(app_);
  frames.run(2);
  const char* win = "###merge_dialog";
  // No row: the merge button is greyed and does nothing.
  ASSERT_TRUE(frames.click_on(win, "🔗  Merge"));
  EXPECT_TRUE(app_.merge_open);

  // An unreadable file adds no row and shows the reader's message; a readable one is added.
  const fs::path good = dir_ / "a:b.csv";
  {
    std::ofstream f(good);
    f << "time,speed\n";
    for (int i = 0; i < 50; ++i) f << i * 0.1 << "," << i << "\n";
  }
  // One answer per dialog, in order: the first click gets the missing file, the second the good
  // one.
  dialogs_->answers = {dir_ / "missing.csv", good};
  ASSERT_TRUE(frames.click_on(win, "➕  Add a file…"));
  EXPECT_TRUE(app_.merge_list.empty());
  ASSERT_TRUE(app_.status);
  ASSERT_TRUE(frames.click_on(win, "➕  Add a file…"));
  ASSERT_EQ(app_.merge_list.size(), 1u);
  // The prefix comes from the file name without its extension. The colon becomes an underscore; in
  // a merged channel name such as run:speed it separates the prefix from the channel.
  EXPECT_EQ(app_.merge_list[0].prefix, "a_b");
  EXPECT_EQ(app_.merge_list[0].name, "a:b.csv");
  EXPECT_EQ(app_.merge_list[0].offset, 0.0);
  EXPECT_FALSE(app_.status);
  ASSERT_EQ(dialogs_->open_requests.size(), 2u);
  ASSERT_EQ(dialogs_->open_requests[0].filters.size(), 1u);
  EXPECT_EQ(dialogs_->open_requests[0].filters[0].name, "Data");
  EXPECT_EQ(dialogs_->open_requests[0].filters[0].extensions,
            (std::vector<std::string>{"csv", "pds", "mat", "zip", "ztx", "ld", "brx"}));

  // Without a recording a merge only closes the window; the rows stay.
  ASSERT_TRUE(frames.click_on(win, "🔗  Merge"));
  EXPECT_FALSE(app_.merge_open);
  EXPECT_EQ(app_.merge_list.size(), 1u);

  // Removing the second of three rows keeps the first and the third in order.
  app_.merge_list.push_back(MergeSource{recording("c.csv", {"y"}), "c", "c.csv", 0.0});
  app_.merge_list.push_back(MergeSource{recording("d.csv", {"z"}), "d", "d.csv", 0.0});
  app_.merge_open = true;
  frames.run(2);
  ImGuiWindow* w = ImGui::FindWindowByName(win);
  ASSERT_TRUE(w);
  // Rows count from 0, so 1 is the second. The rows share one button label, and only the row
  // number in the id tells them apart.
  const int row = 1;
  const ImGuiID del =
      ImHashStr(ui_text("🗑").c_str(), 0, ImHashData(&row, sizeof row, w->GetID("##merge_rows")));
  for (const auto& r : test::recorded_items())
    if (r.id == del) {
      frames.click(r.rect.GetCenter());
      break;
    }
  ASSERT_EQ(app_.merge_list.size(), 2u);
  EXPECT_EQ(app_.merge_list[0].prefix, "a_b");
  EXPECT_EQ(app_.merge_list[1].prefix, "d");

  // A merge replaces the recording; the report lines become its notes.
  app_.dataset = recording("/data/run.csv", {"speed"}, 100.0);
  ASSERT_TRUE(frames.click_on(win, "🔗  Merge"));
  ASSERT_TRUE(app_.dataset);
  // The folder and extension of /data/run.csv are dropped, and the two rows left after the removal
  // are counted. Three channels result: one from the recording and one from each row.
  EXPECT_EQ(app_.dataset->source, "run + 2 source(s)");
  ASSERT_EQ(app_.dataset->channels.size(), 3u);
  EXPECT_EQ(app_.dataset->channels[0].name, "run:speed");
  EXPECT_FALSE(app_.dataset->info.empty());
  EXPECT_TRUE(app_.merge_list.empty());
  EXPECT_FALSE(app_.merge_open);
}

TEST_F(FrameTest, FailedMergeGivesBackTheRecordingAndTheRows) {
  app_.lang = 1;
  // No source has a channel, which is what makes the merge fail. The recording and the row, down
  // to its offset of 1.5, must then be as before, so that the merge can be tried again.
  app_.dataset = recording("run.csv", {});
  app_.merge_list.push_back(MergeSource{recording("b.csv", {}), "b", "b.csv", 1.5});
  app_.merge_open = true;
  AppFrames frames(app_);
  frames.run(2);
  ASSERT_TRUE(frames.click_on("###merge_dialog", "🔗  Merge"));
  ASSERT_TRUE(app_.dataset);
  EXPECT_EQ(app_.dataset->source, "run.csv");
  ASSERT_EQ(app_.merge_list.size(), 1u);
  EXPECT_EQ(app_.merge_list[0].name, "b.csv");
  EXPECT_EQ(app_.merge_list[0].prefix, "b");
  EXPECT_EQ(app_.merge_list[0].offset, 1.5);
  EXPECT_EQ(app_.merge_list[0].dataset.source, "b.csv");
  EXPECT_EQ(app_.status, "The sources contain no channel.");
  EXPECT_FALSE(app_.merge_open);
}

TEST_F(FrameTest, LayoutExportAndImportFailuresAreReported) {
  app_.lang = 1;
  app_.dataset = recording("run.csv", {"speed"});
  AppFrames frames(app_);
  frames.run(2);
  // The folder does not exist, so the file cannot be written.
  dialogs_->answers = {dir_ / "no" / "such" / "folder" / "l.json"};
  ASSERT_TRUE(frames.open_menu("Layout"));
  ASSERT_TRUE(frames.click_on("##Menu_00", "Save as…"));
  ASSERT_TRUE(app_.status);
  EXPECT_EQ(app_.status->rfind("Cannot save the layout: ", 0), 0u) << *app_.status;
  EXPECT_EQ(dialogs_->save_requests.at(0).file_name, "brelix_layout.json");

  const fs::path junk = dir_ / "junk.json";
  { std::ofstream(junk) << "not json"; }
  dialogs_->answers = {junk};
  app_.status.reset();
  const auto tabs = app_.tabs.size();
  ASSERT_TRUE(frames.open_menu("Layout"));
  ASSERT_TRUE(frames.click_on("##Menu_00", "Load…"));
  ASSERT_TRUE(app_.status);
  EXPECT_EQ(app_.status->rfind("Cannot load the layout: ", 0), 0u) << *app_.status;
  EXPECT_EQ(app_.tabs.size(), tabs);

  // A good round trip reports nothing.
  const fs::path good = dir_ / "good.json";
  // The first answer serves the save and the second the load of the same file.
  dialogs_->answers = {good, good};
  app_.status.reset();
  ASSERT_TRUE(frames.open_menu("Layout"));
  ASSERT_TRUE(frames.click_on("##Menu_00", "Save as…"));
  ASSERT_TRUE(frames.open_menu("Layout"));
  ASSERT_TRUE(frames.click_on("##Menu_00", "Load…"));
  EXPECT_FALSE(app_.status);
}

TEST_F(FrameTest, LapMarkerMenuOpensBelowTheMenuBar) {
  app_.dataset = recording("run.csv", {"speed"});
  app_.lap_config.manual = {25.0, 50.0, 75.0};
  // Setting the marks alone changes no lap; this builds the laps and their markers from them.
  recompute_laps(app_);
  app_.lang = 1;
  AppFrames frames(app_);
  frames.run(2);
  const ImGuiID strip = frames.id_of("##MainMenuBar", "##menubar/##lap_strip");
  // Dear ImGui names a child window after its parent, its label and its id in eight hexadecimal
  // digits; the strip's id is therefore needed before the window can be looked up.
  ImGuiWindow* child =
      ImGui::FindWindowByName(fmt::format("##MainMenuBar/##lap_strip_{:08X}", strip).c_str());
  ASSERT_NE(child, nullptr);
  const int i = 1;
  const ImGuiID id = ImHashStr("2", 0, ImHashData(&i, sizeof i, child->ID));
  std::optional<ImRect> button;
  for (const auto& r : test::recorded_items())
    if (r.id == id) button = r.rect;
  ASSERT_TRUE(button);
  // Button 1 is the right mouse button, which opens the marker menu.
  frames.click(button->GetCenter(), 1);
  frames.run();
  const ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
  ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
  const ImGuiWindow* popup = GImGui->OpenPopupStack[0].Window;
  ASSERT_NE(popup, nullptr);
  EXPECT_GE(popup->Pos.y, bar->Rect().Max.y - 0.5f);
  EXPECT_NEAR(popup->Pos.x, button->Min.x, 1.0f);
}

TEST_F(FrameTest, LapBarSelectionMarkersAndReframing) {
  EXPECT_EQ(lap_button_label(3, std::nullopt), "3");
  EXPECT_EQ(lap_button_label(3, 3), "3·BEST");
  EXPECT_EQ(lap_button_label(3, kNoLapMarker), "3");
  app_.dataset = recording("run.csv", {"speed"});
  app_.lap_config.manual = {25.0, 50.0, 75.0};
  recompute_laps(app_);
  // Three marks cut the recording into four laps: 0 to 25, 25 to 50, 50 to 75 and 75 to 100. The
  // markers list has one entry for each.
  ASSERT_EQ(app_.laps.size(), 4u);
  ASSERT_EQ(app_.lap_markers.size(), 4u);

  apply_lap_bar(app_, std::nullopt, LapBarClick{2, false});
  apply_lap_bar(app_, std::nullopt, LapBarClick{1, false});
  // The selection keeps the order of the clicks, 2 before 1, and a second click on a selected lap
  // takes it out again.
  EXPECT_EQ(app_.selected_laps, (std::vector<std::size_t>{2, 1}));
  ASSERT_TRUE(app_.lap_selection);
  EXPECT_EQ(app_.cursor, 0.0);
  apply_lap_bar(app_, std::nullopt, LapBarClick{2, false});
  EXPECT_EQ(app_.selected_laps, (std::vector<std::size_t>{1}));

  // A marker change, an index beyond the markers is ignored.
  apply_lap_bar(app_, LapMarkerChange{1, 3}, {});
  apply_lap_bar(app_, LapMarkerChange{9, 3}, {});
  // 255 is the value of a lap without a marker. The change for index 9 touches nothing, since
  // there are only four entries.
  EXPECT_EQ(app_.lap_markers, (std::vector<std::uint8_t>{255, 3, 255, 255}));

  // All: the whole file again, the cursor on its first sample.
  app_.cursor = 12.0;
  apply_lap_bar(app_, std::nullopt, LapBarClick{std::nullopt, true});
  EXPECT_TRUE(app_.selected_laps.empty());
  EXPECT_FALSE(app_.lap_selection);
  EXPECT_EQ(app_.cursor, 0.0);

  // The strip draws "2·BEST" for the marked lap; compare mode hides the strip.
  app_.lang = 1;
  AppFrames frames(app_);
  frames.run(2);
  // Lap i's button inside the strip's scroll area.
  auto lap_button_drawn = [&](int i, const std::string& label) {
    const ImGuiID strip = frames.id_of("##MainMenuBar", "##menubar/##lap_strip");
    ImGuiWindow* child =
        ImGui::FindWindowByName(fmt::format("##MainMenuBar/##lap_strip_{:08X}", strip).c_str());
    // Without the child window the strip was never drawn. Once created it stays known to the
    // toolkit, so after that only the recorded items tell whether the button is there.
    if (!child) return false;
    const ImGuiID id = ImHashStr(label.c_str(), 0, ImHashData(&i, sizeof i, child->ID));
    for (const auto& r : test::recorded_items())
      if (r.id == id) return true;
    return false;
  };
  EXPECT_TRUE(lap_button_drawn(1, "2·BEST"));
  EXPECT_TRUE(lap_button_drawn(0, "1"));
  app_.compare_mode = true;
  frames.run();
  EXPECT_TRUE(frames.in_menu_bar("⚖ Compare"));
  EXPECT_FALSE(lap_button_drawn(1, "2·BEST"));
}

// The display order of a window among the toolkit's windows (larger: nearer the front).
int display_rank(const char* name) {
  const ImGuiWindow* w = ImGui::FindWindowByName(name);
  const auto& ws = ImGui::GetCurrentContext()->Windows;
  // Dear ImGui keeps its windows sorted from back to front, so the index is the rank. An unknown
  // name gives -1, which ranks behind each real window.
  for (int i = 0; i < ws.Size; ++i)
    if (ws[i] == w) return i;
  return -1;
}

// The gate button makes the map beside the laps dialog, inside the central area; a dialog opened
// while the carousel is open comes above the carousel.
TEST_F(FrameTest, MapOfTheGateBesideTheLapsDialogAndDialogsAboveTheCarousel) {
  app_.dataset = recording("run.csv", {"speed", "gps_lat", "gps_lng"});
  // Moves the position by 0.001 degrees per sample, from 45.0 and 6.0 to 45.1 and 6.1; recording()
  // alone would leave all points in one place.
  for (std::size_t i = 0; i < app_.dataset->time.size(); ++i) {
    app_.dataset->channels[1].values[i] = 45.0 + 0.001 * static_cast<double>(i);
    app_.dataset->channels[2].values[i] = 6.0 + 0.001 * static_cast<double>(i);
  }
  app_.laps_open = true;
  AppFrames frames(app_);
  frames.run(3);
  ASSERT_TRUE(frames.click_on("###laps_dialog", "###draw_gate"));
  frames.run(3);
  ASSERT_TRUE(app_.map && app_.central_rect);
  const std::string map_name = fmt::format("###gps_map_window{}", app_.map->id);
  const auto map = frames.window_rect(map_name.c_str());
  const auto laps = frames.window_rect("###laps_dialog");
  ASSERT_TRUE(map && laps);
  const auto& c = *app_.central_rect;
  // Widened by half a pixel on each side, so rounding of the map's edges does not fail the
  // containment test.
  const ImRect central(c[0] - 0.5f, c[1] - 0.5f, c[2] + 0.5f, c[3] + 0.5f);
  EXPECT_FALSE(map->Overlaps(*laps));
  EXPECT_TRUE(central.Contains(*map));

  // The carousel over the two windows, then the glossary opened from the menu.
  app_.laps_open = false;
  app_.windows.push_back(new_plot_window(app_.next_window_id++, "a", {}, YLayout{}));
  app_.carousel_open = true;
  frames.run(3);
  ASSERT_TRUE(app_.carousel_open);
  EXPECT_GT(display_rank("##window_picker"), display_rank(map_name.c_str()));
  app_.glossary_open = true;
  frames.run(3);
  ASSERT_TRUE(app_.carousel_open);
  EXPECT_GT(display_rank("###glossary_dialog"), display_rank("##window_picker"));

  // The GNSS window, opened from the menu, opens inside the central area, off the glossary.
  app_.carousel_open = false;
  app_.rtk_state.open = true;
  frames.run(3);
  const auto rtk = frames.window_rect(rtk_window_title().c_str());
  const auto glossary = frames.window_rect("###glossary_dialog");
  ASSERT_TRUE(rtk && glossary);
  EXPECT_TRUE(central.Contains(rtk->Min));
  // Only the corners are compared: the two windows may overlap, but not open at the same spot.
  EXPECT_FALSE(rtk->Min.x == glossary->Min.x && rtk->Min.y == glossary->Min.y);
}

}  // namespace
}  // namespace tv

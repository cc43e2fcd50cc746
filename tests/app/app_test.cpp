// The application object without a window: start-up, opening files, the per-recording
// workspace and its autosave, laps, aliases and the BRX save.
#include <gtest/gtest.h>

#include "support/scoped_env.h"

#include "support/dataset_fixture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <imgui.h>
#include "app/aliases.h"
#include "app/app.h"
#include "app/autosave.h"
#include "app/channel_change.h"
#include "app/laps.h"
#include "app/layout_apply.h"
#include "app/open_file.h"
#include "app/requests.h"
#include "app/save_brx.h"
#include "app/startup.h"
#include "base/file.h"
#include "base/lang.h"
#include "compute/vchan.h"
#include "compute/vchan_editor.h"
#include "data/brx.h"
#include "editors/channel_picker.h"
#include "geo/scene_frame.h"
#include "instruments/instrument_kind.h"
#include "settings/credentials.h"
#include "settings/files.h"
#include "shell/frame.h"

namespace fs = std::filesystem;

namespace tv {
namespace {

// A toolkit context for the theme (the shell's headers and the GUI harness's both define Rgba,
// so the harness is not used here).
struct ToolkitContext {
  // ImGui makes a new context current when none is, so theme code that calls ImGui finds one. The
  // pointer is kept because the destructor has to name the context it destroys.
  ToolkitContext() : ctx(ImGui::CreateContext()) {}
  ~ToolkitContext() { ImGui::DestroyContext(ctx); }
  ImGuiContext* ctx;
};

// A temporary HOME (no USERPROFILE), an in-memory key store and a toolkit context.
class AppTest : public ::testing::Test {
 protected:
  // The order matters: the folders and the variables come first because new_app reads its settings
  // under HOME, so a test that needs saved preferences writes them between SetUp and the creation
  // of its App.
  void SetUp() override {
    // The process id and the test's name together keep test processes running side by side out of
    // each other's files: the same test in processes 41 and 42 uses two folders.
    dir_ = fs::temp_directory_path() /
           ("tv_app_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier run that ended before TearDown may carry the same process id,
    // and a layout or preferences file in it would change what a fresh start shows.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    ::unsetenv("USERPROFILE");
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    // The store is lent by address and the fixture stays its owner. Tests read store_.value to see
    // what the application put there, and TearDown withdraws the pointer before store_ is
    // destroyed.
    set_credential_store(&store_);
    // The language is one value for the whole process, so a test that left it in English would
    // change the French texts the next one expects.
    UI_LANG = 0;
  }
  // An App made in a test body is a local and is already gone here, so nothing of it writes into
  // the folder while it is removed.
  void TearDown() override {
    set_credential_store(nullptr);
    fs::remove_all(dir_);
  }

  // Writes the bytes unchanged (binary mode) and returns the full path. The stream is a temporary,
  // closed at the end of its statement, so the file is complete when a reader opens it. The name
  // may hold a folder, as in "home/x.json", but that folder must already exist.
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // A capture at 10 Hz over `seconds` with the given columns (value = column number + t).
  fs::path csv(const std::string& name, const std::vector<std::string>& columns, int seconds = 10) {
    // With columns {"acc_x", "speed"} the row at 0.5 s is "0.50,1.500,2.500": the column number
    // counted from 1, plus the time. A column's values therefore tell which place it had in the
    // file.
    std::string text = "time";
    for (const auto& c : columns) text += "," + c;
    text += "\n";
    // The end is included, so the default 10 s give 101 rows, 0.00 to 10.00. Tests that add a
    // derived channel to such a recording build it with 101 values for this reason.
    for (int i = 0; i <= seconds * 10; ++i) {
      const double t = i / 10.0;
      text += fmt::format("{:.2f}", t);
      for (std::size_t c = 0; c < columns.size(); ++c) text += fmt::format(",{:.3f}", c + 1 + t);
      text += "\n";
    }
    return write(name, text);
  }
  // An App with no file to open. Settings already in the temporary HOME still apply, so "fresh"
  // depends on what the test wrote there first.
  std::unique_ptr<App> fresh() { return new_app(std::nullopt, CreationContext{}); }
  fs::path layout_file() const { return dir_ / "home" / ".brelix_viewer_layout.json"; }

  // Members are destroyed in reverse order, so the toolkit context, declared first, outlives the
  // others and stays alive through TearDown.
  ToolkitContext gui_;
  MemoryCredentialStore store_;
  fs::path dir_;
  test::ScopedEnv env_{"USERPROFILE", "HOME"};
};

// The first channel of that name wins. A missing name marks the test failed without stopping it,
// because a function that returns a value cannot use the ASSERT macros; the 0 returned then is a
// filler and not a match.
std::size_t channel_named(const Dataset& ds, const std::string& name) {
  for (std::size_t i = 0; i < ds.channels.size(); ++i)
    if (ds.channels[i].name == name) return i;
  ADD_FAILURE() << "no channel " << name;
  return 0;
}

// The keys of the outermost JSON object, in file order.
std::vector<std::string> top_level_keys(const std::string& text) {
  // A small scanner, enough for well-formed JSON whose outermost value is an object. It follows
  // the nesting depth and whether the next string is a key: {"a":{"b":1},"c":[2]} gives a and c,
  // since "b" is met at depth 2.
  std::vector<std::string> keys;
  int depth = 0;
  bool in_string = false, expect_key = false;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      // Neither of the two characters goes into the collected text.
      if (ch == '\\') {
        ++i;
      } else if (ch == '"') {
        in_string = false;
        // Taking a key clears expect_key, so a string value after it, as in "mode":"x", is read
        // through but not collected; the next comma at depth 1 arms it again.
        if (expect_key && depth == 1) keys.push_back(current);
        expect_key = false;
      } else {
        current += ch;
      }
      continue;
    }
    if (ch == '"') {
      in_string = true;
      current.clear();
    } else if (ch == '{' || ch == '[') {
      ++depth;
      expect_key = ch == '{' && depth == 1;
    } else if (ch == '}' || ch == ']') {
      --depth;
    } else if (ch == ',' && depth == 1) {
      // Commas inside nested objects and arrays are met at depth 2 or more and are passed over,
      // otherwise their strings could be taken for top-level keys.
      expect_key = true;
    }
  }
  return keys;
}

// Builds a window as a user's would be, one curve per named channel, all in the same colour. The
// curves refer to channels by their index in this dataset, so the window belongs with the
// recording it was built from.
PlotWindow time_window(const Dataset& ds, std::uint64_t id,
                       const std::vector<std::string>& channels) {
  std::vector<PlotCurve> curves;
  for (const auto& c : channels)
    curves.push_back(new_plot_curve(ds, channel_named(ds, c), CurveColor{200, 10, 10, 255}));
  return new_plot_window(id, "w" + std::to_string(id), std::move(curves), YLayout{});
}

TEST_F(AppTest, FreshStartIsFrenchDarkWithOneEmptyPanelAndWritesNothing) {
  auto app = fresh();
  EXPECT_EQ(app->lang, 0);
  EXPECT_EQ(UI_LANG.load(), 0);
  EXPECT_EQ(app->theme, Theme::Dark);
  EXPECT_EQ(app->applied_theme, 255);
  ASSERT_EQ(app->tabs.size(), 1u);
  EXPECT_EQ(app->tabs[0].name, "Panneau 1");
  EXPECT_TRUE(app->windows.empty());
  EXPECT_FALSE(app->map);
  ASSERT_EQ(app->aliases.size(), 4u);
  const char* targets[] = {"gps_lat", "gps_lng", "acc_y", "acc_x"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(app->aliases[i].target, targets[i]);
    EXPECT_TRUE(app->aliases[i].candidates.empty());
  }
  EXPECT_EQ(app->lap_config.min_lap_s, 5.0);
  EXPECT_FALSE(app->dataset);
  EXPECT_FALSE(app->fusion);
  EXPECT_TRUE(app->laps.empty());
  // Both sides are the float 1.4 widened to double, hence exactly equal. Against the double
  // literal 1.4 the check would fail, the two differing by about 2e-8.
  EXPECT_DOUBLE_EQ(app->touch_zoom, 1.4f);
  EXPECT_EQ(app->scene_view.fov_deg, 55.0f);
  EXPECT_EQ(app->rtk_state.smoothing_s, 120.0);

  // Frames without a recording save nothing.
  update_frame(*app, nullptr);
  update_frame(*app, nullptr);
  EXPECT_TRUE(fs::is_empty(dir_ / "home"));
}

TEST_F(AppTest, StartsInEnglishFromTheSettingsFile) {
  // The preferences have to be on disk before fresh(), which is where they are read; the panel's
  // default name is then made in the saved language too.
  write("home/.brelix_viewer_prefs.json", R"({"theme":"Light","lang":"En"})");
  auto app = fresh();
  EXPECT_EQ(app->lang, 1);
  EXPECT_EQ(app->theme, Theme::Light);
  EXPECT_EQ(app->tabs[0].name, "Panel 1");
  UI_LANG = 0;
}

// The command-line file is read on a worker while the window opens; new_app installs it as
// open_path would, and a reader's message is already in the saved language.
TEST_F(AppTest, TheStartUpFileIsReadAheadAndInstalledAsAnOpenedOne) {
  write("home/.brelix_viewer_prefs.json", R"({"theme":"Dark","lang":"En"})");
  const fs::path file = csv("ahead.csv", {"acc_x", "speed"});
  // The reader starts here and new_app later takes the StartupFile by move. The same file is then
  // opened by its path in a second App, which serves as the yardstick for the channels, samples
  // and tabs of the first.
  StartupFile startup = start_reading(file);
  EXPECT_EQ(UI_LANG.load(), 1);  // before the reader starts
  ASSERT_TRUE(startup.read.valid());
  auto ahead = new_app(std::move(startup), CreationContext{});
  auto plain = new_app(file, CreationContext{});
  ASSERT_TRUE(ahead->dataset) << ahead->status.value_or("");
  ASSERT_TRUE(plain->dataset);
  EXPECT_EQ(ahead->dataset->source, file.string());
  EXPECT_EQ(ahead->dataset->channels.size(), plain->dataset->channels.size());
  EXPECT_EQ(ahead->dataset->time.size(), plain->dataset->time.size());
  EXPECT_EQ(ahead->tabs.size(), plain->tabs.size());
  EXPECT_FALSE(ahead->status);

  // The argument is evaluated first, so the broken file is complete before its reader starts. A
  // failed read still yields a usable App, without a recording and with the reader's message in
  // status.
  auto broken = new_app(start_reading(write("broken.ld", "not a MoTeC file")), CreationContext{});
  EXPECT_FALSE(broken->dataset);
  ASSERT_TRUE(broken->status);
  // Cleared so that the text compared below can come from nowhere but the open_path call that
  // follows.
  plain->status.reset();
  open_path(*plain, dir_ / "broken.ld");
  EXPECT_EQ(*broken->status, plain->status.value_or(""));  // the English message of open_path
  UI_LANG = 0;
}

TEST_F(AppTest, FailedOpenKeepsTheRecordingAndShowsTheMessage) {
  auto app = new_app(csv("first.csv", {"acc_x", "speed"}), CreationContext{});
  ASSERT_TRUE(app->dataset) << app->status.value_or("");
  EXPECT_FALSE(app->status);
  EXPECT_DOUBLE_EQ(app->cursor, 0.0);
  ASSERT_TRUE(app->fusion);
  // A window on the current recording, to show that a failed open leaves the panels alone as well
  // as the data.
  app->windows.push_back(time_window(*app->dataset, 0, {"speed"}));

  // Two different failures: a path with no file behind it, and a file that exists but whose
  // content its reader refuses. After either one the earlier recording, its window and a non-empty
  // message must be there.
  for (const fs::path& bad : {dir_ / "missing.csv", write("broken.ld", "not a MoTeC file")}) {
    open_path(*app, bad);
    ASSERT_TRUE(app->dataset);
    EXPECT_EQ(app->dataset->source, (dir_ / "first.csv").string());
    EXPECT_EQ(app->windows.size(), 1u);
    ASSERT_TRUE(app->status) << bad;
    EXPECT_FALSE(app->status->empty());
  }

  // The next successful open clears the message.
  open_path(*app, csv("second.CSV", {"acc_x"}));
  EXPECT_FALSE(app->status);
  // The extension is in capitals on purpose: the format is recognised without regard to case.
  EXPECT_EQ(app->dataset->source, (dir_ / "second.CSV").string());
}

TEST_F(AppTest, OpenDialogOffersSevenFiltersAndCancelChangesNothing) {
  // The raw pointer is taken before the move because `scripted` is empty afterwards. Through it
  // the test queues answers and reads the requests recorded; set_file_dialogs(nullptr) at the end
  // takes the script out of use.
  auto scripted = std::make_unique<ScriptedFileDialogs>();
  ScriptedFileDialogs* dialogs = scripted.get();
  set_file_dialogs(std::move(scripted));
  auto app = fresh();
  app->status = "earlier";
  // An empty answer plays the user cancelling. The earlier status must survive it, so the dialog's
  // result is looked at before anything in the App is touched.
  dialogs->answers.push_back(std::nullopt);
  open_file_dialog(*app);
  ASSERT_EQ(dialogs->open_requests.size(), 1u);
  const auto& filters = dialogs->open_requests[0].filters;
  ASSERT_EQ(filters.size(), 7u);
  EXPECT_EQ(filters[0].name, "Données (CSV, PDS, MAT, ZIP, ZTX, LD, BRX)");
  // One extension for each of the seven formats listed in the label of this first, combined
  // filter.
  EXPECT_EQ(filters[0].extensions.size(), 7u);
  EXPECT_EQ(filters[6].name, "Sauvegarde Brelix (BRX)");
  EXPECT_EQ(app->status, "earlier");
  EXPECT_FALSE(app->dataset);

  dialogs->answers.push_back(csv("run.csv", {"speed"}));
  open_file_dialog(*app);
  EXPECT_TRUE(app->dataset);
  set_file_dialogs(nullptr);
}

TEST_F(AppTest, PostLoadSetupResetsThePerRecordingState) {
  auto app = fresh();
  app->status = "old message";
  // The job comes in halves: the App holds the receiving one, the test keeps the sender and the
  // context and can thus see from outside that the load dropped and cancelled it.
  auto job = Job<ElevationResult>::make();
  app->elevation_job = std::move(job.job);
  // From here each field gets a value that differs from its default, otherwise a reset that forgot
  // one would pass unnoticed.
  app->elevation_values = std::vector<double>{1, 2};
  app->split_mode = true;
  app->split_marks = {1.0};
  app->lap_config.manual = {3.0};
  app->compare_files.push_back({});
  app->compare_selections.push_back({});
  app->compare_reference = 0;
  app->compare_colour_counter = 5;

  Dataset ds;
  // The time does not start at 0, which tells a cursor set to the first sample (2.5) from one
  // merely zeroed.
  ds.time = {2.5, 3.0, 3.5};
  ds.info = {"A", "B"};
  ds.channels.push_back(test::make_channel("speed", {1, 2, 3}));
  install_loaded_dataset(*app, std::move(ds));

  EXPECT_DOUBLE_EQ(app->cursor, 2.5);
  EXPECT_EQ(app->dataset_info, "A · B");
  EXPECT_FALSE(app->status);
  EXPECT_FALSE(app->elevation_job);
  EXPECT_TRUE(job.sender.receiver_gone());  // the running lookup can no longer deliver
  EXPECT_TRUE(job.context.cancelled());     // and stops before its next request
  EXPECT_FALSE(app->elevation_values);
  EXPECT_FALSE(app->split_mode);
  EXPECT_TRUE(app->split_marks.empty());
  EXPECT_EQ(app->lap_config, LapConfig{});
  EXPECT_TRUE(app->compare_files.empty());
  EXPECT_TRUE(app->compare_selections.empty());
  EXPECT_FALSE(app->compare_reference);
  EXPECT_EQ(app->compare_colour_counter, 0u);
  // Autosave compares the new text with this one, so forgetting it makes the next autosave write,
  // whatever was saved for the recording before.
  EXPECT_TRUE(app->last_layout_text.empty());

  // Without any sample there is no first time to go to and the cursor falls back to 0; without
  // info lines there is no info text at all, rather than an empty one.
  Dataset empty;
  install_loaded_dataset(*app, std::move(empty));
  EXPECT_DOUBLE_EQ(app->cursor, 0.0);
  EXPECT_FALSE(app->dataset_info);
}

TEST_F(AppTest, BrxExtrasReplaceLapsAndOnlyNonEmptyAliases) {
  auto app = fresh();
  auto make = [] {
    Dataset ds;
    for (int i = 0; i <= 100; ++i) ds.time.push_back(i);
    Channel c = test::make_channel("GPS_Speed", {});
    for (int i = 0; i <= 100; ++i) c.values.push_back(i);
    ds.channels.push_back(std::move(c));
    return ds;
  };
  LapConfig brx_laps;
  // One cut at 40 s in a recording of 0 to 100 s gives the two laps counted below, 0-40 and
  // 40-100. The laps are thus computed during the installation, with the settings from the file.
  brx_laps.manual = {40.0};
  install_loaded_dataset(*app, make(), BrxExtras{brx_laps, {}});
  EXPECT_EQ(app->lap_config, brx_laps);
  EXPECT_EQ(app->aliases.size(), 4u);  // an empty list from the file keeps the aliases in use
  EXPECT_EQ(app->laps.size(), 2u);

  // These extras carry no lap settings, and the cut at 40 from the previous recording must not
  // linger: the defaults return. The alias list is not empty this time, so it replaces all four
  // aliases instead of being merged with them.
  install_loaded_dataset(*app, make(),
                         BrxExtras{std::nullopt, {{"speed", {{"GPS_Speed", 1 / 3.6, 0}}}}});
  EXPECT_EQ(app->lap_config, LapConfig{});
  ASSERT_EQ(app->aliases.size(), 1u);
  // The alias is resolved within the installation: the recording has GPS_Speed and no "speed" of
  // its own, so "speed" is made from it with the factor 1/3.6.
  EXPECT_EQ(app->alias_channels, std::vector<std::string>{"speed"});
}

TEST_F(AppTest, LayoutOfOneRecordingIsAppliedToTheNext) {
  auto app = new_app(csv("a.csv", {"acc_x", "speed", "rpm"}), CreationContext{});
  ASSERT_TRUE(app->dataset);
  const Dataset& a = *app->dataset;
  app->windows.push_back(time_window(a, 0, {"speed", "rpm"}));
  app->windows.push_back(time_window(a, 1, {"acc_x"}));
  // Written through app->dataset because `a` is a const view of the same object. The calibration
  // has to be there before the frame below, whose autosave records it.
  app->dataset->channels[channel_named(a, "speed")].cal = ChannelCal{2.0, 1.0, "km/h"};
  app->glossary["rpm"] = "engine speed";
  app->next_window_id = 2;
  update_frame(*app, nullptr);
  ASSERT_TRUE(fs::exists(layout_file()));

  // The next recording has the channels in another order and no acc_x.
  open_path(*app, csv("b.csv", {"rpm", "gear", "speed"}));
  ASSERT_TRUE(app->dataset);
  const Dataset& b = *app->dataset;
  ASSERT_EQ(app->windows.size(), 1u);  // the acc_x window found no channel
  const PlotWindow& w = app->windows[0];
  EXPECT_EQ(w.id, 0u);
  // The numbering follows the windows that were restored: with one left, under id 0, the next free
  // id is 1 and no longer the 2 of the previous recording.
  EXPECT_EQ(app->next_window_id, 1u);
  ASSERT_EQ(w.curves.size(), 2u);
  // Curves are bound again by name. In a.csv speed is the second column and in b.csv the third, so
  // an index kept from the old recording would show another channel.
  EXPECT_EQ(b.channels[w.curves[0].channel_index].name, "speed");
  EXPECT_EQ(b.channels[w.curves[1].channel_index].name, "rpm");
  EXPECT_EQ(w.curves[0].color, (CurveColor{200, 10, 10, 255}));
  const Channel& speed = b.channels[channel_named(b, "speed")];
  ASSERT_TRUE(speed.cal);
  EXPECT_EQ(speed.cal->unit, "km/h");
  // Displayed values follow the restored calibration: 2 × raw + 1.
  ASSERT_TRUE(w.curves[0].display_values);
  // The recorded values stay raw and the calibration shows in display_values alone. Here speed is
  // the third column, 3.0 at the start, so the first displayed value is 2 × 3 + 1 = 7.
  EXPECT_NEAR((*w.curves[0].display_values)[0], 2.0 * speed.values[0] + 1.0, 1e-9);
  EXPECT_EQ(app->glossary.at("rpm"), "engine speed");
}

TEST_F(AppTest, LayoutValuesAreBroughtIntoRange) {
  auto app = new_app(csv("a.csv", {"speed"}), CreationContext{});
  ASSERT_TRUE(app->dataset);
  LayoutConfig layout;
  layout.tabs.resize(3);
  layout.tabs[0].name = "Outing";
  layout.tabs[1].name = "   ";
  layout.tabs[2].name = "";
  WindowConfig w;
  w.title = "hist";
  w.kind = WindowKind::Histogram;
  w.hist_bins = std::uint64_t{1} << 60;
  // One coordinate that is not a number spoils the whole rectangle: the window ends up with no
  // saved place, not with a partly repaired one.
  w.rect = RectFrac{NAN, 0.1f, 0.5f, 0.5f};
  w.step_ms = -4.0;
  layout.tabs[2].windows.push_back(w);
  layout.tabs[2].map_rect = RectFrac{0.2f, 0.2f, 5.0f, 0.3f};

  struct Case {
    std::uint64_t active_tab;
    float touch_zoom;
    std::size_t want_tab;
    float want_zoom;
  };
  // Tab 7 of three becomes the last, index 2; zooms of 0.5 and 3.0 stop at the limits 1.0 and 2.5.
  // NaN compares false with both limits, so it cannot be clamped and takes the default 1.4. The
  // layout is applied three times to one App, and the tabs must be replaced each time, not added.
  for (const Case c : {Case{7, 0.5f, 2, 1.0f}, Case{1, 3.0f, 1, 2.5f}, Case{0, NAN, 0, 1.4f}}) {
    layout.active_tab = c.active_tab;
    layout.touch_zoom = c.touch_zoom;
    apply_layout_config(*app, layout);
    EXPECT_EQ(app->active_tab, c.want_tab);
    EXPECT_FLOAT_EQ(app->touch_zoom, c.want_zoom);
    ASSERT_EQ(app->tabs.size(), 3u);
    EXPECT_EQ(app->tabs[0].name, "Outing");
    // A name that is empty or all blanks is replaced by the default one with the tab's own number,
    // so the second and third tabs become 2 and 3 while "Outing" is kept.
    EXPECT_EQ(app->tabs[1].name, "Panneau 2");
    EXPECT_EQ(app->tabs[2].name, "Panneau 3");
  }
  // The histogram window of tab 3 (active in the last case? no: tab 0) kept its record, clamped.
  const std::vector<PlotWindow>& ws = app->tabs[2].windows;
  // The windows of the tab being shown live in app->windows and those of the others in their Tab.
  // The last case shows tab 0, which is why the third tab's window is looked for here.
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_LE(ws[0].hist_bins, 1000u);
  EXPECT_FALSE(ws[0].layout_rect);
  EXPECT_GE(ws[0].step_ms, 0.1);

  // The record built back has no out-of-range value either.
  const LayoutConfig back = build_layout_config(*app);
  EXPECT_EQ(back.tabs.size(), 3u);
  EXPECT_EQ(back.active_tab, 0u);
}

TEST_F(AppTest, LayoutWithoutTabsAndLoadWithoutRecording) {
  auto app = fresh();
  LayoutConfig layout;
  // An alias without candidates still makes the list non-empty, so this one entry takes the place
  // of the four defaults.
  layout.aliases = {{"speed", {}}};
  layout.glossary = {{"rpm", "engine"}};
  layout.mode = LayoutMode::Tiles;
  apply_layout_config(*app, layout);  // no recording: aliases and glossary only
  EXPECT_EQ(app->aliases.size(), 1u);
  EXPECT_EQ(app->glossary.at("rpm"), "engine");
  EXPECT_EQ(app->mode, LayoutMode::Floating);

  // A snapshot without a recording is the empty default record.
  app->lang = 1;
  // The App is in English at this point and the record still says French: without a recording the
  // snapshot is not filled from the App at all, not even its language.
  const LayoutConfig none = build_layout_config(*app);
  EXPECT_TRUE(none.tabs.empty());
  EXPECT_EQ(none.lang, Lang::Fr);
  EXPECT_EQ(none.touch_zoom, 0.0f);
  app->lang = 0;

  // Top-level windows make one panel; an empty glossary or alias list keeps the current ones.
  install_loaded_dataset(*app, [] {
    Dataset ds;
    ds.time = {0, 1, 2};
    ds.channels.push_back(test::make_channel("speed", {1, 2, 3}));
    return ds;
  }());
  LayoutConfig flat;
  WindowConfig w;
  w.title = "t";
  CurveConfig curve;
  curve.channel = "speed";
  w.curves.push_back(curve);
  // Windows beside the tab list, with the list itself empty. They are gathered into one panel
  // under the default name, and the mode, ignored above for want of a recording, now applies.
  flat.windows = {w};
  flat.mode = LayoutMode::Tiles;
  apply_layout_config(*app, flat);
  ASSERT_EQ(app->tabs.size(), 1u);
  EXPECT_EQ(app->tabs[0].name, "Panneau 1");
  EXPECT_EQ(app->windows.size(), 1u);
  EXPECT_EQ(app->mode, LayoutMode::Tiles);
  EXPECT_EQ(app->glossary.size(), 1u);
  EXPECT_EQ(app->aliases.size(), 1u);
}

TEST_F(AppTest, VirtualChannelsOfALayoutNeverReplaceRecordedOnes) {
  auto app = new_app(csv("a.csv", {"speed"}), CreationContext{});
  ASSERT_TRUE(app->dataset);
  LayoutConfig layout;
  // The first entry would turn the recorded speed into zeros if it were accepted. The second reads
  // that channel and gives 2 × 1.5 = 3.0 at row 5 (0.5 s).
  layout.virtual_channels = {{"speed", "0"}, {"double", "speed * 2"}};
  apply_layout_config(*app, layout);
  const Dataset& ds = *app->dataset;
  const Channel& speed = ds.channels[channel_named(ds, "speed")];
  EXPECT_FALSE(speed.formula);
  const Channel& dbl = ds.channels[channel_named(ds, "double")];
  ASSERT_TRUE(dbl.formula);
  ASSERT_FALSE(dbl.values.empty());
  EXPECT_NEAR(dbl.values[5], 2 * speed.values[5], 1e-9);
}

TEST_F(AppTest, EditorChannelsComeBackFromTheLayoutAndFromBrx) {
  auto app = new_app(csv("a.csv", {"speed"}), CreationContext{});
  ASSERT_TRUE(app->dataset);
  app->vchan_editor.name = "kmh";
  app->vchan_editor.formula = "speed * 3.6";
  app->vchan_editor.unit = "km/h";
  ASSERT_TRUE(submit_virtual_channel(app->vchan_editor, *app->dataset).changed);
  // A copy, not a reference: it is compared with channels of other datasets after app->dataset has
  // been passed to further calls.
  const Channel want = app->dataset->channels[channel_named(*app->dataset, "kmh")];

  auto check = [&](const Dataset& ds) {
    const Channel& got = ds.channels[channel_named(ds, "kmh")];
    EXPECT_EQ(got.formula, want.formula);
    ASSERT_TRUE(got.cal);
    // Factor 1 and offset 0 leave the values as they are; this calibration is there to carry the
    // unit typed in the editor.
    EXPECT_EQ(*got.cal, (ChannelCal{1.0, 0.0, "km/h"}));
    ASSERT_EQ(got.values.size(), want.values.size());
    EXPECT_NEAR(got.values[5], want.values[5], 1e-9);
  };
  const LayoutConfig layout = build_layout_config(*app);
  auto again = new_app(csv("a.csv", {"speed"}), CreationContext{});
  ASSERT_TRUE(again->dataset);
  apply_layout_config(*again, layout);
  check(*again->dataset);

  auto image = build_brx_image(*app->dataset, LapConfig{}, {});
  ASSERT_TRUE(image);
  auto brx = read_brx_image(*image, "a.brx");
  ASSERT_TRUE(brx) << brx.error();
  compute_virtual_channels(brx->dataset);
  check(brx->dataset);

  // Opened while the saved layout defines no formula channel, the file keeps its own.
  auto plain = new_app(csv("b.csv", {"speed"}), CreationContext{});
  ASSERT_TRUE(autosave_layout(*plain));
  const fs::path path = dir_ / "a.brx";
  ASSERT_TRUE(write_brx(path, *app->dataset, LapConfig{}, {}));
  open_path(*plain, path);
  ASSERT_TRUE(plain->dataset);
  check(*plain->dataset);
}

TEST_F(AppTest, AutosaveWritesOnceWhileUnchangedInKeyOrder) {
  auto app = new_app(csv("a.csv", {"speed"}), CreationContext{});
  ASSERT_TRUE(app->dataset);
  EXPECT_TRUE(autosave_layout(*app));
  auto text = read_text_file(layout_file());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, app->last_layout_text);
  // The text is compact JSON: one line and no space after a colon.
  EXPECT_EQ(text->find('\n'), std::string::npos);
  EXPECT_EQ(text->find(": "), std::string::npos);

  // With the file gone, a needless second write would show up as the file coming back; had it
  // stayed, writing the same text again could not be noticed.
  fs::remove(layout_file());
  EXPECT_FALSE(autosave_layout(*app));  // same text: nothing written
  EXPECT_FALSE(fs::exists(layout_file()));

  app->windows.push_back(time_window(*app->dataset, 0, {"speed"}));
  EXPECT_TRUE(autosave_layout(*app));
  text = read_text_file(layout_file());
  ASSERT_TRUE(text);
  // The comparison covers the order as well as the names, so a key added to, dropped from or moved
  // within the record has to be changed here too.
  EXPECT_EQ(top_level_keys(*text),
            (std::vector<std::string>{"tabs", "active_tab", "mode", "lang", "theme", "fusion",
                                      "channel_cals", "channel_filters", "virtual_channels",
                                      "maptiler_key", "laps", "channel_sort_az", "touch_mode",
                                      "touch_zoom", "aliases", "glossary", "windows", "map_open"}));
  // The key never reaches the file.
  app->maptiler_key = "secret-key";
  autosave_layout(*app);
  EXPECT_EQ(read_text_file(layout_file())->find("secret-key"), std::string::npos);
  // The same autosave call hands the key to the credential store, here the in-memory one of the
  // fixture.
  EXPECT_EQ(store_.value, "secret-key");
}

TEST_F(AppTest, FrameAutosaveLeavesTheLastTextOnDiskOnceItsWriterEnds) {
  auto app = new_app(csv("a.csv", {"speed"}), CreationContext{});
  ASSERT_TRUE(app->dataset);
  EXPECT_TRUE(autosave_layout_in_background(*app));
  EXPECT_FALSE(autosave_layout_in_background(*app));  // same text: nothing posted
  // Texts posted faster than they are written: the last one ends on disk.
  for (int i = 0; i < 12; ++i) {
    // One more window each time makes the text differ from the last one posted; with an unchanged
    // text the call would return false and post nothing.
    app->windows.push_back(time_window(*app->dataset, 0, {"speed"}));
    EXPECT_TRUE(autosave_layout_in_background(*app));
  }
  app->layout_writer.reset();  // its end waits for the text still waiting
  const auto text = read_text_file(layout_file());
  ASSERT_TRUE(text);
  // last_layout_text is set when a text is posted, not when it reaches the disk, so the two can be
  // compared once the writer has ended.
  EXPECT_EQ(*text, app->last_layout_text);
}

TEST_F(AppTest, AutosaveIgnoresWriteErrorsAndRetriesOnlyOnChange) {
  ::setenv("HOME", (dir_ / "no" / "such" / "folder").c_str(), 1);
  auto app = new_app(csv("a.csv", {"speed"}), CreationContext{});
  ASSERT_TRUE(app->dataset);
  // True means that the text was new and a write was tried, not that it succeeded. The text is
  // remembered in spite of the error, so the next call with the same layout does not try again.
  EXPECT_TRUE(autosave_layout(*app));
  EXPECT_FALSE(app->last_layout_text.empty());
  EXPECT_FALSE(autosave_layout(*app));
}

TEST_F(AppTest, AliasesResolveIdempotentlyAndNeverChain) {
  auto app = fresh();
  Dataset ds;
  ds.time = {0, 1, 2};
  // This channel has its own time base, half a second off the recording's, to show below that the
  // alias channel takes over its source's times.
  ds.channels.push_back(
      test::make_channel("GPS_Speed", {36, 72, 108}, std::vector<double>{0.5, 1.5, 2.5}));
  ds.channels.push_back(test::make_channel("vitesse", {1, 1, 1}));
  ds.channels.push_back(test::make_channel("acc_x", {0, 0, 0}));
  // Assigned directly instead of installed, because install_loaded_dataset would resolve the
  // default aliases before the test's own list is set.
  app->dataset = std::move(ds);
  // Candidates are tried in order: for "speed", "missing" is not in the recording, GPS_Speed is
  // and is taken, and vitesse is not reached. Blanks around a target are trimmed, so the first two
  // entries name the same one.
  app->aliases = {
      {"  speed ", {{"missing", 1, 0}, {"GPS_Speed", 1 / 3.6, 0}, {"vitesse", 1, 0}}},
      {"speed", {{"vitesse", 1, 0}}},  // same target: the first one wins
      {"   ", {{"vitesse", 1, 0}}},    // blank target: nothing
      {"acc_x", {{"vitesse", 1, 0}}},  // the recording's own channel wins
      {"kmh", {{"speed", 1, 0}}},      // no chaining onto an alias channel
  };
  resolve_channel_aliases(*app);
  auto names = [&] {
    std::vector<std::string> n;
    for (const Channel& c : app->dataset->channels) n.push_back(c.name);
    return n;
  };
  const auto first = names();
  EXPECT_EQ(first, (std::vector<std::string>{"GPS_Speed", "vitesse", "acc_x", "speed"}));
  const Channel& speed = app->dataset->channels[3];
  // The last sample: 108 / 3.6 = 30. Had vitesse been chosen, it would read 1.
  EXPECT_NEAR(speed.values[2], 30.0, 1e-12);
  EXPECT_EQ(speed.time, app->dataset->channels[0].time);
  EXPECT_FALSE(speed.is_virtual);
  // The second pass starts with "speed" already present. It must neither add it twice nor accept
  // it as the source of "kmh". The reference `speed` is not used past this point, as a change to
  // the channel list could leave it dangling.
  resolve_channel_aliases(*app);
  EXPECT_EQ(names(), first);
}

TEST(ChannelFilter, SearchAndSort) {
  // Results are positions in this list, not names. "run2:gps_lng" is there to show that the search
  // matches anywhere in a name, and the last name that letters beyond ASCII are handled.
  const std::vector<std::string> names = {"gps_lat", "GPS_Speed", "run2:gps_lng", "rpm",
                                          "acc",     "Acc",       "accel",        "ÉCHAPPEMENT"};
  struct Case {
    const char* search;
    bool az;
    std::vector<std::size_t> want;
  };
  // Blanks around the search are ignored. With sorting on, case is ignored and equal names keep
  // their order, so acc (4) stays before Acc (5); "rpm" comes before "run2:gps_lng", and É sorts
  // after the ASCII letters.
  for (const Case& c : {
           Case{" GPS\t", false, {0, 1, 2}},
           Case{"", false, {0, 1, 2, 3, 4, 5, 6, 7}},
           Case{"acc", true, {4, 5, 6}},  // acc and Acc keep their order, then accel
           Case{"échap", false, {7}},     // full Unicode lower case
           Case{"", true, {4, 5, 6, 0, 1, 3, 2, 7}},
       })
    EXPECT_EQ(filter_channel_indices(names, c.search, c.az), c.want) << c.search;
}

// A recording 0…80 s at 1 Hz cut at 10, 30, 55 and 70 s.
Dataset lap_recording() {
  // 81 samples whose value equals their time, so an expected value can be read off the clock. The
  // cuts are not part of it: tests put them in lap_config.manual and call recompute_laps. No file
  // is read; source merely supplies the name used in labels and in the proposed save name.
  Dataset ds;
  ds.source = "/data/run12.csv";
  Channel v = test::make_channel("v", {});
  for (int i = 0; i <= 80; ++i) {
    ds.time.push_back(i);
    v.values.push_back(i);
  }
  ds.channels.push_back(std::move(v));
  return ds;
}

TEST_F(AppTest, LapSelectionJoinsSelectedLapsAndRepairsIndices) {
  auto app = fresh();
  install_loaded_dataset(*app, lap_recording());
  app->lap_config.manual = {10, 30, 55, 70};
  recompute_laps(*app);
  ASSERT_EQ(app->laps.size(), 5u);  // 0-10, 10-30, 30-55, 55-70, 70-80
  app->windows.push_back(time_window(*app->dataset, 0, {"v"}));
  app->lap_markers[1] = 3;
  // Far beyond the end, to show that the selection brings the cursor back into the joined time,
  // which runs from 0 to 35.
  app->cursor = 500;
  // Indices into laps, out of order on purpose: 3 is 55-70 (15 s) and 1 is 10-30 (20 s), 35 s
  // together.
  app->selected_laps = {3, 1};
  refresh_lap_selection(*app);
  ASSERT_TRUE(app->lap_selection);
  EXPECT_DOUBLE_EQ(app->lap_selection_length, 35.0);
  EXPECT_DOUBLE_EQ(app->cursor, 35.0);
  ASSERT_EQ(app->lap_time_map->size(), 2u);
  EXPECT_DOUBLE_EQ((*app->lap_time_map)[0].start, 10.0);  // lap 2 first: sorted by start

  // A cut asked for from a window lands on the recording's time.
  app->windows[0].cut_request = 25.0;  // 5 s into the second joined piece: 55 + 5
  serve_window_requests(*app);
  EXPECT_FALSE(app->windows[0].cut_request);
  // The first piece covers 0-20 of the joined time, so 25 falls 5 s into the piece that starts at
  // 55. The new cut, 60, is put in its sorted place.
  EXPECT_EQ(app->lap_config.manual, (std::vector<double>{10, 30, 55, 60, 70}));
  for (double t : {-3.0, 400.0}) {
    // Set by hand, so the check does not depend on what the cut above did to the laps. An entry
    // holds the start and end in the recording and the start in joined time. Times outside are
    // held at the ends: -3 gives 10 and 400 gives 70.
    app->lap_time_map = std::vector<KeptInterval>{{10, 30, 0}, {55, 70, 20}};
    EXPECT_DOUBLE_EQ(map_selection_time(*app, t), t <= 0 ? 10.0 : 70.0);
  }

  // Fewer laps: out-of-range selections, markers and compare entries go.
  app->lap_config.manual = {30};
  // The first entry names lap index 4, which goes when the cut at 30 leaves two laps. The second
  // names no lap and stays; the reference 1 then points past the single entry left and is cleared.
  app->compare_selections = {{std::nullopt, 4, 0.0, {}}, {std::nullopt, std::nullopt, 0.0, {}}};
  app->compare_reference = 1;
  app->selected_laps = {1, 3};
  recompute_laps(*app);
  EXPECT_EQ(app->laps.size(), 2u);
  EXPECT_EQ(app->selected_laps, std::vector<std::size_t>{1});
  // The list is shortened with the laps: the marker 3 set on index 1 stays where it was, and index
  // 0, never marked, reads 255.
  EXPECT_EQ(app->lap_markers, (std::vector<std::uint8_t>{255, 3}));
  EXPECT_EQ(app->compare_selections.size(), 1u);
  EXPECT_FALSE(app->compare_reference);
}

TEST_F(AppTest, ZoomAllAndCompareTraces) {
  auto app = fresh();
  install_loaded_dataset(*app, lap_recording());
  app->windows.push_back(time_window(*app->dataset, 0, {"v"}));
  app->windows.push_back(time_window(*app->dataset, 1, {"v"}));
  app->windows[1].kind = WindowKind::Histogram;
  // Fifty entries, {0,1} to {49,50}, fill the history. The zoom below adds one, so the oldest is
  // dropped and {1,2} becomes the front with the size still 50. A new zoom also empties the redo
  // list.
  for (int i = 0; i < 50; ++i) app->windows[0].zoom_history.push_back({i, i + 1.0});
  app->windows[0].zoom_redo.push_back({0, 1});

  zoom_time_windows_to(*app, 4.0, 4.0);  // empty range: only the cursor moves
  EXPECT_DOUBLE_EQ(app->cursor, 4.0);
  EXPECT_FALSE(app->windows[0].pending_x_view);

  app->windows[0].zoom_all_request = XRange{1, 2};
  app->windows[1].zoom_all_request = XRange{5, 9};  // the later window wins
  serve_window_requests(*app);
  // The request came from the histogram window, yet the view goes to the time window; the
  // histogram, having no time axis to zoom, is left without one.
  EXPECT_EQ(app->windows[0].pending_x_view, (XRange{5, 9}));
  ASSERT_EQ(app->windows[0].zoom_history.size(), 50u);
  EXPECT_EQ(app->windows[0].zoom_history.front(), (XRange{1, 2}));
  EXPECT_TRUE(app->windows[0].zoom_redo.empty());
  EXPECT_FALSE(app->windows[1].pending_x_view);
  EXPECT_DOUBLE_EQ(app->cursor, 5.0);

  const std::vector<Lap> laps = {{1, 0, 10}, {2, 10, 20}, {3, 20, 30}, {4, 30, 40}};
  CompareFile other{lap_recording(), "other.csv", {{1, 0, 50}}};
  // Fields: compared file (none means the open recording), lap index (none means the whole file),
  // time offset, colour. Index 3 is thus the lap numbered 4, from 30 to 40 s.
  const std::vector<CompareSelection> sel = {{std::nullopt, 3, 1.5, {1, 2, 3, 255}},
                                             {0, 1, 0, {}},
                                             {0, std::nullopt, 0, {}},
                                             {5, 0, 0, {}}};
  EXPECT_TRUE(build_plot_context(false, sel, 0, laps, {&other, 1}, &*app->dataset).empty());
  // The reference 2 is a position in `sel`, not in the result. Entries 1 and 3 are skipped, so the
  // third selection comes out as traces[1], and that is the one marked as reference.
  const auto traces = build_plot_context(true, sel, 2, laps, {&other, 1}, &*app->dataset);
  ASSERT_EQ(traces.size(), 2u);  // lap 2 of a one-lap file and a missing file are skipped
  EXPECT_EQ(traces[0].label, "run12.csv · Lap 4");
  EXPECT_DOUBLE_EQ(traces[0].start, 30.0);
  EXPECT_DOUBLE_EQ(traces[0].offset, 1.5);
  EXPECT_FALSE(traces[0].is_reference);
  EXPECT_EQ(traces[1].label, "other.csv");
  // The whole file runs to its last sample, 80 s; the end of its only lap, 50 s, plays no part.
  EXPECT_DOUBLE_EQ(traces[1].end, 80.0);
  EXPECT_TRUE(traces[1].is_reference);
}

TEST_F(AppTest, CalibrationEditsRefreshTheCurvesOfTheChannel) {
  auto app = fresh();
  install_loaded_dataset(*app, lap_recording());
  app->windows.push_back(time_window(*app->dataset, 0, {"v"}));
  app->windows[0].cal_edit_request = CalEditRequest{0, ChannelCal{10.0, 0.0, "x"}};
  app->tabs.push_back(Tab{});
  app->tabs[1].windows.push_back(time_window(*app->dataset, 1, {"v"}));
  apply_calibration_edits(*app);
  // The largest value of v is 80, times 10 gives 800. The curve in the tab not shown has to follow
  // as well, since its displayed values come from the same channel.
  EXPECT_DOUBLE_EQ(app->windows[0].curves[0].value_max, 800.0);
  EXPECT_DOUBLE_EQ(app->tabs[1].windows[0].curves[0].value_max, 800.0);
  // Channel 99 does not exist. An empty calibration would remove the existing one, so finding it
  // still on channel 0 afterwards proves that the request touched nothing.
  app->windows[0].cal_edit_request = CalEditRequest{99, std::nullopt};  // dropped
  apply_calibration_edits(*app);
  EXPECT_TRUE(app->dataset->channels[0].cal);
}

TEST_F(AppTest, ElevationResultBecomesTheAltitudeChannel) {
  auto app = fresh();
  install_loaded_dataset(*app, lap_recording());
  auto job = Job<ElevationResult>::make();
  app->elevation_job = std::move(job.job);
  poll_elevation(*app, nullptr);
  EXPECT_TRUE(app->elevation_job);  // nothing yet
  // One value for each of the 81 samples. The sender is moved from because it delivers a single
  // result; the next lookup gets a new job.
  std::move(job.sender).send(ElevationResult{std::vector<double>(81, 12.0), "", std::nullopt});
  poll_elevation(*app, nullptr);
  EXPECT_FALSE(app->elevation_job);
  EXPECT_EQ(app->dataset->channels.back().name, "altitude");
  ASSERT_TRUE(app->elevation_values);

  auto job2 = Job<ElevationResult>::make();
  app->elevation_job = std::move(job2.job);
  // No values but an error text: the poll turns it into a status message with the French prefix.
  std::move(job2.sender).send(ElevationResult{std::nullopt, "timeout", std::nullopt});
  poll_elevation(*app, nullptr);
  EXPECT_EQ(app->status, "Altitude : timeout");
}

TEST_F(AppTest, BrxSaveOfErasedLapsKeepsTheRemainingOnes) {
  EXPECT_EQ(default_brx_name("/data/run12.csv"), "run12.brx");
  EXPECT_EQ(default_brx_name(""), "capture.brx");
  // By the rules of std::filesystem a name whose only dot comes first has no extension, so nothing
  // is cut off before .brx is added.
  EXPECT_EQ(default_brx_name("/data/.hidden"), ".hidden.brx");

  auto app = fresh();
  install_loaded_dataset(*app, lap_recording());
  app->lap_config.manual = {10, 30, 55, 70};
  recompute_laps(*app);
  EXPECT_FALSE(erased_laps_payload(*app));  // nothing erased: the recording as it is
  // Laps 1, 2, 3 = [10, 30], [30, 55], [55, 70]; lap 2 erased.
  app->laps = {{1, 10, 30}, {3, 55, 70}};
  app->laps_erased = true;
  auto cut = erased_laps_payload(*app);
  ASSERT_TRUE(cut);
  EXPECT_NEAR(cut->dataset.time.back() - cut->dataset.time.front(), 35.0, 1.0);
  // The kept laps are joined without the gap, the first lasting 30 - 10 = 20 s, so the border
  // between them lies at 20 in the new time.
  EXPECT_EQ(cut->laps.manual, std::vector<double>{20.0});
  // Neither the default minimum of 5 s nor a trigger is carried over, so the cut at 20 alone
  // divides the saved recording and reopening it gives the same two laps.
  EXPECT_EQ(cut->laps.min_lap_s, 0.0);
  EXPECT_FALSE(cut->laps.trigger);
  const auto reopened = compute_laps(cut->dataset, cut->laps, "gps_lat", "gps_lng");
  EXPECT_EQ(reopened.size(), 2u);

  auto scripted = std::make_unique<ScriptedFileDialogs>();
  ScriptedFileDialogs* dialogs = scripted.get();
  set_file_dialogs(std::move(scripted));
  dialogs->answers.push_back(std::nullopt);
  app->status = "kept";
  save_brx_dialog(*app);
  ASSERT_EQ(dialogs->save_requests.size(), 1u);
  EXPECT_EQ(dialogs->save_requests[0].file_name, "run12.brx");
  EXPECT_EQ(app->status, "kept");  // cancelled

  // Saved, then reopened under an upper-case extension: two laps, the file's own settings.
  const fs::path saved = dir_ / "RUN.BRX";
  dialogs->answers.push_back(saved);
  save_brx_dialog(*app);
  EXPECT_FALSE(app->status) << *app->status;
  // Saving works on a copy with the erased laps taken out; the flag and all 81 samples stay in the
  // App until the saved file is opened.
  EXPECT_TRUE(app->laps_erased);  // the recording in memory is untouched
  EXPECT_EQ(app->dataset->time.size(), 81u);
  open_path(*app, saved);
  ASSERT_TRUE(app->dataset) << app->status.value_or("");
  EXPECT_FALSE(app->status);
  EXPECT_EQ(app->laps.size(), 2u);
  EXPECT_EQ(app->lap_config.manual, std::vector<double>{20.0});
  EXPECT_EQ(app->lap_config.min_lap_s, 0.0);

  // A file that cannot be written: the writer's message, the recording unchanged.
  dialogs->answers.push_back(dir_ / "no" / "such" / "x.brx");
  save_brx_dialog(*app);
  EXPECT_TRUE(app->status);
  EXPECT_TRUE(app->dataset);
  set_file_dialogs(nullptr);

  app->laps.clear();  // every lap erased: the whole recording with lap_config
  app->laps_erased = true;
  EXPECT_FALSE(erased_laps_payload(*app));
}

// A BRX file's own formula channel shown by the saved layout, which does not define it: the
// windows are built once every channel they may show exists.
TEST_F(AppTest, ABrxFileKeepsTheWindowsOnItsOwnFormulaChannels) {
  auto app = new_app(csv("a.csv", {"speed"}), CreationContext{});
  ASSERT_TRUE(app->dataset);
  app->vchan_editor.name = "g";
  app->vchan_editor.formula = "speed * 2";
  ASSERT_TRUE(submit_virtual_channel(app->vchan_editor, *app->dataset).changed);
  app->windows.push_back(time_window(*app->dataset, 1, {"g"}));
  const fs::path path = dir_ / "g.brx";
  ASSERT_TRUE(write_brx(path, *app->dataset, LapConfig{}, {}));
  // Taken while "g" still exists, so the window on it is recorded; the formula list is emptied
  // afterwards. Stored at the autosave path, this is the layout that open_path applies to the BRX
  // file in the second App.
  LayoutConfig layout = build_layout_config(*app);
  layout.virtual_channels.clear();
  ASSERT_TRUE(layout_to_json_pretty(layout, layout_file()));

  auto again = fresh();
  open_path(*again, path);
  ASSERT_TRUE(again->dataset) << again->status.value_or("");
  ASSERT_EQ(again->windows.size(), 1u);
  ASSERT_EQ(again->windows[0].curves.size(), 1u);
  const Channel& g = again->dataset->channels[again->windows[0].curves[0].channel_index];
  EXPECT_EQ(g.name, "g");
  EXPECT_EQ(g.formula, "speed * 2");
  // speed is the first column, 1 + t, and peaks at 11 after 10 s; the formula doubles it to 22.
  EXPECT_NEAR(again->windows[0].curves[0].value_max, 2 * (1 + 10.0), 1e-6);
}

// Layout ▸ Load: its formulas take the place of the current ones in one channel change (the
// generation renewed, the windows bound again); a recorded channel that carried a formula gets
// its own values back, and a formula whose name is taken is refused with a word.
TEST_F(AppTest, LayoutLoadSwapsTheFormulasInOneChannelChange) {
  UI_LANG = 1;
  auto app = new_app(csv("a.csv", {"speed", "rpm"}), CreationContext{});
  ASSERT_TRUE(app->dataset);
  Dataset& ds = *app->dataset;
  // The recorded values are copied before the formula goes on, as the computation below replaces
  // them in the channel: at row 3, 2.3 becomes 3.3.
  const std::vector<double> rpm = ds.channels[channel_named(ds, "rpm")].values;
  ds.channels[channel_named(ds, "rpm")].formula = "rpm + 1";  // as a BRX file may carry
  ds.channels.push_back(make_virtual_channel("f", "speed * 2", ""));
  compute_virtual_channels(ds);
  ASSERT_EQ(ds.channels[channel_named(ds, "rpm")].values[3], rpm[3] + 1);
  ChannelChange lookup;
  lookup.added.push_back(derived_channel("altitude", std::vector<double>(101, 3.0), {}, ""));
  apply_channel_change(*app, std::move(lookup));
  // Read after the altitude channel was added, since that change may renew the number too; the
  // check below is then about the layout alone.
  const std::uint64_t generation = app->dataset->generation;

  LayoutConfig layout;
  // "f" is already a formula channel and gets the new text. "altitude" is held by a derived
  // channel, so its formula is refused and the status names it.
  layout.virtual_channels = {{"f", "speed * 3"}, {"altitude", "5"}};
  WindowConfig w;
  w.title = "t";
  for (const char* name : {"f", "rpm", "altitude"}) {
    CurveConfig c;
    c.channel = name;
    w.curves.push_back(c);
  }
  layout.windows = {w};
  apply_layout_config(*app, layout);

  const Dataset& now = *app->dataset;
  EXPECT_NE(now.generation, generation);
  const Channel& f = now.channels[channel_named(now, "f")];
  EXPECT_EQ(f.formula, "speed * 3");
  EXPECT_NEAR(f.values[3], 3 * now.channels[channel_named(now, "speed")].values[3], 1e-9);
  const Channel& own = now.channels[channel_named(now, "rpm")];
  // The layout gives no formula for rpm, so the one it carried is dropped and the recorded values
  // must return exactly, not as the computed ones.
  EXPECT_FALSE(own.formula);
  EXPECT_EQ(own.values, rpm);
  int altitudes = 0;
  for (const Channel& c : now.channels) altitudes += c.name == "altitude";
  EXPECT_EQ(altitudes, 1);
  EXPECT_TRUE(now.channels[channel_named(now, "altitude")].is_virtual);
  ASSERT_TRUE(app->status);
  EXPECT_NE(app->status->find("altitude"), std::string::npos) << *app->status;
  ASSERT_EQ(app->windows.size(), 1u);
  EXPECT_EQ(app->windows[0].curves.size(), 3u);
}

// A derived channel arriving under the name of a formula channel takes its place: one channel
// of the name, the derived values found by name, and a word in the status line.
TEST_F(AppTest, ADerivedChannelTakesThePlaceOfAFormulaChannelWithAWord) {
  struct Case {
    const char* name;
    std::function<void(App&)> arrive;
  };
  // The two ways in: a finished elevation lookup collected by the poll, and a channel change
  // applied directly. Both bring 3.0 everywhere, which cannot be confused with the formula's 5.
  const std::vector<Case> cases = {
      {"altitude",
       [](App& app) {
         auto job = Job<ElevationResult>::make();
         app.elevation_job = std::move(job.job);
         std::move(job.sender)
             .send(ElevationResult{std::vector<double>(101, 3.0), "", std::nullopt});
         poll_elevation(app, nullptr);
       }},
      {"gps_rtk_lat",
       [](App& app) {
         ChannelChange change;
         change.added.push_back(
             derived_channel("gps_rtk_lat", std::vector<double>(101, 3.0), std::nullopt, "deg"));
         apply_channel_change(app, std::move(change));
       }},
  };
  for (const Case& k : cases)
    for (unsigned char lang : {0, 1}) {
      SCOPED_TRACE(std::string(k.name) + (lang ? " en" : " fr"));
      auto app = new_app(csv("a.csv", {"speed"}), CreationContext{});
      ASSERT_TRUE(app->dataset);
      // Set after new_app, which puts the saved or default language into UI_LANG and would undo an
      // earlier choice.
      UI_LANG = lang;
      app->vchan_editor.name = k.name;
      app->vchan_editor.formula = "5";
      VirtualChannelChange add = virtual_channel_submission(app->vchan_editor, *app->dataset);
      apply_channel_change(*app, std::move(add.channels));
      app->windows.push_back(time_window(*app->dataset, 1, {k.name}));
      // Adding the formula channel may have left a message; the word looked for below has to come
      // from the arrival.
      app->status.reset();

      k.arrive(*app);
      int named = 0;
      for (const Channel& c : app->dataset->channels) named += c.name == k.name;
      EXPECT_EQ(named, 1);
      const Channel* c = find_exact_channel(*app->dataset, k.name);
      ASSERT_TRUE(c);
      EXPECT_TRUE(c->is_virtual);
      EXPECT_EQ(c->values.at(4), 3.0);
      ASSERT_TRUE(app->status);
      EXPECT_NE(app->status->find(lang ? "formula" : "formule"), std::string::npos) << *app->status;
      ASSERT_EQ(app->windows[0].curves.size(), 1u);
      // The window was built on the formula channel. Its curve must survive the exchange and show
      // the derived 3.0, not values kept from the 5.
      EXPECT_EQ(app->windows[0].curves[0].value_max, 3.0);
    }
  UI_LANG = 0;
}

// A layout of two tabs written again before any frame placed its windows (the tab not shown,
// tiles mode): the autosaved file keeps every window's place.
TEST_F(AppTest, TheLayoutSnapshotKeepsThePlacesOfWindowsNotPlacedYet) {
  auto app = new_app(csv("a.csv", {"speed"}), CreationContext{});
  ASSERT_TRUE(app->dataset);
  const RectFrac places[2] = {{0.1f, 0.1f, 0.4f, 0.4f}, {0.5f, 0.5f, 0.3f, 0.3f}};
  LayoutConfig layout;
  for (const RectFrac& place : places) {
    TabConfig tab;
    tab.name = "t";
    WindowConfig w;
    w.title = "w";
    CurveConfig c;
    c.channel = "speed";
    w.curves.push_back(c);
    w.rect = place;
    tab.windows.push_back(w);
    tab.map_open = true;
    tab.map_rect = RectFrac{0.6f, 0.0f, 0.4f, 0.4f};
    layout.tabs.push_back(tab);
  }
  for (LayoutMode mode : {LayoutMode::Floating, LayoutMode::Tiles}) {
    SCOPED_TRACE(static_cast<int>(mode));
    layout.mode = mode;
    apply_layout_config(*app, layout);
    // Without this the second mode could be skipped by autosave if its text matched the previous
    // one, and the check would read the older file.
    app->last_layout_text.clear();
    autosave_layout(*app);  // as on quitting
    const std::optional<LayoutConfig> saved = load_layout(layout_file());
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->tabs.size(), 2u);
    for (std::size_t t = 0; t < 2; ++t) {
      ASSERT_EQ(saved->tabs[t].windows.size(), 1u);
      // Compared exactly: no frame has run, so the place must come through from the layout record
      // and not from a position measured on screen.
      EXPECT_EQ(saved->tabs[t].windows[0].rect, places[t]) << t;
      EXPECT_TRUE(saved->tabs[t].map_rect) << t;
    }
  }
}

// A calibration of gps_lat in a recording without formulas: the tracks of the 3D view and of
// the render window, keyed by the generation, are made again.
TEST_F(AppTest, ACalibrationRenewsTheTrackKeyWithoutFormulas) {
  auto app = new_app(csv("a.csv", {"gps_lat", "gps_lng"}), CreationContext{});
  ASSERT_TRUE(app->dataset);
  app->windows.push_back(time_window(*app->dataset, 1, {"gps_lat"}));
  // Taken before the edit. The recording has no formula to recompute, so the calibration itself
  // has to renew the key, or views that hold on to their tracks would keep the old positions.
  const std::uint64_t key = track_source_key(*app->source());
  app->windows[0].cal_edit_request =
      CalEditRequest{channel_named(*app->dataset, "gps_lat"), ChannelCal{1.0, 0.001, ""}};
  apply_calibration_edits(*app);
  EXPECT_NE(track_source_key(*app->source()), key);
}

// Every channel's values, bit for bit (NaN as its bits).
std::vector<std::pair<std::string, std::vector<std::uint64_t>>> value_bits(const Dataset& ds) {
  // NaN is not equal to itself, so comparing the doubles would fail on equal channels with gaps.
  // The bits compare equal there, and they also tell 0.0 from -0.0.
  std::vector<std::pair<std::string, std::vector<std::uint64_t>>> out;
  for (const Channel& c : ds.channels) {
    std::vector<std::uint64_t> bits;
    for (double v : c.values) bits.push_back(std::bit_cast<std::uint64_t>(v));
    out.emplace_back(c.name, std::move(bits));
  }
  return out;
}

// Saved with File ▸ Save BRX file… and opened again, five times over (the layout autosaved
// between): every channel keeps its values bit for bit, and a formula reading its own channel
// reads what it read in the session that made it.
TEST_F(AppTest, ABrxSavedAndOpenedAgainKeepsEveryValue) {
  auto app = new_app(csv("a.csv", {"gps_speed_kmh", "rpm"}), CreationContext{});
  ASSERT_TRUE(app->dataset);
  // Goes the way of the editor: fill it, build the change, apply it to the App, empty the editor.
  // `editing` names an existing channel whose formula is being replaced; without it the submission
  // is for a new channel.
  const auto formula = [&](const std::string& name, const std::string& text, bool editing) {
    app->vchan_editor.name = name;
    app->vchan_editor.formula = text;
    if (editing) app->vchan_editor.editing = name;
    VirtualChannelChange c = virtual_channel_submission(app->vchan_editor, *app->dataset);
    ASSERT_TRUE(c) << app->vchan_editor.message.value_or("");
    apply_channel_change(*app, std::move(c.channels));
    app->vchan_editor = VirtualChannelEditor{};
  };
  formula("g", "gps_speed_kmh * 2", false);
  Dataset& ds = *app->dataset;
  const std::vector<double> rpm = ds.channels[channel_named(ds, "rpm")].values;
  ds.channels[channel_named(ds, "rpm")].formula = "rpm + 1";  // a recorded channel's formula
  // An empty change adds nothing but still recomputes the formulas, which makes the one just put
  // on rpm take effect.
  apply_channel_change(*app, ChannelChange{});
  ASSERT_NEAR(ds.channels[channel_named(ds, "rpm")].values[7], rpm[7] + 1, 1e-9);

  auto scripted = std::make_unique<ScriptedFileDialogs>();
  ScriptedFileDialogs* dialogs = scripted.get();
  set_file_dialogs(std::move(scripted));
  // The values after the first reopening are the reference for the four cycles that follow, so a
  // drift of a single bit is caught.
  std::optional<std::vector<std::pair<std::string, std::vector<std::uint64_t>>>> first;
  for (int cycle = 1; cycle <= 5; ++cycle) {
    SCOPED_TRACE(cycle);
    const fs::path path = dir_ / ("cycle" + std::to_string(cycle) + ".brx");
    dialogs->answers.push_back(path);
    save_brx_dialog(*app);
    ASSERT_FALSE(app->status) << *app->status;
    autosave_layout(*app);  // as on quitting
    open_path(*app, path);
    ASSERT_TRUE(app->dataset) << app->status.value_or("");
    const Dataset& back = *app->dataset;
    // rpm is 2.7 at row 7 and must read 3.7 after every cycle. If a save stored the computed
    // values as recorded ones, the formula would add 1 again each time and the fifth would read
    // 7.7.
    EXPECT_NEAR(back.channels[channel_named(back, "rpm")].values[7], rpm[7] + 1, 1e-9);
    EXPECT_NEAR(back.channels[channel_named(back, "g")].values[7],
                2 * back.channels[channel_named(back, "gps_speed_kmh")].values[7], 1e-9);
    if (!first)
      first = value_bits(back);
    else
      EXPECT_EQ(value_bits(back), *first);
  }
  set_file_dialogs(nullptr);

  // "g" was made by its formula: reading itself, it reads nothing, as in the session.
  formula("g", "g + 1", true);
  const Channel& g = app->dataset->channels[channel_named(*app->dataset, "g")];
  // all_of is true on an empty range, so without this check a channel that lost its values would
  // pass as all NaN.
  ASSERT_FALSE(g.values.empty());
  EXPECT_TRUE(
      std::all_of(g.values.begin(), g.values.end(), [](double v) { return std::isnan(v); }));
}

// A saved window whose channels are all gone is dropped or kept as its kind's row says.
TEST_F(AppTest, ALayoutDropsTheWindowsThatNeedCurvesWhenTheirChannelsAreGone) {
  auto app = new_app(csv("a.csv", {"speed"}), CreationContext{});
  ASSERT_TRUE(app->dataset);
  LayoutConfig layout;
  // One window for each row of the table, its single curve on a channel the recording lacks, so a
  // kind added later is covered without changing the test.
  for (const InstrumentKind& k : instrument_kinds()) {
    WindowConfig w;
    w.kind = k.kind;
    w.title = "t";
    CurveConfig gone;
    gone.channel = "gone";
    w.curves.push_back(gone);
    layout.windows.push_back(w);
  }
  apply_layout_config(*app, layout);
  std::set<WindowKind> kept;
  for (const PlotWindow& w : app->windows) kept.insert(w.kind);
  for (const InstrumentKind& k : instrument_kinds()) {
    SCOPED_TRACE(static_cast<int>(k.kind));
    EXPECT_EQ(kept.count(k.kind), k.needs_curves ? 0u : 1u);
  }
  // These names are fixed on purpose: the loop above takes its expectation from the same table as
  // the application, so a wrong needs_curves in a row would agree with itself there.
  for (WindowKind k : {WindowKind::Time, WindowKind::Xy, WindowKind::Table}) EXPECT_EQ(kept.count(k), 0u);
  for (WindowKind k : {WindowKind::Histogram, WindowKind::Gauge}) EXPECT_EQ(kept.count(k), 1u);
}

}  // namespace
}  // namespace tv

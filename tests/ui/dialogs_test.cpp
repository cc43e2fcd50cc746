// The laps, channel-aliases and glossary dialogs, driven in headless frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/aliases.h"
#include "app/app.h"
#include "app/laps.h"
#include "base/file.h"
#include "platform/file_dialog.h"
#include "support/gui_harness.h"
#include "ui/aliases_dialog.h"
#include "ui/channel_panel_support.h"
#include "ui/glossary_dialog.h"
#include "ui/laps_dialog.h"

namespace tv {
namespace {

using namespace test;

// 0 … 100 s at 1 Hz, with a speed channel and a small GPS track.
Dataset recording() {
  // Time doubles as the index, 101 samples from 0 to 100 s. The speed is a saw tooth (0 to 9, then
  // 0 again), so its value at index 5 is 5, which the alias test relies on. Channel order matters
  // too: tests address the latitude and longitude as channels 1 and 2.
  Dataset ds;
  std::vector<double> speed, lat, lon;
  for (int i = 0; i <= 100; ++i) {
    ds.time.push_back(i);
    speed.push_back(i % 10);
    lat.push_back(45.0 + 0.001 * (i % 10));
    lon.push_back(7.0 + 0.001 * i);
  }
  ds.channels.push_back(make_channel("speed", speed));
  ds.channels.push_back(make_channel("Lat", lat));
  ds.channels.push_back(make_channel("Lon", lon));
  return ds;
}

// Holds an App and redraws the laps dialog in it on each frame, keeping the frame's text in log
// and the dialog's answer in last. The frame callback captures this, so a host must stay where it
// was built.
struct LapsHost {
  GuiHarness h;
  English en;
  App app;
  std::string log;
  LapsDialogResult last;
  // The default cuts split the 100 s recording into four laps: 0 to 20, 20 to 50, 50 to 70 and 70
  // to 100. The minimum of 1 s is shorter than each of them, so it drops none.
  explicit LapsHost(std::vector<double> cuts = {20.0, 50.0, 70.0}) {
    app.dataset = recording();
    app.lap_config.manual = std::move(cuts);
    app.lap_config.min_lap_s = 1.0;
    recompute_laps(app);
    h.set_frame([this] {
      log = logged_text([this] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(430, 700));
        ImGui::Begin("Laps");
        last = laps_dialog(app);
        ImGui::End();
      });
      // The recompute waits until the window is finished and the dialog has reported a change, so
      // the laps are not rebuilt while their rows are being drawn.
      if (last.laps_changed) recompute_laps(app);
    });
    h.run(2);
  }
  ImGuiID window() { return window_named_like("Laps")->ID; }
  // An id starting with ### leaves the visible label out of the hash, so a button such as the cut
  // at the cursor is found whatever time its text shows.
  ImVec2 button(const std::string& id) { return centre(h, str_id(window(), id)); }
  // The id is built in the order the list nests it: the list window, the zero-based lap index,
  // then the glyph with its suffix. Index 1 is therefore the row titled Lap 2. Without a list
  // window the point lies far off screen, so a click hits nothing.
  ImVec2 row_button(int lap, const char* glyph, const char* id) {
    ImGuiWindow* list = window_named_like("lap_list");
    if (!list) return ImVec2(-10000, -10000);
    return centre(h, str_id(int_id(list->ID, lap), ui_text(glyph) + id));
  }
};

TEST(LapsDialog, RowsAndButtonTexts) {
  LapsHost k;
  for (const char* text :
       {"Manual cuts", "➕  Cut at cursor (t = 0.000 s)", "Clear all", "20.00 s ×", "70.00 s ×",
        "Trigger: cut when a channel crosses a threshold", "GPS gate",
        "✏  Draw the gate on the map", "Minimum lap time", "Laps : 4",
        "Lap 1     0.000→  20.000 (20.000s)", "Lap 4    70.000→ 100.000 (30.000s)"})
    EXPECT_TRUE(shows(k.log, text)) << text;
  EXPECT_FALSE(shows(k.log, "(edited)"));

  // Only the dataset goes; the computed laps and the configuration stay in the App. The hint must
  // replace the whole dialog regardless of them.
  k.app.dataset.reset();
  k.h.run();
  EXPECT_TRUE(shows(k.log, "Open a file first."));
  EXPECT_FALSE(shows(k.log, "Manual cuts"));
}

TEST(LapsDialog, EraseRenumbersAndResetBringsTheLapsBack) {
  LapsHost k;
  // The selection holds lap indices, while the markers hold one value per lap. Erasing index 1
  // drops it from the selection and shifts index 3 down to 2; in the markers the second value
  // disappears, leaving 0, 2, 3.
  k.app.selected_laps = {1, 3};
  k.app.lap_markers = {0, 1, 2, 3};
  k.h.click(k.row_button(1, "🗑", "##erase"));
  ASSERT_EQ(k.app.laps.size(), 3u);
  // The times of the remaining laps do not move, only their numbers: the former lap 3 is now lap 2
  // and still runs from 50 to 70 s. The erased 20 to 50 s stretch stays a hole.
  EXPECT_EQ(k.app.laps[1], (Lap{2, 50.0, 70.0}));
  EXPECT_EQ(k.app.laps[2], (Lap{3, 70.0, 100.0}));
  EXPECT_EQ(k.app.selected_laps, (std::vector<std::size_t>{2}));
  EXPECT_EQ(k.app.lap_markers, (std::vector<std::uint8_t>{0, 2, 3}));
  k.h.run();
  EXPECT_TRUE(shows(k.log, "(edited)"));
  EXPECT_TRUE(shows(k.log, "↺ Reset"));

  // Resetting rebuilds the laps from the cuts, which erasing left alone, so all four return and
  // the edited flag drops.
  k.h.click(k.button("###reset_laps"));
  EXPECT_EQ(k.app.laps.size(), 4u);
  EXPECT_FALSE(k.app.laps_erased);
}

TEST(LapsDialog, MergeJoinsWithTheNextAndTheLastLapHasNoMerge) {
  LapsHost k;
  // Index 3 is the last of four laps. The row draws no merge button, and the direct call that
  // follows checks that the function itself also refuses, without marking the laps as edited.
  EXPECT_FALSE(
      k.h.rect_of(str_id(int_id(window_named_like("lap_list")->ID, 3), ui_text("⤵") + "##merge")));
  merge_lap_with_next(k.app, 3);  // no following lap
  EXPECT_EQ(k.app.laps.size(), 4u);
  EXPECT_FALSE(k.app.laps_erased);

  k.h.click(k.row_button(0, "⤵", "##merge"));
  ASSERT_EQ(k.app.laps.size(), 3u);
  // The first lap takes the end of the second, so 0 to 20 and 20 to 50 become 0 to 50. It keeps
  // number 1 and the laps after it are renumbered from 2.
  EXPECT_EQ(k.app.laps[0], (Lap{1, 0.0, 50.0}));
  EXPECT_EQ(k.app.laps[1].number, 2u);
  EXPECT_TRUE(k.app.laps_erased);
}

TEST(LapsDialog, TriggerProposesTheFirstChannelAndAMissingChannelGivesNoLaps) {
  // An empty cut list with no trigger or gate yields no laps at all, instead of one lap over the
  // whole recording.
  LapsHost k(std::vector<double>{});
  EXPECT_TRUE(shows(k.log, "No cut: add a manual cut, a trigger, or a GPS gate."));
  k.h.click(k.button(ui_text("Trigger: cut when a channel crosses a threshold")));
  ASSERT_TRUE(k.app.lap_config.trigger);
  // The proposal takes the first channel of the dataset with a rising threshold of 1. The saw
  // tooth climbs through 1 once every ten seconds, so laps appear without further input.
  EXPECT_EQ(*k.app.lap_config.trigger, (TriggerConfig{"speed", 1.0, Edge::Rising}));
  EXPECT_FALSE(k.app.laps.empty());  // recomputed at once
  k.h.run();
  EXPECT_TRUE(shows(k.log, "channel : speed"));

  // A channel name absent from the dataset empties the lap list; laps from the earlier, working
  // trigger must not linger.
  k.app.lap_config.trigger->channel = "nope";
  recompute_laps(k.app);
  EXPECT_TRUE(k.app.laps.empty());
}

TEST(LapsDialog, GateButtonCreatesTheMapAndWaitsForTheClicks) {
  LapsHost k;
  // The coordinate channels get the standard names, so this recording has a GPS track, unlike the
  // second host below.
  k.app.dataset->channels[1].name = "gps_lat";
  k.app.dataset->channels[2].name = "gps_lng";
  // A starting value other than the default shows that the new map takes the current counter as
  // its id, 7, and moves the counter on to 8.
  k.app.next_window_id = 7;
  k.h.click(k.button("###draw_gate"));
  ASSERT_TRUE(k.app.map);
  EXPECT_EQ(k.app.map->id, 7u);
  EXPECT_EQ(k.app.next_window_id, 8u);
  EXPECT_TRUE(k.app.map->picking_gate);
  k.h.run();
  EXPECT_TRUE(shows(k.log, "✏  Drawing… (2 clicks on the map)"));

  // Without a GPS track the map is made all the same (it shows its hint and the ⚙ menu picks
  // the channels), and waits for the clicks.
  LapsHost none;
  none.h.click(none.button("###draw_gate"));
  ASSERT_TRUE(none.app.map);
  EXPECT_TRUE(none.app.map->track.empty());
  EXPECT_TRUE(none.app.map->picking_gate);
  EXPECT_EQ(none.app.next_window_id, 1u);
}

TEST(LapsDialog, ClickedLapZoomsInTheViewShown) {
  LapsHost k;
  // With no lap selection in force the view uses recording time, so the range is just the start
  // and end of the lap.
  EXPECT_EQ(lap_zoom_range(k.app, k.app.laps[2]), (std::pair{50.0, 70.0}));
  // Laps 2 and 4 joined: lap 4 starts 20 s into the view; lap 1 is not in it.
  k.app.selected_laps = {1, 3};
  // Setting the indices alone does not change the view; this call builds the joined selection that
  // lap_zoom_range then reads.
  refresh_lap_selection(k.app);
  ASSERT_TRUE(k.app.lap_selection);
  // Selected laps are laid end to end. Lap 2 lasts 30 s and fills 0 to 30, so lap 4, recorded from
  // 70 to 100, appears at 30 to 60.
  EXPECT_EQ(lap_zoom_range(k.app, k.app.laps[3]), (std::pair{30.0, 60.0}));
  EXPECT_EQ(lap_zoom_range(k.app, k.app.laps[1]), (std::pair{0.0, 30.0}));
  // A lap outside the selection has no place in the view, so the result is empty and there is
  // nothing to zoom to.
  EXPECT_FALSE(lap_zoom_range(k.app, k.app.laps[0]));
}

TEST(LapsDialog, CutAtCursorIsStoredOnTheRecordingTime) {
  LapsHost k({20.0, 50.0, 70.0});
  k.app.selected_laps = {1, 3};  // 20…50 then 70…100
  refresh_lap_selection(k.app);
  // The cursor is in view time. Lap 2 covers the first 30 s, so 40 falls 10 s into lap 4, which
  // starts at 70 on the recording: the stored cut is 80, not 40.
  k.app.cursor = 40.0;  // 10 s into lap 4
  k.h.run();
  k.h.click(k.button("###cut_at_cursor"));
  EXPECT_EQ(k.app.lap_config.manual, (std::vector<double>{20.0, 50.0, 70.0, 80.0}));
}

// ---- aliases ---------------------------------------------------------------------------------

struct AliasHost {
  GuiHarness h;
  English en;
  App app;
  std::string log;
  AliasHost() {
    app.dataset = recording();
    // Three cases in one list: a plain rename, a name with surrounding spaces that must be trimmed
    // before use, and an entry whose first candidate does not exist, so the second one, speed
    // times 3.6, is taken.
    app.aliases = {{"gps_lat", {{"Lat", 1.0, 0.0}}},
                   {" gps_lng ", {{"Lon", 1.0, 0.0}}},
                   {"speed_kmh", {{"nothere", 1.0, 0.0}, {"speed", 3.6, 0.0}}}};
    h.set_frame([this] {
      bool changed = false;
      log = logged_text([&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(560, 700));
        ImGui::Begin("Aliases");
        changed = aliases_dialog(app.dataset ? &*app.dataset : nullptr, app.aliases);
        ImGui::End();
      });
      // Resolving alters the channels of the dataset the dialog is reading, so it runs after the
      // window has ended, and only on a reported change.
      if (changed) resolve_channel_aliases(app);
    });
    h.run(2);
  }
  // Counts duplicates; a lookup by name alone would not reveal a second channel with the same
  // name.
  std::size_t count(const std::string& name) {
    std::size_t n = 0;
    for (const Channel& c : app.dataset->channels) n += c.name == name;
    return n;
  }
};

TEST(AliasesDialog, ResolutionCreatesTheStandardChannelsOnce) {
  AliasHost k;
  EXPECT_TRUE(shows(k.log, "— unresolved"));
  EXPECT_TRUE(shows(k.log, "(missing)"));
  EXPECT_TRUE(shows(k.log, "＋ equivalent channel"));
  resolve_channel_aliases(k.app);
  k.h.run();
  EXPECT_FALSE(shows(k.log, "— unresolved"));
  EXPECT_TRUE(shows(k.log, "✔ resolved"));
  // Three recorded channels plus one for each alias. The new ones are appended in alias order,
  // which is why gps_lat sits at index 3.
  ASSERT_EQ(k.app.dataset->channels.size(), 6u);
  EXPECT_EQ(k.app.dataset->channels[3].name, "gps_lat");
  EXPECT_EQ(k.app.dataset->channels[4].name, "gps_lng");
  EXPECT_DOUBLE_EQ(find_exact_channel(*k.app.dataset, "speed_kmh")->values[5], 18.0);

  // 3.6 → 1 → 3.6 replaces the copy each time.
  for (double slope : {1.0, 3.6}) {
    // Candidate 1 is the one in use. At index 5 the speed is 5, so the channel reads 5 and then
    // 18, and the count stays at one because resolving again replaces its earlier result.
    k.app.aliases[2].candidates[1].scale = slope;
    resolve_channel_aliases(k.app);
    EXPECT_EQ(k.count("speed_kmh"), 1u);
    EXPECT_DOUBLE_EQ(find_exact_channel(*k.app.dataset, "speed_kmh")->values[5], 5.0 * slope);
  }
}

TEST(AliasesDialog, RemovingAnEntryIsAChangeAndAddingOneIsNot) {
  AliasHost k;
  resolve_channel_aliases(k.app);
  // The delete button is scoped by the entry's index; 2 is speed_kmh. The dialog reports the
  // change, the frame callback resolves again, and the derived channel disappears with its entry.
  k.h.click(centre(k.h, str_id(int_id(window_named_like("Aliases")->ID, 2), "×")));
  EXPECT_EQ(k.app.aliases.size(), 2u);
  EXPECT_EQ(k.count("speed_kmh"), 0u);

  // Taken after the removal, as the baseline for adding: a new entry lengthens the alias list but
  // leaves the dataset as it is.
  const std::size_t channels = k.app.dataset->channels.size();
  k.h.run();  // the shortened list settles
  k.h.click(centre(k.h, str_id(window_named_like("Aliases")->ID, ui_text("＋ Add an entry"))));
  EXPECT_EQ(k.app.aliases.size(), 3u);
  EXPECT_EQ(k.app.dataset->channels.size(), channels);

  k.app.dataset.reset();
  k.h.run();
  EXPECT_TRUE(shows(k.log, "Open a file first."));
}

// ---- glossary ----------------------------------------------------------------------------------

struct GlossaryHost {
  GuiHarness h;
  English en;
  App app;
  std::string log;
  // A borrowed pointer for queueing answers and reading requests. The installed dialogs are owned
  // elsewhere, so it must not be used after the destructor replaces them.
  ScriptedFileDialogs* dialogs = nullptr;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "tv_glossary_dialog_test";
  GlossaryHost() {
    // The folder name is fixed, so files left by an interrupted run are deleted before the test
    // starts.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto d = std::make_unique<ScriptedFileDialogs>();
    // The raw pointer has to be taken before the move, which leaves d empty.
    dialogs = d.get();
    set_file_dialogs(std::move(d));
    app.dataset = recording();
    app.glossary = {{"b", "second"}, {"a", "first"}};
    h.set_frame([this] {
      log = logged_text([&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(560, 460));
        ImGui::Begin("Glossary");
        glossary_dialog(app.dataset ? &*app.dataset : nullptr, app.glossary, app.glossary_search,
                        app.status);
        ImGui::End();
      });
    });
    h.run(2);
  }
  ~GlossaryHost() {
    set_file_dialogs(nullptr);
    std::filesystem::remove_all(dir);
  }
  void press(const char* label) {
    h.click(centre(h, str_id(window_named_like("Glossary")->ID, ui_text(label))));
  }
};

TEST(GlossaryDialog, ListsChannelsAndGlossaryNamesFiltered) {
  GlossaryHost k;
  for (const char* name : {"Lat", "Lon", "a", "b", "speed", "Search…",
                           "The description shows as a tooltip when hovering a channel."})
    EXPECT_TRUE(shows(k.log, name)) << name;
  // The filter ignores surrounding spaces and letter case: this text still finds Lat, and speed no
  // longer matches.
  k.app.glossary_search = "  LA ";
  k.h.run();
  EXPECT_TRUE(shows(k.log, "Lat"));
  EXPECT_FALSE(shows(k.log, "speed"));

  k.app.glossary_search.clear();
  // The list joins channel names with glossary names, so without a dataset the glossary entries
  // remain and the channels vanish.
  k.app.dataset.reset();
  k.h.run();
  EXPECT_TRUE(shows(k.log, "first"));
  EXPECT_FALSE(shows(k.log, "speed"));
}

TEST(GlossaryDialog, ExportWritesTheEntriesInByteOrder) {
  GlossaryHost k;
  const auto path = k.dir / "out.json";
  // Each file dialog consumes one queued answer, so it must be in place before the button is
  // pressed. An empty queue acts as a cancelled dialog.
  k.dialogs->answers.push_back(path);
  k.press("Export JSON…");
  ASSERT_EQ(k.dialogs->save_requests.size(), 1u);
  EXPECT_EQ(k.dialogs->save_requests[0].file_name, "glossaire.json");
  EXPECT_EQ(k.dialogs->save_requests[0].filters[0].extensions, (std::vector<std::string>{"json"}));
  auto text = read_text_file(path);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "[\n  {\n    \"channel\": \"a\",\n    \"description\": \"first\"\n  },\n  {\n"
            "    \"channel\": \"b\",\n    \"description\": \"second\"\n  }\n]");
  EXPECT_FALSE(k.app.status);

  // The parent folder does not exist, so the write fails and the reason has to reach the status;
  // the successful export above left it empty.
  k.dialogs->answers.push_back(k.dir / "no_such_folder" / "out.json");
  k.press("Export JSON…");
  ASSERT_TRUE(k.app.status);
  EXPECT_NE(k.app.status->find("Glossary export failed"), std::string::npos);
}

TEST(GlossaryDialog, ImportIsAllOrNothing) {
  GlossaryHost k;
  // Three ways to fail: a valid JSON object where an array is expected, a file one byte over the
  // size limit, and a path with no file. None of them may alter the glossary.
  const auto good = k.dir / "good.json", bad = k.dir / "bad.json", big = k.dir / "big.json";
  ASSERT_TRUE(write_file_atomic(
      good, R"([{"channel":"b","description":"new"},{"channel":"rpm","description":""}])"));
  ASSERT_TRUE(write_file_atomic(bad, R"({"channel":"b","description":"object"})"));
  ASSERT_TRUE(write_file_atomic(big, std::string(kMaxGlossaryFileBytes + 1, ' ')));
  const auto before = k.app.glossary;
  for (const auto& p : {bad, big, k.dir / "missing.json"}) {
    // Cleared on each round, so a message left by the previous file cannot satisfy the check for
    // this one.
    k.app.status.reset();
    k.dialogs->answers.push_back(p);
    k.press("Import JSON…");
    EXPECT_EQ(k.app.glossary, before) << p;
    ASSERT_TRUE(k.app.status) << p;
    EXPECT_NE(k.app.status->find("Glossary import failed"), std::string::npos);
  }
  k.app.status.reset();
  k.press("Import JSON…");  // cancelled
  EXPECT_EQ(k.app.glossary, before);
  EXPECT_FALSE(k.app.status);

  k.dialogs->answers.push_back(good);
  k.press("Import JSON…");
  // Import merges into the existing entries: a is kept, b is overwritten and rpm is added. An
  // empty description is kept here, whereas clearing one in the text field removes the entry.
  EXPECT_EQ(k.app.glossary,
            (std::map<std::string, std::string>{{"a", "first"}, {"b", "new"}, {"rpm", ""}}));
  EXPECT_FALSE(k.app.status);
}

TEST(GlossaryDialog, BlankDescriptionRemovesTheEntry) {
  GlossaryHost k;
  k.app.glossary_search = "speed";
  k.h.run();
  ImGuiWindow* rows = window_named_like("glossary_rows");
  ASSERT_TRUE(rows);
  // The field is found through the scrolling child window, then the row's channel name, then the
  // field's own id.
  const ImVec2 field = centre(k.h, str_id(str_id(rows->ID, "speed"), "##description"));
  k.h.click(field);
  k.h.type_text("km/h");
  EXPECT_EQ(k.app.glossary["speed"], "km/h");
  // One backspace for each of the four characters of km/h. The entry goes once the text is empty,
  // and typing only spaces afterwards must not create it again.
  for (int i = 0; i < 4; ++i) k.h.press_key(SDL_SCANCODE_BACKSPACE);
  EXPECT_FALSE(k.app.glossary.contains("speed"));
  k.h.type_text("  ");
  EXPECT_FALSE(k.app.glossary.contains("speed"));
}

}  // namespace
}  // namespace tv

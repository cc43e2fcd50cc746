// The application at 1280 × 860 on the bundled sample, in tiles mode: what a narrow tile draws
// stays whole inside it (hints wrapped, tick labels inside the plot, the cursor's time clear of
// the read-outs), in both languages.
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/open_file.h"
#include "app/window_creators.h"
#include "frame_test_harness.h"
#include "gnss/ui/rtk_window.h"
#include "support/draw_readback.h"
#include "support/fusion_fixture.h"
#include "support/scoped_env.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::AppFrames;
using test::PaintedText;

const ImVec2 kScreen(1280, 860);

class SampleTiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("tv_sample_tiles_{}", ::getpid());
    fs::create_directories(dir_);
    test::ScopedEnv::set("HOME", dir_.string());
    test::ScopedEnv::unset("USERPROFILE");
  }
  void TearDown() override {
    UI_LANG = 0;
    fs::remove_all(dir_);
  }
  // The sample installed in `app`, tiles mode, in language `lang`; false when it is missing.
  bool open_sample(App& app, unsigned char lang) {
    auto ds = test::example_lapping();
    if (!ds) return false;
    app.lang = lang;
    UI_LANG = lang;
    install_loaded_dataset(app, std::move(*ds));
    app.windows.clear();
    app.mode = LayoutMode::Tiles;
    return true;
  }
  // A time window on these channels.
  static PlotWindow& add_time(App& app, std::vector<std::string_view> names) {
    add_instrument_window(app, WindowKind::Time, "T");
    app.windows.back().curves = curves_for_channels(*app.dataset, names);
    return app.windows.back();
  }
  fs::path dir_;
  test::ScopedEnv env_{"HOME", "USERPROFILE"};
};

// The tiles' panes drawn in the last frame.
std::vector<ImGuiWindow*> panes() {
  std::vector<ImGuiWindow*> out;
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->WasActive && std::string_view(w->Name).find("/##pane_") != std::string_view::npos)
      out.push_back(w);
  return out;
}

// The painted texts of the tiles' panes.
std::vector<PaintedText> pane_texts() {
  std::vector<PaintedText> out;
  for (ImGuiWindow* w : panes()) {
    auto runs = test::painted_text_runs(*w->DrawList);
    out.insert(out.end(), runs.begin(), runs.end());
  }
  return out;
}

// The texts that cross an edge of their clip rectangle (a glyph cut by it), the read-outs
// ("name = value", fitted to the plot's width by their own drawing) left aside.
std::vector<std::string> cut_texts(const std::vector<PaintedText>& runs) {
  std::vector<std::string> out;
  for (const PaintedText& t : runs)
    if (t.text.find('=') == std::string::npos &&
        (t.box.Min.x < t.clip.x - 0.5f || t.box.Max.x > t.clip.z + 0.5f ||
         t.box.Min.y < t.clip.y - 0.5f || t.box.Max.y > t.clip.w + 0.5f))
      out.push_back(
          fmt::format("{} ({:.0f},{:.0f})-({:.0f},{:.0f}) in ({:.0f},{:.0f})-({:.0f},{:.0f})",
                      t.text, t.box.Min.x, t.box.Min.y, t.box.Max.x, t.box.Max.y, t.clip.x,
                      t.clip.y, t.clip.z, t.clip.w));
  return out;
}

// The read-outs ("name = value") that the cursor's time label ("309.226 s") covers, in any pane.
std::vector<std::string> readouts_under_the_time_label(std::string_view time) {
  std::vector<std::string> out;
  for (ImGuiWindow* w : panes()) {
    const auto runs = test::painted_text_runs(*w->DrawList);
    for (const PaintedText& label : runs) {
      if (label.text.rfind(time, 0) != 0) continue;
      for (const PaintedText& r : runs) {
        if (r.text.find('=') == std::string::npos) continue;
        ImRect a = label.box;
        a.ClipWith(r.box);
        if (a.GetWidth() > 0.0f && a.GetHeight() > 0.0f)
          out.push_back(
              label.text + " / " + r.text +
              fmt::format(" L({:.0f},{:.0f})-({:.0f},{:.0f}) R({:.0f},{:.0f})-({:.0f},{:.0f})",
                          label.box.Min.x, label.box.Min.y, label.box.Max.x, label.box.Max.y,
                          r.box.Min.x, r.box.Min.y, r.box.Max.x, r.box.Max.y));
      }
    }
  }
  return out;
}

// The value-axis labels (numbers alone) of the time panes that reach into the pane's title
// strip (above the plot).
std::vector<std::string> tick_labels_under_the_title() {
  std::vector<std::string> out;
  for (ImGuiWindow* w : panes()) {
    const auto runs = test::painted_text_runs(*w->DrawList);
    float title_bottom = -FLT_MAX;
    for (const PaintedText& t : runs)
      if (t.text.rfind("T—#", 0) == 0) title_bottom = std::max(title_bottom, t.box.Max.y);
    if (title_bottom == -FLT_MAX) continue;
    for (const PaintedText& t : runs)
      if (!t.text.empty() && t.text.find_first_not_of("-0123456789.") == std::string::npos &&
          t.box.Min.y < title_bottom + 4.0f)
        out.push_back(
            fmt::format("{} at {:.0f}, title to {:.0f}", t.text, t.box.Min.y, title_bottom));
  }
  return out;
}

bool contains_text(const std::vector<PaintedText>& runs, std::string_view part) {
  return std::any_of(runs.begin(), runs.end(),
                     [&](const PaintedText& t) { return t.text.find(part) != std::string::npos; });
}

TEST_F(SampleTiles, NarrowTilesDrawTheirTextsWhole) {
  for (unsigned char lang : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(lang));
    App app;
    if (!open_sample(app, lang)) GTEST_SKIP() << "examples/sample_lapping.csv missing";
    // Twelve windows: four tiles across, three down.
    add_time(app, {"gps_speed_kmh"});
    add_time(app, {"gps_speed_kmh", "acc_y"});
    add_kind_window(app, WindowKind::Xy);
    PlotWindow& xy = app.windows.back();
    xy.xy_x_curves = curves_for_channels(*app.dataset, std::vector<std::string_view>{"gps_lng"});
    xy.curves = curves_for_channels(*app.dataset, std::vector<std::string_view>{"gps_lat"});
    // A channel of 0 and 1: its top tick lies at the plot's top edge, under the title strip.
    add_time(app, {"gps_valid"});
    add_time(app, {"gps_speed_kmh", "gps_valid"}).y_layout = YLayout{YLayout::Kind::Lanes};
    for (const char* n : {"acc_x", "acc_z", "gyr_z", "mag_x", "gps_alt", "gps_course"})
      add_time(app, {n});
    // The cursor near the right edge of the speed and acceleration plot.
    app.cursor = 309.226;
    for (PlotWindow& w : app.windows) w.pending_x_view = std::pair(250.0, 312.0);
    AppFrames frames(app, kScreen);
    frames.run(6);
    const std::vector<PaintedText> runs = pane_texts();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(cut_texts(runs), std::vector<std::string>{});
    EXPECT_EQ(tick_labels_under_the_title(), std::vector<std::string>{});
    EXPECT_EQ(readouts_under_the_time_label("309.226"), std::vector<std::string>{});
  }
}

// View ▸ GPS layout in tiles: its one-channel plots are fixed to their channel's range, so the
// fix-status plot (0 … 1) has its top tick at the plot's top edge, under the title strip. Every
// value-axis label there is drawn whole, in both languages.
TEST_F(SampleTiles, GpsLayoutTickLabelsAreWhole) {
  for (unsigned char lang : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(lang));
    App app;
    if (!open_sample(app, lang)) GTEST_SKIP() << "examples/sample_lapping.csv missing";
    add_gps_layout_tab(app);
    app.map.reset();  // the map's tiles would come from the network
    AppFrames frames(app, kScreen);
    frames.run(6);
    std::vector<PaintedText> numbers;
    for (const PaintedText& t : pane_texts())
      if (!t.text.empty() && t.text.find_first_not_of("-0123456789.") == std::string::npos)
        numbers.push_back(t);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(cut_texts(numbers), std::vector<std::string>{});
  }
}

// A plot too short for all its read-outs, the cursor near its right edge: the time label
// finds room beside them instead of sitting on the last ones at the plot's bottom.
TEST_F(SampleTiles, CursorTimeClearOfTheReadoutsInAShortPlot) {
  for (unsigned char lang : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(lang));
    App app;
    if (!open_sample(app, lang)) GTEST_SKIP() << "examples/sample_lapping.csv missing";
    // Nine windows, three by three; the first has twelve read-outs on one value axis, more
    // than its height holds.
    add_time(app, {"acc_x", "acc_y", "acc_z", "gyr_x", "gyr_y", "gyr_z", "mag_x", "mag_y", "mag_z",
                   "gps_alt", "gps_course", "gps_valid"})
        .y_layout = YLayout{YLayout::Kind::SharedAuto};  // one value axis: a wide plot
    for (const char* n :
         {"acc_x", "acc_z", "gyr_z", "mag_x", "gps_alt", "gps_course", "gps_lat", "gps_lng"})
      add_time(app, {n});
    app.cursor = 309.226;
    for (PlotWindow& w : app.windows) w.pending_x_view = std::pair(250.0, 312.0);
    AppFrames frames(app, kScreen);
    frames.run(6);
    ASSERT_FALSE(pane_texts().empty());
    EXPECT_EQ(readouts_under_the_time_label("309.226"), std::vector<std::string>{});
  }
}

// The carousel's card of an X/Y window on the GPS position draws the track, as its tile does:
// its dots spread over the card instead of piling up in its corner (the first seconds of the
// sample have no fix and read (0, 0)).
TEST_F(SampleTiles, CarouselCardOfTheGpsTrackShowsTheTrack) {
  App app;
  if (!open_sample(app, 1)) GTEST_SKIP() << "examples/sample_lapping.csv missing";
  add_kind_window(app, WindowKind::Xy);
  PlotWindow& xy = app.windows.back();
  xy.xy_x_curves = curves_for_channels(*app.dataset, std::vector<std::string_view>{"gps_lng"});
  xy.curves = curves_for_channels(*app.dataset, std::vector<std::string_view>{"gps_lat"});
  xy.curves[0].color = {1, 2, 3, 255};  // a colour nothing else of the carousel has
  AppFrames frames(app, kScreen);
  frames.run(2);
  app.carousel_open = true;
  frames.run(4);
  ImGuiWindow* picker = ImGui::FindWindowByName("##window_picker");
  ASSERT_TRUE(picker && picker->WasActive);
  std::set<std::pair<int, int>> dots;
  for (const ImDrawVert& v : picker->DrawList->VtxBuffer)
    if (v.col == IM_COL32(1, 2, 3, 255))
      dots.emplace(static_cast<int>(std::lround(v.pos.x)), static_cast<int>(std::lround(v.pos.y)));
  EXPECT_GT(dots.size(), 100u);
}

// "Draw the gate on the map" in tiles mode: the map takes a tile, and the laps dialog stands
// beside it, so that the map and its prompt ("Esc: cancel") stay in view, in both languages.
TEST_F(SampleTiles, GateMapInATileIsNotCoveredByTheLapsDialog) {
  for (unsigned char lang : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(lang));
    App app;
    if (!open_sample(app, lang)) GTEST_SKIP() << "examples/sample_lapping.csv missing";
    add_time(app, {"gps_speed_kmh"});
    add_time(app, {"acc_y"});
    add_time(app, {"acc_x"});
    app.laps_open = true;
    AppFrames frames(app, kScreen);
    frames.run(3);
    ASSERT_TRUE(frames.click_on("###laps_dialog", std::string(tr("✏  Tracer la porte sur la carte",
                                                                 "✏  Draw the gate on the map")) +
                                                      "###draw_gate"));
    frames.run(4);
    ASSERT_TRUE(app.map && app.map->picking_gate);
    const auto dialog = frames.window_rect("###laps_dialog");
    ASSERT_TRUE(dialog);
    // The map's tile: the pane that paints the prompt.
    bool prompt = false;
    for (ImGuiWindow* w : panes()) {
      for (const PaintedText& t : test::painted_text_runs(*w->DrawList))
        if (t.text.find(ui_text(tr("(Échap", "(Esc"))) != std::string::npos) {
          prompt = true;
          EXPECT_FALSE(dialog->Overlaps(w->Rect()));
          EXPECT_TRUE(w->Rect().Contains(t.box)) << t.text;
        }
    }
    EXPECT_TRUE(prompt);
  }
}

// A window made from the View menu while the interface is French takes the French title; a
// window that already exists keeps its title through a change of language.
TEST_F(SampleTiles, WindowTitlesFollowTheLanguageTheyWereMadeIn) {
  App app;
  if (!open_sample(app, 1)) GTEST_SKIP() << "examples/sample_lapping.csv missing";
  add_kind_window(app, WindowKind::Table);
  const std::string english = app.windows.back().title;
  EXPECT_EQ(english.rfind("Numeric table — #", 0), 0u) << english;
  AppFrames frames(app, kScreen);
  frames.run(2);
  app.lang = 0;  // the language switched to French
  frames.run(2);
  ASSERT_TRUE(frames.open_menu(ui_text(tr("Vue", "View"))));
  ASSERT_TRUE(frames.click_on("##Menu_00", ui_text("🏁  Rapport de laps…")));
  frames.run(2);
  ASSERT_EQ(app.windows.size(), 2u);
  EXPECT_EQ(app.windows[0].title, english);
  EXPECT_EQ(app.windows[1].title.rfind("Rapport de laps — #", 0), 0u) << app.windows[1].title;
}

// The GNSS window while its search runs, left low on the screen: it moves up so that every
// line is whole on the screen, the searching status line and the buttons under it too, in both
// languages.
TEST_F(SampleTiles, GnssWindowShowsItsSearchingLineWhole) {
  for (unsigned char lang : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(lang));
    App app;
    if (!open_sample(app, lang)) GTEST_SKIP() << "examples/sample_lapping.csv missing";
    add_time(app, {"gps_speed_kmh"});
    app.rtk_state.open = true;
    AppFrames frames(app, kScreen);
    frames.run(3);
    // Left low on the screen, where its bottom lines would fall past the screen's edge.
    ImGui::SetWindowPos(rtk_window_title().c_str(), ImVec2(360, 700));
    frames.run(1);
    auto search = CatalogueJob::make();  // a search that does not answer while the test looks
    app.rtk_state.catalogue_job = std::move(search.job);
    app.rtk_state.catalogue_generation = app.load_generation;
    frames.run(4);
    ImGuiWindow* win = ImGui::FindWindowByName(rtk_window_title().c_str());
    ASSERT_TRUE(win && win->WasActive);
    EXPECT_LE(win->Rect().Max.y, kScreen.y);
    EXPECT_LT(win->Pos.y, 700.0f);
    const std::vector<PaintedText> runs = test::painted_text_runs(*win->DrawList);
    EXPECT_TRUE(contains_text(runs, ui_text(tr("Interrogation", "Querying"))));
    EXPECT_EQ(cut_texts(runs), std::vector<std::string>{});
    // The last line of the window, the alignment button, drawn whole inside it.
    EXPECT_TRUE(contains_text(runs, ui_text(tr("Télécharger", "Download"))));
    for (const PaintedText& t : runs) EXPECT_LE(t.box.Max.y, win->Rect().Max.y) << t.text;
  }
}

}  // namespace
}  // namespace tv

// The channel panel in the headless harness: listing, search and order, rates and glyphs,
// opening a time window, dragging onto a window, the row menu and the edits it requests.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "app/app.h"
#include "compute/vchan.h"
#include "ui/channel_panel.h"
#include "ui/channel_panel_harness.h"
#include "ui/channel_panel_support.h"

#include <SDL_scancode.h>

namespace tv {
namespace {

using namespace test;

// Runs the real panel on an App without a visible window, and checks it through the text of the
// last frame, the rectangles of its widgets and the App's own state. PanelHost draws the panel in
// each frame and turns channel indices into points to click. A test changes the App or sends
// input, runs frames so that the panel reacts, and only then looks at the result. The last test
// needs no panel and calls the edit functions directly.
struct PanelHost {
  PanelHarness h;
  English en;
  App app;
  std::string log;
  std::function<void()> extra;  // further windows drawn after the panel

  PanelHost() {
    // The callback keeps `this`, so a host must stay where it was built. `log` is replaced in each
    // frame and `extra` is looked up anew, so a test may set it at any time.
    h.set_frame([this] {
      log = logged_text([this] {
        show_channel_panel(app, ImVec2(0, 0), 600);
        if (extra) extra();
      });
    });
    h.run(2);
  }
  void load(Dataset ds) {
    app.dataset = std::move(ds);
    h.run(2);
  }
  // Null when the panel was not drawn in the current frame state; the helpers below use the result
  // without a check, so frames must have run first.
  ImGuiWindow* panel() { return window_named_like("##channel_panel"); }
  ImVec2 search_field() { return centre(h, str_id(panel()->ID, "##channel_search")); }
  bool has_search_field() { return h.rect_of(str_id(panel()->ID, "##channel_search")).has_value(); }
  bool has_clear_button() {
    return h.rect_of(str_id(panel()->ID, (ui_text("×") + "##clear_search").c_str())).has_value();
  }
  // `i` is the channel's index in the dataset, not its place in the list, so it stays right under
  // sorting. The label must match the drawn one exactly, since the id is a hash of it, and str_id
  // splits at '/', so names with a slash are not found. A missing list or row gives a point far
  // off screen.
  ImVec2 row(std::size_t i) {
    ImGuiWindow* list = window_named_like("##channel_list");
    if (!list) return ImVec2(-10000, -10000);
    const Channel& c = app.dataset->channels[i];
    const std::string label = ui_text(std::string(channel_kind_glyph(c)) + "  " + c.name) + "##name";
    return centre(h, str_id(int_id(list->ID, static_cast<int>(i)), label.c_str()));
  }
  void search(const std::string& text) {
    h.click(search_field());
    h.type_text(text);
    h.press_key(SDL_SCANCODE_RETURN);
    h.run();
  }
  // Channel names in the order the rows were drawn.
  std::vector<std::string> listed() {
    // Reads the order back from the log: a line counts when it ends with two spaces and a channel
    // name.
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
      for (const Channel& c : app.dataset->channels) {
        // The two spaces keep a short name from matching the end of a longer one: "  a" is not the
        // end of "  gps_a".
        const std::string tail = "  " + c.name;
        if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
          out.push_back(c.name);
          // One line yields at most one name, even when two channels share it.
          break;
        }
      }
    return out;
  }
};

// Channels at 100 Hz over 2 s, with a slow one on its own times, one with a single sample and one
// all NaN. The tests address them by position: 0 gps_speed_kmh, 1 slow, 2 single, 3 blank, 4
// speed. Speed runs from 10 to 109 in its first 100 samples and is NaN after that.
Dataset speed_dataset() {
  Dataset ds;
  for (int i = 0; i < 201; ++i) ds.time.push_back(i * 0.01);
  Channel speed = make_channel("speed");
  for (int i = 0; i < 201; ++i) speed.values.push_back(i < 100 ? 10.0 + i : NAN);
  speed.values.erase(speed.values.begin(), speed.values.begin() + 3);  // the fixture's defaults
  ds.channels = {make_channel("gps_speed_kmh", std::vector<double>(201, 1.0)),
                 make_channel("slow", {1, 2, 3, 4}, std::vector<double>{0, 2, 4, 6}),
                 make_channel("single", {5}, std::vector<double>{3}),
                 make_channel("blank", std::vector<double>(201, NAN)), std::move(speed)};
  return ds;
}

TEST(ChannelPanel, WithoutRecordingOnlyTheHint) {
  PanelHost p;
  EXPECT_TRUE(shows(p.log, "Channels"));
  EXPECT_TRUE(shows(p.log, "Double-click: open · Drag onto a window: add"));
  EXPECT_TRUE(shows(p.log, "Open a file to list the channels."));
  EXPECT_FALSE(p.has_search_field());
  // No undo is needed, as the host's English member puts the earlier language back when it is
  // destroyed.
  UI_LANG = 0;
  p.h.run();
  EXPECT_TRUE(shows(p.log, "Ouvrez un fichier pour lister les canaux."));
}

// Without regard to case, gps_a and GPS_A are equal and keep their file order, while Gps_b comes
// after both.
TEST(ChannelPanel, SearchTrimsAndIgnoresCaseSortKeepsEqualNamesInFileOrder) {
  PanelHost p;
  p.load(dataset_of({"Gps_b", "gps_a", "GPS_A", "gps_speed_kmh", "rpm"}));
  EXPECT_EQ(p.listed(), (std::vector<std::string>{"Gps_b", "gps_a", "GPS_A", "gps_speed_kmh", "rpm"}));
  EXPECT_FALSE(p.has_clear_button());

  p.app.channel_sort_az = true;
  p.h.run();
  EXPECT_EQ(p.listed(), (std::vector<std::string>{"gps_a", "GPS_A", "Gps_b", "gps_speed_kmh", "rpm"}));

  p.search("  SPEED ");
  EXPECT_EQ(p.listed(), std::vector<std::string>{"gps_speed_kmh"});
  EXPECT_TRUE(p.has_clear_button());

  p.search("zz");
  EXPECT_TRUE(p.listed().empty());
  EXPECT_TRUE(shows(p.log, "No channel matches."));

  // The rectangle is used without a check, which holds because the button was just found to be
  // there. Clearing must bring back all five rows.
  p.h.click(p.h.rect_of(str_id(p.panel()->ID, (ui_text("×") + "##clear_search").c_str()))->GetCenter());
  p.h.run();
  EXPECT_EQ(p.listed().size(), 5u);
  EXPECT_FALSE(p.has_clear_button());
}

TEST(ChannelPanel, LongNamesAreGivenWholeOnHover) {
  PanelHost p;
  const char* long_name = "gps_speed_over_ground_filtered_kilometres_per_hour";
  p.load(dataset_of({long_name, "rpm"}));
  // The cut row keeps its identity: still listed and found by its name.
  EXPECT_EQ(p.listed(), (std::vector<std::string>{long_name, "rpm"}));
  // The toolkit can still find a tooltip window after it has stopped being drawn, so its Active
  // flag is tested too.
  auto tooltip_shown = [&] {
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    return tip && tip->Active;
  };
  // The short name comes first, so that no tooltip from the long one can be left over.
  p.h.move_to(p.row(1), 2);
  EXPECT_FALSE(tooltip_shown());  // a name that fits, no glossary entry: no tooltip
  p.h.move_to(p.row(0), 2);
  EXPECT_TRUE(tooltip_shown());
  // The row ends within the panel.
  EXPECT_LT(p.row(0).x, p.panel()->Rect().Max.x);
}

// The button follows the raw text of the field, the filter the trimmed text: two blanks show the
// button and still list the channel.
TEST(ChannelPanel, ClearButtonShownForBlanksToo) {
  PanelHost p;
  p.load(dataset_of({"a"}));
  p.search("  ");
  EXPECT_TRUE(p.has_clear_button());
  EXPECT_EQ(p.listed(), std::vector<std::string>{"a"});
}

TEST(ChannelPanel, RatesAndGlyphs) {
  // The format is chosen before rounding: 0.999 is below 1 and gets two decimals, "1.00 Hz", while
  // 1.0 gives "1 Hz". Zero, negative and NaN rates give no text.
  for (auto [hz, text] : {std::pair{100.0, "100 Hz"}, {0.5, "0.50 Hz"}, {1.0, "1 Hz"}, {0.999, "1.00 Hz"},
                          {0.0, ""}, {-1.0, ""}, {double(NAN), ""}})
    EXPECT_EQ(channel_rate_text(hz), text) << hz;

  PanelHost p;
  p.load(speed_dataset());
  EXPECT_TRUE(shows(p.log, "100 Hz"));
  EXPECT_TRUE(shows(p.log, "0.50 Hz"));  // one sample every 2 s

  // The glyph tells three kinds apart: a channel with a formula, a virtual one without, and a
  // recorded one.
  Channel formula = make_channel("f"), fused = make_channel("fused_yaw"), recorded = make_channel("rpm");
  formula.formula = "rpm * 2";
  fused.is_virtual = true;
  EXPECT_STREQ(channel_kind_glyph(formula), "ƒ");
  EXPECT_STREQ(channel_kind_glyph(fused), "🧮");
  EXPECT_STREQ(channel_kind_glyph(recorded), "📈");
}

TEST(ChannelPanel, DoubleClickOpensATimeWindowOnTheFiniteRange) {
  PanelHost p;
  p.load(speed_dataset());
  // A start other than the default shows that the window takes the counter's value for its id and
  // title, and that the counter then moves on to 5.
  p.app.next_window_id = 4;
  p.h.double_click(p.row(4));
  ASSERT_EQ(p.app.windows.size(), 1u);
  // This reference must not be used after the second double-click below, since adding a window may
  // move the stored ones.
  const PlotWindow& w = p.app.windows[0];
  EXPECT_EQ(w.title, "speed — #4");
  EXPECT_EQ(w.id, 4u);
  EXPECT_EQ(w.kind, WindowKind::Time);
  EXPECT_EQ(w.y_layout, YLayout::shared_fixed(10.0, 109.0));
  ASSERT_EQ(w.curves.size(), 1u);
  EXPECT_EQ(w.curves[0].channel_index, 4u);
  EXPECT_EQ(w.curves[0].color, (CurveColor{90, 156, 248, 255}));
  EXPECT_EQ(p.app.next_window_id, 5u);

  // A single click opens nothing; a channel without a finite value gets 0 … 1.
  p.h.click(p.row(0));
  // The extra frames give a late reaction to the single click time to appear before the windows
  // are counted.
  p.h.run(30);
  EXPECT_EQ(p.app.windows.size(), 1u);
  p.h.double_click(p.row(3));
  ASSERT_EQ(p.app.windows.size(), 2u);
  EXPECT_EQ(p.app.windows[1].title, "blank — #5");
  EXPECT_EQ(p.app.windows[1].y_layout, YLayout::shared_fixed(0.0, 1.0));
}

// The button is held down across several frames by setting MouseDown directly, because a click
// would release it before the drag starts.
TEST(ChannelPanel, DragOntoAWindowAddsTheChannelWithAGhostOnTheWay) {
  PanelHost p;
  p.load(speed_dataset());
  p.app.windows.push_back(new_plot_window(0, "target", {}, YLayout{}));
  std::optional<std::size_t> dropped;
  // The host draws only the panel, so this stands in for a plot window. The drop is accepted right
  // after the button because the toolkit ties a drop target to the last item.
  p.extra = [&] {
    ImGui::SetNextWindowPos(ImVec2(500, 100));
    ImGui::SetNextWindowSize(ImVec2(300, 300));
    ImGui::Begin("Target");
    ImGui::InvisibleButton("zone", ImVec2(280, 260));
    if (auto i = accept_channel_drop()) {
      dropped = i;
      p.app.windows[0].curves.push_back(new_plot_curve(*p.app.dataset, *i, CurveColor{1, 2, 3, 255}));
    }
    ImGui::End();
  };
  p.h.run();
  const ImVec2 from = p.row(4);
  const ImVec2 to = centre(p.h, str_id(window_named_like("Target")->ID, "zone"));
  p.h.move_to(from);
  p.h.io().MouseDown[0] = true;
  p.h.run();
  // A first short move goes past the toolkit's drag threshold while still near the row; the next
  // one carries the channel to the target.
  p.h.move_to(ImVec2(from.x + 40, from.y + 10));
  p.h.move_to(ImVec2(to.x, to.y));
  // The 4 in the window's name is the index of the dragged channel. The ghost follows the pointer
  // at an offset of 12 and 4 pixels.
  ImGuiWindow* ghost = window_named_like("##drag_ghost4");
  ASSERT_TRUE(ghost);
  EXPECT_FLOAT_EQ(ghost->Pos.x, to.x + 12);
  EXPECT_FLOAT_EQ(ghost->Pos.y, to.y + 4);
  EXPECT_TRUE(shows(p.log, "📈  speed"));
  p.h.io().MouseDown[0] = false;
  p.h.run(2);
  EXPECT_EQ(dropped, 4u);
  ASSERT_EQ(p.app.windows[0].curves.size(), 1u);
  EXPECT_EQ(p.app.windows[0].curves[0].channel_index, 4u);
  EXPECT_FALSE(window_named_like("##drag_ghost4"));
}

TEST(ChannelPanel, TouchTapOpensAndAFingerDragNeverCarriesTheChannel) {
  PanelHost p;
  p.load(speed_dataset());
  p.app.touch_mode = true;
  p.h.run();
  p.h.click(p.row(0));
  EXPECT_EQ(p.app.windows.size(), 1u);

  const ImVec2 from = p.row(1);
  p.h.move_to(from);
  p.h.io().MouseDown[0] = true;
  p.h.run();
  // The finger moves down 60 pixels in four steps, as if to scroll. No ghost or payload may
  // appear, and the release must not open a second window.
  for (int k = 1; k <= 4; ++k) p.h.move_to(ImVec2(from.x, from.y + 15.0f * k));
  EXPECT_FALSE(window_named_like("##drag_ghost"));
  EXPECT_EQ(ImGui::GetDragDropPayload(), nullptr);
  p.h.io().MouseDown[0] = false;
  p.h.run();
  EXPECT_EQ(p.app.windows.size(), 1u);  // a drag is no tap
}

TEST(ChannelPanel, RowMenuEntriesFollowTheChannel) {
  PanelHost p;
  Dataset ds = dataset_of({"rpm", "f", "fused_yaw"});
  ds.channels[0].filter = Filter::low_pass(2.0);
  ds.channels[0].cal = ChannelCal{2.0, 0.0, "rpm"};
  ds.channels[1].formula = "rpm * 2";
  ds.channels[2].is_virtual = true;
  p.load(std::move(ds));
  struct Case {
    std::size_t row;
    bool formula_entry;
    const char* filter;
    const char* linearization;
  };
  // Row 0 has both a filter and a calibration and so shows both ticks. Row 2 is virtual but has no
  // formula, so the formula entry depends on the formula and not on is_virtual.
  for (const Case& c : {Case{0, false, "Channel filter ✓", "Linearization ✓"},
                        Case{1, true, "Channel filter…", "Linearization…"},
                        Case{2, false, "Channel filter…", "Linearization…"}}) {
    p.h.click(p.row(c.row), 1);
    p.h.run();
    EXPECT_TRUE(shows(p.log, p.app.dataset->channels[c.row].name)) << c.row;
    EXPECT_TRUE(shows(p.log, c.filter)) << c.row;
    EXPECT_TRUE(shows(p.log, c.linearization)) << c.row;
    EXPECT_EQ(shows(p.log, "🧮  Edit formula…"), c.formula_entry) << c.row;
    // The menu is closed before the next case, so that the log then shows the menu of the next
    // row.
    p.h.press_key(SDL_SCANCODE_ESCAPE);
    p.h.run();
  }
}

TEST(ChannelPanel, EditFormulaOpensTheEditorOnThatChannel) {
  PanelHost p;
  Dataset ds = dataset_of({"rpm", "double_rpm"});
  ds.channels[1].formula = "rpm * 2";
  p.load(std::move(ds));
  p.h.click(p.row(1), 1);
  p.h.run();
  ImGuiWindow* menu = window_named_like("##Popup_");
  // Stops here when no menu opened, since the next line reads its id.
  ASSERT_TRUE(menu);
  p.h.click(centre(p.h, str_id(menu->ID, ui_text("🧮  Edit formula…").c_str())));
  p.h.run();
  EXPECT_TRUE(p.app.vchan_editor.open);
  EXPECT_EQ(p.app.vchan_editor.name, "double_rpm");
  EXPECT_EQ(p.app.vchan_editor.formula, "rpm * 2");
  EXPECT_FALSE(window_named_like("##Popup_"));
}

// double_rpm is computed from rpm, so an edit of channel 0 must also reach channel 1. The curves
// are spread over the active windows, a tab's windows and the x curves of a window, so that each
// place is covered.
TEST(ChannelPanel, EditsReachTheFormulaChannelsCurvesInEveryTab) {
  Dataset ds = dataset_of({"rpm", "double_rpm", "other"});
  ds.channels[1].formula = "rpm * 2";
  compute_virtual_channels(ds);
  std::vector<PlotWindow> active;
  active.push_back(new_plot_window(0, "a", {new_plot_curve(ds, 2, {})}, YLayout{}));
  std::vector<Tab> tabs(1);
  tabs[0].windows.push_back(new_plot_window(1, "b", {new_plot_curve(ds, 1, {})}, YLayout{}));
  tabs[0].windows[0].xy_x_curves.push_back(new_plot_curve(ds, 0, {}));
  // A filled series serves as a marker: it is gone where a curve was refreshed and still there
  // where it was left alone.
  for (PlotCurve* c : {&active[0].curves[0], &tabs[0].windows[0].curves[0], &tabs[0].windows[0].xy_x_curves[0]})
    c->instrument_series = std::vector<double>{42.0};  // emptied by a refresh

  // The calibration is an optional inside an optional: a bare std::nullopt asks for no change,
  // while one that holds an empty ChannelCal removes the calibration.
  const std::vector<ChannelEdit> edits = {
      ChannelEdit{0, std::optional<ChannelCal>(ChannelCal{10.0, 1.0, "x"}), std::nullopt},
      ChannelEdit{9, std::optional<ChannelCal>(std::nullopt), Filter::none()},  // no such channel
  };
  const std::set<std::size_t> changed = apply_channel_edits(ds, edits);
  // Index 9 is skipped without effect, and index 1 is reported although no edit names it.
  EXPECT_EQ(changed, (std::set<std::size_t>{0, 1}));
  EXPECT_EQ(ds.channels[0].cal, (ChannelCal{10.0, 1.0, "x"}));
  refresh_changed_curves(changed, ds, active, tabs);
  EXPECT_TRUE(active[0].curves[0].instrument_series);  // "other" untouched
  EXPECT_FALSE(tabs[0].windows[0].curves[0].instrument_series);
  EXPECT_FALSE(tabs[0].windows[0].xy_x_curves[0].instrument_series);

  // Removing the calibration and setting a filter in one edit each.
  const std::vector<ChannelEdit> more = {ChannelEdit{0, std::optional<ChannelCal>(std::nullopt), std::nullopt},
                                         ChannelEdit{2, std::nullopt, Filter::moving_average(50.0)}};
  apply_channel_edits(ds, more);
  EXPECT_FALSE(ds.channels[0].cal);
  EXPECT_EQ(ds.channels[2].filter, Filter::moving_average(50.0));
}

}  // namespace
}  // namespace tv

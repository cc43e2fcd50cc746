// The compare panel in headless frames: lap rows, ticking and colours, the reference and the
// mouse-offset target, offsets, adding a file and the automatic alignment.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/app.h"
#include "app/channel_change.h"
#include "app/compare.h"
#include "app/compare_context.h"
#include "app/laps.h"
#include "compute/dsp.h"
#include "compute/vchan.h"
#include "compute/vchan_editor.h"
#include "data/brx.h"
#include "data/csv.h"
#include "platform/file_dialog.h"
#include "platform/plot_theme.h"
#include "plot/time_plot_fixture.h"
#include "plot/time_plot_overlays.h"
#include "support/gui_harness.h"
#include "ui/channel_panel.h"
#include "ui/channel_panel_support.h"
#include "ui/compare_panel.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using namespace test;

// 0 … 1000 s at 10 Hz with speed and rpm, cut into ten laps; lap 3 lasts 84.24 s.
Dataset recording() {
  Dataset ds;
  ds.source = "/data/run/session_a.csv";
  std::vector<double> speed, rpm;
  for (int i = 0; i <= 10000; ++i) {
    const double t = i * 0.1;
    ds.time.push_back(t);
    speed.push_back(20.0 + 10.0 * std::sin(t / 7.0));
    rpm.push_back(4000.0 + 1000.0 * std::cos(t / 5.0));
  }
  ds.channels.push_back(make_channel("speed", speed));
  ds.channels.push_back(make_channel("rpm", rpm));
  return ds;
}

CurveColor palette(std::size_t i) {
  const Rgba c = theme_colors(0).palette[i];
  return CurveColor{c.r, c.g, c.b, 255};
}

// Temporary files of one test, removed with it.
struct TempDir {
  fs::path dir =
      fs::temp_directory_path() /
      ("tv_compare_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() { fs::create_directories(dir); }
  ~TempDir() { fs::remove_all(dir); }
  fs::path write_brx(const std::string& name, const Dataset& ds) const {
    const fs::path p = dir / name;
    auto ok = tv::write_brx(p, ds, LapConfig{}, {});
    EXPECT_TRUE(ok) << ok.error();
    return p;
  }
};

struct PanelHost {
  GuiHarness h{ImVec2(1200, 900)};
  English en;
  App app;
  std::string log;
  ScriptedFileDialogs* dialogs = nullptr;

  explicit PanelHost(Dataset ds = recording(), float width = 400.0f) {
    auto d = std::make_unique<ScriptedFileDialogs>();
    dialogs = d.get();
    set_file_dialogs(std::move(d));
    app.dataset = std::move(ds);
    app.compare_mode = true;
    app.lap_config.manual = {100.0, 200.0, 284.24, 400.0, 500.0, 600.0, 700.0, 800.0, 900.0};
    app.lap_config.min_lap_s = 1.0;
    recompute_laps(app);
    h.set_frame([this, width] {
      log = logged_text([width, this] {
        ImGui::SetNextWindowPos(ImVec2(1200 - width, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 900));
        ImGui::Begin("##compare_panel");
        compare_panel(app);
        ImGui::End();
      });
    });
    h.run(2);
  }
  ~PanelHost() { set_file_dialogs(nullptr); }

  ImGuiWindow* panel() { return window_named_like("##compare_panel"); }

  ImGuiID list() {
    ImGuiWindow* w = window_named_like("##compare_list");
    return w ? w->ID : 0;
  }
  // The id stack of an item's row.
  ImGuiID row(const CompareItem& item) {
    const ImGuiID src =
        str_id(list(), item.file ? "cmp_file_" + std::to_string(*item.file) : "cmp_file_current");
    return item.lap ? int_id(src, static_cast<int>(*item.lap)) : str_id(src, "whole");
  }
  std::string label(const CompareItem& item) {
    if (!item.lap)
      return item.file ? app.compare_files[*item.file].label
                       : compare_file_label(app.dataset->source);
    const auto& laps = item.file ? app.compare_files[*item.file].laps : app.laps;
    const Lap& lap = laps[*item.lap];
    return fmt::format("Lap {}  ({:.1f} s)", lap.number, lap.end - lap.start);
  }
  // The check box of an item: labelled with its name, or, when the name is cut short, its box
  // alone.
  ImGuiID box(const CompareItem& item) {
    const ImGuiID whole = str_id(row(item), ui_text(label(item)));
    return h.rect_of(whole) ? whole : str_id(row(item), ui_text(label(item)) + "/##box");
  }
  void tick(const CompareItem& item) {
    const ImVec2 at = centre(h, box(item));
    ASSERT_GT(at.x, 0.0f) << label(item);
    h.click(at);
    h.run();  // the row as the edit left it
  }
  ImVec2 widget(const CompareItem& item, const char* id) {
    return centre(h, str_id(row(item), ui_text(id)));
  }
  bool drawn(const CompareItem& item, const char* id) {
    return h.rect_of(str_id(row(item), ui_text(id))).has_value();
  }
  void button(const char* text) {
    h.click(centre(h, str_id(list(), ui_text(text))));
    h.run();
  }
};

CompareItem whole(std::optional<std::size_t> file = std::nullopt) { return {file, std::nullopt}; }
CompareItem lap(std::size_t j, std::optional<std::size_t> file = std::nullopt) { return {file, j}; }

TEST(ComparePanel, LapRowsAndColours) {
  PanelHost k;
  ASSERT_EQ(k.app.laps.size(), 10u);
  for (const char* text :
       {"Comparison", "Tick files or laps: each is drawn in its own colour, aligned at start.",
        "session_a.csv", "Lap 3  (84.2 s)", "Lap 10  (100.0 s)", "＋ Add a file…"})
    EXPECT_TRUE(shows(k.log, text)) << text;
  EXPECT_FALSE(shows(k.log, "Untick all"));

  // Nine items in a row: the ninth takes the first colour again.
  k.tick(whole());
  for (std::size_t j = 0; j < 8; ++j) k.tick(lap(j));
  ASSERT_EQ(k.app.compare_selections.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i)
    EXPECT_EQ(k.app.compare_selections[i].colour, palette(i % 8)) << i;
  EXPECT_EQ(k.app.compare_selections[8].colour, (CurveColor{0x5a, 0x9c, 0xf8, 0xff}));
  EXPECT_EQ(k.app.compare_selections[3].lap, std::optional<std::size_t>(2));
  EXPECT_TRUE(shows(k.log, "Untick all"));

  // The reference shows "ref" and no align button; the others show the align button.
  EXPECT_FALSE(k.drawn(whole(), "⌖##align"));
  for (std::size_t j = 0; j < 8; ++j) EXPECT_TRUE(k.drawn(lap(j), "⌖##align")) << j;
  EXPECT_TRUE(shows(k.log, "ref"));

  // What the windows receive.
  const auto traces = build_plot_context(true, k.app.compare_selections, k.app.compare_reference,
                                         k.app.laps, k.app.compare_files, k.app.source());
  ASSERT_EQ(traces.size(), 9u);
  EXPECT_EQ(traces[3].label, "session_a.csv · Lap 3");
  EXPECT_DOUBLE_EQ(traces[3].end - traces[3].start, 84.24);

  k.button("Untick all");
  EXPECT_TRUE(k.app.compare_selections.empty());
  EXPECT_EQ(k.app.compare_colour_counter, 9u);  // unticking gives no colour back
}

TEST(ComparePanel, RetickUntickReferenceAndOffsets) {
  PanelHost k;
  k.tick(whole());
  k.tick(lap(0));
  k.tick(lap(1));
  k.tick(lap(2));

  // Typed offset, and the mouse-offset target chosen, cleared and chosen again.
  type_into_drag(k.h, k.widget(lap(1), "##offset"), "2.5");
  EXPECT_DOUBLE_EQ(k.app.compare_selections[2].offset, 2.5);
  k.h.click(k.widget(lap(2), "🖱##mouse"));
  EXPECT_EQ(k.app.compare_reference, std::optional<std::size_t>(3));
  k.h.click(k.widget(lap(2), "🖱##mouse"));
  EXPECT_FALSE(k.app.compare_reference);
  k.h.click(k.widget(lap(2), "🖱##mouse"));

  // Unticking the reference: lap 1 becomes "ref", the target moves down by one.
  k.tick(whole());
  ASSERT_EQ(k.app.compare_selections.size(), 3u);
  EXPECT_EQ(k.app.compare_selections[0].lap, std::optional<std::size_t>(0));
  EXPECT_EQ(k.app.compare_reference, std::optional<std::size_t>(2));
  k.h.run();
  EXPECT_FALSE(k.drawn(lap(0), "⌖##align"));
  EXPECT_TRUE(k.drawn(lap(1), "⌖##align"));

  // Unticking the target clears it.
  k.tick(lap(2));
  EXPECT_FALSE(k.app.compare_reference);

  // Untick then tick again: back at the end, offset 0, the next colour.
  k.tick(lap(1));
  k.tick(lap(1));
  ASSERT_EQ(k.app.compare_selections.size(), 2u);
  const CompareSelection& back = k.app.compare_selections[1];
  EXPECT_EQ(back.lap, std::optional<std::size_t>(1));
  EXPECT_DOUBLE_EQ(back.offset, 0.0);
  EXPECT_EQ(back.colour, palette(4));
}

TEST(ComparePanel, AddFileBakesCalibrationFilterAndFormulas) {
  TempDir tmp;
  PanelHost k;
  k.app.dataset->channels[0].cal = ChannelCal{3.6, 0.0, "km/h"};  // speed
  k.app.dataset->channels[1].filter = Filter::moving_average(1000.0);
  Channel twice;
  twice.name = "twice";
  twice.formula = "speed * 2";
  twice.is_virtual = true;
  k.app.dataset->channels.push_back(twice);
  compute_virtual_channels(*k.app.dataset);

  // The added file: speed uncalibrated, rpm with a calibration of its own that the current
  // recording does not have.
  Dataset other = recording();
  other.source.clear();
  other.channels[1].cal = ChannelCal{100.0, 0.0, ""};
  const fs::path file = tmp.write_brx("session_b.brx", other);

  // Cancel, then a file that does not read: nothing changes but the message.
  k.button("＋ Add a file…");
  ASSERT_EQ(k.dialogs->open_requests.size(), 1u);
  ASSERT_EQ(k.dialogs->open_requests[0].filters.size(), 1u);
  EXPECT_EQ(k.dialogs->open_requests[0].filters[0].name, "Data (CSV, PDS, MAT, ZIP, ZTX, BRX)");
  EXPECT_EQ(k.dialogs->open_requests[0].filters[0].extensions,
            (std::vector<std::string>{"csv", "pds", "mat", "zip", "ztx", "brx"}));
  EXPECT_TRUE(k.app.compare_files.empty());
  const fs::path bad = tmp.dir / "broken.brx";
  { std::ofstream(bad) << "not a recording"; }
  k.dialogs->answers.push_back(bad);
  k.button("＋ Add a file…");
  EXPECT_TRUE(k.app.compare_files.empty());
  ASSERT_TRUE(k.app.status);
  EXPECT_EQ(k.app.status->rfind("Comparison: ", 0), 0u) << *k.app.status;
  EXPECT_GT(k.app.status->size(), 12u);

  k.dialogs->answers.push_back(file);
  k.button("＋ Add a file…");
  ASSERT_EQ(k.app.compare_files.size(), 1u);
  EXPECT_FALSE(k.app.status);
  const CompareFile& f = k.app.compare_files[0];
  EXPECT_EQ(f.label, "session_b.brx");
  EXPECT_EQ(f.laps.size(), 10u);                  // the current lap settings
  EXPECT_TRUE(k.app.compare_selections.empty());  // adding ticks nothing
  const Channel* s = find_exact_channel(f.dataset, "speed");
  const Channel* r = find_exact_channel(f.dataset, "rpm");
  const Channel* t = find_exact_channel(f.dataset, "twice");
  ASSERT_TRUE(s && r && t);
  for (const Channel* c : {s, r, t}) {
    EXPECT_FALSE(c->cal) << c->name;
    EXPECT_TRUE(c->filter.is_none()) << c->name;
  }
  const auto shown_rpm =
      apply_channel_filter(Filter::moving_average(1000.0), other.time, other.channels[1].values);
  for (std::size_t i : {0u, 1234u, 10000u}) {
    EXPECT_NEAR(s->values[i], 3.6 * other.channels[0].values[i], 1e-6) << i;
    EXPECT_NEAR(t->values[i], 2.0 * s->values[i], 1e-6) << i;
    EXPECT_NEAR(r->values[i], shown_rpm[i], 1e-6) << i;  // its own calibration was removed
  }
  k.h.run();
  EXPECT_TRUE(shows(k.log, "session_b.brx"));

  // A ticked lap of the compare file keeps its colour when another file comes.
  k.tick(lap(1, 0));
  ASSERT_EQ(k.app.compare_selections.size(), 1u);
  const CurveColor colour = k.app.compare_selections[0].colour;
  k.dialogs->answers.push_back(file);
  k.button("＋ Add a file…");
  ASSERT_EQ(k.app.compare_files.size(), 2u);
  ASSERT_EQ(k.app.compare_selections.size(), 1u);
  EXPECT_EQ(k.app.compare_selections[0].colour, colour);
  // A later calibration change of the current recording leaves the stored values alone.
  Channel* speed = find_exact_channel(*k.app.dataset, "speed");
  ASSERT_NE(speed, nullptr);
  speed->cal->scale = 1.0;
  EXPECT_NEAR(find_exact_channel(k.app.compare_files[0].dataset, "speed")->values[1234],
              3.6 * other.channels[0].values[1234], 1e-6);
}

TEST(ComparePanel, AlignMessages) {
  Dataset other = recording();
  other.channels.erase(other.channels.begin() + 1);  // no rpm
  PanelHost k;
  k.app.compare_files.push_back(CompareFile{other, "other.csv", {}});
  recompute_laps(k.app);
  k.h.run();
  k.tick(whole());
  k.tick(whole(0));
  k.app.compare_selections[1].offset = 0.75;

  // Only an X/Y window.
  PlotWindow xy;
  xy.kind = WindowKind::Xy;
  xy.curves.emplace_back().channel_index = 0;
  k.app.windows.push_back(xy);
  k.h.click(k.widget(whole(0), "⌖##align"));
  ASSERT_TRUE(k.app.status);
  EXPECT_EQ(*k.app.status, "Align: no channel displayed in a time window.");

  // A time window on rpm, which the compare file lacks.
  k.app.windows.push_back(channel_time_window(*k.app.source(), 1, 7));
  k.h.click(k.widget(whole(0), "⌖##align"));
  ASSERT_TRUE(k.app.status);
  EXPECT_EQ(*k.app.status, "Align: displayed channels not found in both selections.");
  EXPECT_DOUBLE_EQ(k.app.compare_selections[1].offset, 0.75);

  // A lap past the compare file's laps (none) gives the same message.
  CompareRequests req;
  req.toggles.push_back(lap(0, 0));
  apply_compare_requests(k.app, req);
  k.app.status.reset();
  align_compare_selection(k.app, 2);
  EXPECT_EQ(k.app.status.value_or(""), "Align: displayed channels not found in both selections.");
}

// The sample recording against a copy of itself whose events come 1.23 s later.
TEST(ComparePanel, AlignsDelayedCopyOfSample) {
  const fs::path sample = fs::path(TV_SOURCE_DIR) / "examples" / "sample_lapping.csv";
  if (!fs::exists(sample)) GTEST_SKIP() << "no sample recording";
  auto ds = read_csv_capture(sample);
  ASSERT_TRUE(ds) << ds.error();
  const auto speed = exact_channel_index(*ds, "gps_speed_kmh");
  ASSERT_TRUE(speed);

  constexpr double kDelay = 1.23;
  Dataset late = *ds;
  late.source.clear();
  auto delay = [&](std::vector<double>& t) {
    for (double& x : t) x += kDelay;
    t.insert(t.begin(), ds->time.front());
  };
  delay(late.time);
  for (Channel& c : late.channels) {
    if (c.time) delay(*c.time);
    c.values.insert(c.values.begin(), c.values.front());
  }
  TempDir tmp;
  const fs::path file = tmp.write_brx("late.brx", late);

  // The current recording shows speed with a calibration and through a lagging filter, and so
  // does the added copy: the alignment has to compare what is shown on both sides.
  PanelHost k(std::move(*ds));
  k.app.lap_config = LapConfig{};
  recompute_laps(k.app);
  Channel& ch = k.app.dataset->channels[*speed];
  ch.cal = ChannelCal{1.0, 10.0, "km/h"};
  ch.filter = Filter::low_pass(0.2);
  k.app.windows.push_back(channel_time_window(*k.app.source(), *speed, 1));
  k.dialogs->answers.push_back(file);
  k.h.run();
  k.button("＋ Add a file…");
  ASSERT_EQ(k.app.compare_files.size(), 1u) << k.app.status.value_or("");
  k.h.run();
  k.tick(whole());
  k.tick(whole(0));
  k.h.click(k.widget(whole(0), "⌖##align"));

  EXPECT_FALSE(k.app.status) << *k.app.status;
  const double len = k.app.dataset->time.back() - k.app.dataset->time.front();
  const double fine_step = 2.0 * (0.5 * len) / 400.0 / 20.0;
  EXPECT_NEAR(k.app.compare_selections[1].offset, -kDelay, fine_step);
}

// The sample against a copy of itself delayed by `delay`, both with a flat channel "flat": 0
// in the recording, 0.5 in the copy and there only over its first 60 %.
struct DelayedSample {
  Dataset ds, late;
};
std::optional<DelayedSample> delayed_sample(double delay) {
  const fs::path sample = fs::path(TV_SOURCE_DIR) / "examples" / "sample_lapping.csv";
  if (!fs::exists(sample)) return std::nullopt;
  auto ds = read_csv_capture(sample);
  if (!ds) return std::nullopt;
  DelayedSample out{*ds, *ds};
  out.ds.channels.push_back(make_channel("flat", std::vector<double>(ds->time.size(), 0.0)));
  auto later = [&](std::vector<double>& t) {
    for (double& x : t) x += delay;
    t.insert(t.begin(), ds->time.front());
  };
  later(out.late.time);
  for (Channel& c : out.late.channels) {
    if (c.time) later(*c.time);
    c.values.insert(c.values.begin(), c.values.front());
  }
  Channel flat = make_channel("flat", std::vector<double>(out.late.time.size() * 6 / 10, 0.5));
  flat.time =
      std::vector<double>(out.late.time.begin(), out.late.time.begin() + flat.values.size());
  out.late.channels.push_back(std::move(flat));
  return out;
}

// The automatic alignment as the panel's button asks for it: a flat channel among the shown
// ones is left out, and a best shift at the edge of the search is reported, not applied.
TEST(ComparePanel, AlignmentLeavesFlatChannelsOutAndRefusesTheEdge) {
  const struct {
    const char* what;
    double delay;
    std::vector<double> cuts;  // laps; none: the whole recordings
    std::vector<std::string> shown;
    std::optional<double> want;  // none: no reliable alignment
  } cases[] = {
      {"speed and a flat channel", 0.83, {}, {"gps_speed_kmh", "flat"}, -0.83},
      {"delay beyond a 10 s lap's search", 6.0, {200, 210}, {"gps_speed_kmh"}, std::nullopt},
      {"delay at the edge of the search", -5.0, {200, 210}, {"gps_speed_kmh"}, std::nullopt},
      {"delay inside a 60 s lap's search", 0.83, {200, 260}, {"acc_x"}, -0.83},
      // The track repeats every lap: one lap later matches almost as well, and the narrow true
      // minimum falls between two coarse shifts.
      {"a 200 s lap of a fast channel", 0.83, {200, 400}, {"acc_x"}, -0.83},
      {"a 250 s lap of a fast channel", 0.83, {200, 450}, {"gyr_z"}, -0.83},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto rec = delayed_sample(c.delay);
    if (!rec) GTEST_SKIP() << "no sample recording";
    PanelHost k(std::move(rec->ds));
    k.app.lap_config = LapConfig{};
    k.app.lap_config.manual = c.cuts;
    k.app.lap_config.min_lap_s = 1.0;
    k.app.compare_files.push_back(CompareFile{std::move(rec->late), "late.csv", {}});
    recompute_laps(k.app);
    for (const std::string& name : c.shown)
      k.app.windows.push_back(channel_time_window(
          *k.app.source(), exact_channel_index(*k.app.source(), name).value(), 7));
    k.h.run();
    k.tick(c.cuts.empty() ? whole() : lap(1));
    k.tick(c.cuts.empty() ? whole(0) : lap(1, 0));
    k.app.compare_selections[1].offset = 0.25;
    k.h.click(k.widget(c.cuts.empty() ? whole(0) : lap(1, 0), "⌖##align"));
    if (c.want) {
      EXPECT_FALSE(k.app.status) << *k.app.status;
      EXPECT_NEAR(k.app.compare_selections[1].offset, *c.want, 0.08);
    } else {
      EXPECT_EQ(k.app.status.value_or(""), "Align: no reliable alignment.");
      EXPECT_EQ(k.app.compare_selections[1].offset, 0.25);  // left as it was
    }
  }
}

// The sample and its copy delayed by 0.83 s as "sample_delayed.csv", both cut every 58 s.
void add_delayed_copy(App& app, DelayedSample& rec) {
  app.lap_config = LapConfig{};
  app.lap_config.manual = {58, 116, 174, 232, 290};
  app.lap_config.min_lap_s = 1.0;
  app.compare_files.push_back(CompareFile{std::move(rec.late), "sample_delayed.csv", {}});
  recompute_laps(app);
}

// At the panel's default width a ticked whole-file row keeps its buttons in view: the name
// gives way, and the list never scrolls sideways.
TEST(ComparePanel, ButtonsStayInViewAtTheDefaultWidth) {
  auto rec = delayed_sample(0.83);
  if (!rec) GTEST_SKIP() << "no sample recording";
  rec->ds.source = "/data/run/sample_lapping.csv";
  PanelHost k(std::move(rec->ds), 250.0f);
  add_delayed_copy(k.app, *rec);
  k.h.run();
  k.tick(whole());
  k.tick(whole(0));
  k.tick(lap(2, 0));
  k.h.run(2);
  ASSERT_EQ(k.app.compare_selections.size(), 3u);
  ImGuiWindow* list = window_named_like("##compare_list");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->ScrollMax.x, 0.0f);
  EXPECT_FALSE(list->ScrollbarX);
  const float right = list->InnerClipRect.Max.x;
  for (const auto& [item, id] :
       {std::pair{whole(), "🖱##mouse"}, std::pair{whole(0), "🖱##mouse"},
        std::pair{whole(0), "⌖##align"}, std::pair{lap(2, 0), "⌖##align"}}) {
    const auto r = k.h.rect_of(str_id(k.row(item), ui_text(id)));
    ASSERT_TRUE(r) << id;
    EXPECT_LE(r->Max.x, right) << id;
  }
  EXPECT_TRUE(shows(k.log, "ref"));
  // The cut name still ticks and unticks its row.
  k.tick(whole(0));
  EXPECT_EQ(k.app.compare_selections.size(), 2u);
}

// In a narrow time window the compare readouts stay inside its plot: the file's label gives
// way, the value stays whole.
TEST(ComparePanel, CompareReadoutsStayInsideANarrowPlot) {
  auto rec = delayed_sample(0.83);
  if (!rec) GTEST_SKIP() << "no sample recording";
  App app;
  app.dataset = std::move(rec->ds);
  app.compare_mode = true;
  add_delayed_copy(app, *rec);
  CompareRequests ticks;
  ticks.toggles = {lap(2), lap(2, 0)};
  apply_compare_requests(app, ticks);
  const std::size_t speed = exact_channel_index(*app.dataset, "gps_speed_kmh").value();
  app.windows.push_back(channel_time_window(*app.source(), speed, 1));
  const std::vector<CompareTrace> traces = prepare_plot_context(app);
  ASSERT_EQ(traces.size(), 2u);

  English en;
  test::TimePlotHost host(ImVec2(360, 300));  // a time window 360 px wide
  double cursor = 20.0;
  host.show(app.windows, *app.source(), cursor, traces);
  host.h.run(2);
  const TimePlotResult& res = host.results.at(0);

  int compared = 0;
  for (const ReadoutLine& l : res.readouts) {
    if (!l.compare) continue;
    ++compared;
    EXPECT_GE(l.rect.x0, res.plot.x0) << l.text;
    EXPECT_LE(l.rect.x1, res.plot.x1) << l.text;
    EXPECT_NE(l.text.find(" = "), std::string::npos) << l.text;
  }
  EXPECT_EQ(compared, 2);
}

// Every formula added, edited or deleted on the current recording reaches the compare files at
// once, with the same formula under one name; a file that lacks an input says so on its line.
TEST(ComparePanel, CompareFilesFollowTheFormulas) {
  auto rec = delayed_sample(0.83);
  if (!rec) GTEST_SKIP() << "no sample recording";
  rec->ds.source = "/data/run/sample_lapping.csv";
  rec->ds.channels.push_back(make_channel(
      "oil", std::vector<double>(rec->ds.time.size(), 3.0)));  // the added file has none
  rec->late.source.clear();
  TempDir tmp;
  const fs::path file = tmp.write_brx("sample_delayed.brx", rec->late);
  PanelHost k(std::move(rec->ds));
  App& app = k.app;
  auto submit = [&](const std::string& name, const std::string& formula) {
    app.vchan_editor.name = name;
    app.vchan_editor.formula = formula;
    VirtualChannelChange change = virtual_channel_submission(app.vchan_editor, *app.dataset);
    ASSERT_TRUE(change) << app.vchan_editor.message.value_or("");
    apply_channel_change(app, std::move(change.channels), RefitRanges::FormulaWindows);
  };
  submit("speed", "gps_speed_kmh * 2");
  reset_virtual_channel_form(app.vchan_editor);

  k.dialogs->answers.push_back(file);
  k.button("＋ Add a file…");
  ASSERT_EQ(app.compare_files.size(), 1u) << app.status.value_or("");
  app.lap_config.manual = {58, 116, 174, 232, 290};
  recompute_laps(app);
  k.h.run();
  k.tick(lap(2));
  k.tick(lap(2, 0));
  const std::size_t speed = exact_channel_index(*app.dataset, "speed").value();
  app.windows.push_back(channel_time_window(*app.source(), speed, 1));
  const Dataset& other = app.compare_files[0].dataset;

  // The value of `name` on both traces, against `want` × the value of `input` there.
  auto follows = [&](const std::string& name, const std::string& input, double want) {
    const std::vector<CompareTrace> traces = prepare_plot_context(app);
    ASSERT_EQ(traces.size(), 2u);
    for (const CompareTrace& t : traces)
      for (double at : {3.0, 20.0, 41.5}) {
        const double v = compare_trace_value(t, name, at);
        EXPECT_NEAR(v, want * compare_trace_value(t, input, at), 1e-9) << t.label << " " << at;
        EXPECT_TRUE(std::isfinite(v)) << t.label;
      }
  };
  follows("speed", "gps_speed_kmh", 2.0);

  // Edited: the same formula on both files.
  app.vchan_editor.editing = "speed";
  submit("speed", "gps_speed_kmh * 3");
  follows("speed", "gps_speed_kmh", 3.0);
  ASSERT_TRUE(find_exact_channel(other, "speed"));
  EXPECT_EQ(find_exact_channel(other, "speed")->formula.value_or(""), "gps_speed_kmh * 3");

  // Added after the file: it exists there too.
  reset_virtual_channel_form(app.vchan_editor);
  submit("lateral", "acc_y * 2");
  follows("lateral", "acc_y", 2.0);

  // Deleted: gone from both.
  reset_virtual_channel_form(app.vchan_editor);
  VirtualChannelChange gone = virtual_channel_deletion(
      app.vchan_editor, *app.dataset, exact_channel_index(*app.dataset, "lateral").value());
  apply_channel_change(app, std::move(gone.channels));
  EXPECT_FALSE(find_exact_channel(*app.dataset, "lateral"));
  EXPECT_FALSE(find_exact_channel(other, "lateral"));

  // An input the added file lacks: its line says so, in both languages, instead of a value.
  submit("oil_hi", "oil + 1");
  app.windows[0].curves.push_back(new_plot_curve(
      *app.dataset, exact_channel_index(*app.dataset, "oil_hi").value(), CurveColor{1, 2, 3, 255}));
  const std::vector<CompareTrace> traces = prepare_plot_context(app);
  const TextWidth width = [](const std::string& s, float size) {
    return 0.5f * size * static_cast<float>(s.size());
  };
  const PlotTransform t{{0, 0, 1200, 200}, {{0, 60}, {0, 600}}};
  auto line_of = [&](const std::string& start) {
    for (const ReadoutLine& l :
         layout_readouts(app.windows[0], *app.dataset, 20.0, traces, t, width))
      if (l.text.rfind(start, 0) == 0) return l.text;
    return std::string("(none)");
  };
  EXPECT_EQ(line_of("oil_hi \u2014 sample_lapping.csv"),
            "oil_hi \u2014 sample_lapping.csv \u00B7 Lap 3 = 4.000");
  EXPECT_EQ(line_of("oil_hi \u2014 sample_delayed.brx"),
            "oil_hi \u2014 sample_delayed.brx \u00B7 Lap 3: input oil missing from this file");
  UI_LANG = 0;
  EXPECT_EQ(
      line_of("oil_hi \u2014 sample_delayed.brx"),
      "oil_hi \u2014 sample_delayed.brx \u00B7 Lap 3 : entr\u00E9e oil absente de ce fichier");
  UI_LANG = 1;
}

}  // namespace
}  // namespace tv

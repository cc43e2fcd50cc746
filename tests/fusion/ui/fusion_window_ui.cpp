// The fusion settings panel driven headless: which interactions ask for a run, the channel
// menus, the number fields' ranges, the pre-filter kinds, the texts of both languages.
#include <gtest/gtest.h>

#include <cmath>

#include "editors/window_title.h"
#include "fusion/fusion.h"
#include "fusion/ui/fusion_window.h"
#include "platform/theme.h"
#include "support/fusion_fixture.h"
#include "support/gui_harness.h"
#include "ui/channel_panel_support.h"

namespace tv {
namespace {

using namespace test;

struct PanelHost {
  GuiHarness h{ImVec2(1000, 2400)};
  Dataset ds;
  FusionConfig cfg;
  bool open = true, computing = false;
  std::vector<FusionNote> notes;
  int requests = 0;   // frames that asked for a run
  bool last = false;  // the request of the last frame
  std::string log;

  explicit PanelHost(Dataset d = constant_recording(20))
      : ds(std::move(d)), cfg(default_fusion_config(ds)) {
    h.set_frame([this] {
      log = logged_text([this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(460, 2400));
        ImGui::Begin("Fusion", nullptr, ImGuiWindowFlags_NoTitleBar);
        last = show_fusion_window(open, ds, cfg, computing, notes);
        requests += last ? 1 : 0;
        ImGui::End();
      });
    });
    h.run(2);
    requests = 0;
  }
  ImGuiWindow* body() { return window_named_like("##fusion_body"); }
  // Widget ids under the body and under the input grid (labels hold slashes: no path split).
  ImGuiID in_body(const std::string& label) {
    return ImHashStr(ui_text(label).c_str(), 0, body()->ID);
  }
  ImGuiID in_grid(const std::string& label) {
    return ImHashStr(ui_text(label).c_str(), 0, ImHashStr("##fusion_inputs", 0, body()->ID));
  }
  ImVec2 at(ImGuiID id) { return centre(h, id); }
  // Opens the drop-down list `combo` and clicks its entry `label`; false when either is missing.
  bool pick(ImGuiID combo, const std::string& label) {
    if (!h.rect_of(combo)) return false;
    h.click(at(combo));
    h.run();
    ImGuiWindow* list = window_named_like("##Combo_");
    if (!list) return false;
    const ImGuiID entry = ImHashStr(ui_text(label).c_str(), 0, list->ID);
    if (!h.rect_of(entry)) return false;
    h.click(at(entry));
    h.run();
    return true;
  }
  void expand(const std::string& title) {
    h.click(at(in_body(title)));
    h.run();
  }
  int take_requests() { return std::exchange(requests, 0); }
};

TEST(FusionPanel, DragsReportOnReleaseTypedValuesAtOnce) {
  English en;
  PanelHost p;
  const ImGuiID coef = p.in_grid("##coef##Acc forward (m/s²)");
  ASSERT_TRUE(p.h.rect_of(coef));
  const ImVec2 from = p.at(coef);
  p.h.move_to(from);
  p.h.io().MouseDown[0] = true;
  p.h.run();
  for (int s = 1; s <= 40; ++s) p.h.move_to(ImVec2(from.x + 2.0f * s, from.y));
  EXPECT_GT(p.cfg.ax.mult, 1.0);  // written during the drag
  EXPECT_EQ(p.requests, 0);
  p.h.io().MouseDown[0] = false;
  p.h.run();
  EXPECT_TRUE(p.last);  // in the frame of the release
  p.h.run(3);
  EXPECT_EQ(p.take_requests(), 1);

  // A click without a move changes nothing; a typed value asks at once.
  p.h.click(p.at(coef));
  p.h.run(2);
  EXPECT_EQ(p.take_requests(), 0);
  type_into_drag(p.h, p.at(coef), "-2.5");
  EXPECT_EQ(p.cfg.ax.mult, -2.5);
  EXPECT_GE(p.take_requests(), 1);

  // The lever arm accepts any number the same way.
  type_into_drag(p.h, p.at(p.in_body("##lever_down")), "-0.75");
  EXPECT_EQ(p.cfg.lever[2], -0.75);
  EXPECT_GE(p.take_requests(), 1);
}

TEST(FusionPanel, ModeChannelMenusAndRecomputeButton) {
  English en;
  PanelHost p;
  const ImGuiID mode = p.in_body("##fusion_mode");
  ASSERT_EQ(p.cfg.mode, FusionMode::Navigation);
  ASSERT_TRUE(p.pick(mode, "GNSS/INS navigation"));
  EXPECT_EQ(p.take_requests(), 0);  // the current mode again
  ASSERT_TRUE(p.pick(mode, "Mono-antenna (RTS, sideslip β)"));
  EXPECT_EQ(p.cfg.mode, FusionMode::MonoAntenna);
  EXPECT_EQ(p.take_requests(), 1);
  EXPECT_TRUE(shows(p.log, "Mono-antenna (RTS, sideslip β)"));

  // "—" on an input without a channel still asks; so does the current channel again.
  ASSERT_FALSE(p.cfg.mx.channel);
  ASSERT_TRUE(p.pick(p.in_grid("##Mag forward (µT)"), "—"));
  EXPECT_FALSE(p.cfg.mx.channel);
  EXPECT_EQ(p.take_requests(), 1);

  const ImGuiID ax = p.in_grid("##Acc forward (m/s²)");
  p.h.click(p.at(ax));
  p.h.run();
  ImGuiWindow* list = window_named_like("##chan_picker_list");
  ASSERT_TRUE(list);
  const std::size_t acc_x = *exact_channel_index(p.ds, "acc_x");
  p.h.click(centre(p.h, str_id(int_id(list->ID, static_cast<int>(acc_x)), "acc_x")));
  p.h.run();
  EXPECT_EQ(p.cfg.ax.channel, "acc_x");
  EXPECT_EQ(p.take_requests(), 1);
  EXPECT_FALSE(window_named_like("##Combo_"));  // the pick closed the list

  // Another channel, then "—" on a connected input.
  const std::size_t gyr_z = *exact_channel_index(p.ds, "gyr_z");
  p.h.click(p.at(ax));
  p.h.run();
  list = window_named_like("##chan_picker_list");
  ASSERT_TRUE(list);
  p.h.click(centre(p.h, str_id(int_id(list->ID, static_cast<int>(gyr_z)), "gyr_z")));
  p.h.run();
  EXPECT_EQ(p.cfg.ax.channel, "gyr_z");
  ASSERT_TRUE(p.pick(ax, "—"));
  EXPECT_FALSE(p.cfg.ax.channel);
  EXPECT_EQ(p.take_requests(), 2);

  // A stored name the recording lacks is shown as it stands and asks for nothing.
  p.cfg.ay.channel = "acc_q";
  p.h.run(2);
  EXPECT_TRUE(shows(p.log, "acc_q"));
  EXPECT_EQ(p.take_requests(), 0);

  p.h.click(p.at(p.in_body("⟳  Recompute fusion")));
  p.h.run();
  EXPECT_EQ(p.take_requests(), 1);
}

TEST(FusionPanel, NumberRowsKeepTheirRangeAndLeaveStoredValuesAlone) {
  English en;
  PanelHost p;
  p.cfg.gnss_horiz_std = -2.0;  // as a layout file may carry it
  p.cfg.gnss_vert_std = 0.05;
  p.expand("GNSS noise");
  p.h.run(3);
  EXPECT_EQ(p.cfg.gnss_horiz_std, -2.0);
  EXPECT_EQ(p.take_requests(), 0);

  type_into_drag(p.h, p.at(p.in_body("##σ GNSS speed (m/s, 0 = off)")), "2000000000");
  EXPECT_EQ(p.cfg.gnss_vel_std, 1e9);
  EXPECT_GE(p.take_requests(), 1);
  type_into_drag(p.h, p.at(p.in_body("##σ GNSS speed (m/s, 0 = off)")), "0");
  EXPECT_EQ(p.cfg.gnss_vel_std, 0.0);  // the lower end is allowed
  EXPECT_GE(p.take_requests(), 1);

  const ImVec2 v = p.at(p.in_body("##σ vertical position (m)"));
  p.h.drag(v, ImVec2(v.x - 300.0f, v.y), 0, 20);
  EXPECT_EQ(p.cfg.gnss_vert_std, 0.0);
  p.h.run();
  EXPECT_EQ(p.take_requests(), 1);

  // A tick asks at once.
  p.h.click(p.at(p.in_body("Exact GPS (snap position to measurement)")));
  EXPECT_FALSE(p.cfg.gps_exact);
  EXPECT_EQ(p.take_requests(), 1);

  // A collapsed section draws nothing.
  p.expand("GNSS noise");
  EXPECT_FALSE(shows(p.log, "σ horizontal position (m)"));
  p.expand("Mono-antenna (RTS)");
  EXPECT_TRUE(shows(p.log, "χ²/d.o.f. reject gate"));
  p.h.click(p.at(p.in_body("Roll = gyro integration only")));
  EXPECT_FALSE(p.cfg.mono.roll_gyro_only);
  EXPECT_EQ(p.take_requests(), 1);
}

TEST(FusionPanel, PreFilterKindsStartFromTheirDefaults) {
  English en;
  PanelHost p;
  p.cfg.gyro_filter = Filter::low_pass(20.0);
  p.expand("IMU filtering (before fusion)");
  const ImGuiID accel = p.in_body("##Accelerometer");
  const ImGuiID gyro = p.in_body("##Gyroscope");

  ASSERT_TRUE(p.pick(accel, "Low-pass"));
  EXPECT_EQ(p.cfg.accel_filter, Filter::low_pass(5.0));
  EXPECT_TRUE(shows(p.log, "5.00 Hz"));  // the field, in the frame of the pick
  EXPECT_EQ(p.take_requests(), 1);
  ASSERT_TRUE(p.pick(accel, "Low-pass"));
  EXPECT_EQ(p.take_requests(), 0);

  ASSERT_TRUE(p.pick(gyro, "Moving avg"));
  EXPECT_EQ(p.cfg.gyro_filter, Filter::moving_average(100.0));
  EXPECT_TRUE(shows(p.log, "100 ms"));
  ASSERT_TRUE(p.pick(gyro, "Low-pass"));
  EXPECT_EQ(p.cfg.gyro_filter, Filter::low_pass(5.0));  // not 20
  EXPECT_EQ(p.take_requests(), 2);

  // The cut-off keeps its range.
  type_into_drag(p.h, p.at(p.in_body("##Gyroscope_param")), "0");
  EXPECT_EQ(p.cfg.gyro_filter.param, 0.01);
  p.take_requests();

  ASSERT_TRUE(p.pick(gyro, "None"));
  ASSERT_TRUE(p.pick(gyro, "None"));  // already None: still a run
  EXPECT_EQ(p.cfg.gyro_filter, Filter::none());
  EXPECT_EQ(p.take_requests(), 2);
}

TEST(FusionPanel, TextsOfBothLanguagesSectionStatesAndClosing) {
  PanelHost p;
  UI_LANG = 0;
  p.h.run(2);
  for (const char* t :
       {"🧮  Fusion GNSS/INS", "Mode :", "Navigation GNSS/INS", "Acc avant (m/s²)", "GPS cap (°)",
        "Bras de levier antenne GNSS (corps FRD, m)", "Bruits GNSS", "Initialisation",
        "⟳  Recalculer la fusion"})
    EXPECT_TRUE(shows(p.log, t)) << t;
  EXPECT_FALSE(shows(p.log, "Calcul de la fusion…"));
  p.computing = true;
  p.h.run();
  EXPECT_TRUE(shows(p.log, "Calcul de la fusion…"));
  p.computing = false;

  {
    English en;
    p.h.run(2);
    for (const char* t :
         {"🧮  GNSS/INS fusion", "Mode:", "GNSS/INS navigation", "Acc forward (m/s²)",
          "GPS heading (°)", "GNSS noise", "Initialization", "⟳  Recompute fusion"})
      EXPECT_TRUE(shows(p.log, t)) << t;
    p.expand("GNSS noise");
    EXPECT_TRUE(shows(p.log, "σ horizontal position (m)"));
  }
  // The French section was never opened.
  p.h.run(2);
  EXPECT_FALSE(shows(p.log, "σ position horizontale (m)"));
  EXPECT_EQ(p.take_requests(), 0);

  p.h.click(p.h.center_of("Fusion", "##fusion_close"));
  EXPECT_FALSE(p.open);
  EXPECT_EQ(p.take_requests(), 0);
  p.h.run();
  EXPECT_FALSE(shows(p.log, "🧮  Fusion GNSS/INS"));
}

// "Mode:" in the strong text colour of every theme, which stands out from the panel.
TEST(FusionPanel, ModeLabelInTheStrongColour) {
  English en;
  const unsigned char theme = UI_THEME.load();
  for (unsigned t = 0; t < 5; ++t) {
    SCOPED_TRACE(t);
    UI_THEME.store(static_cast<unsigned char>(t));
    PanelHost p;
    apply_theme(nullptr, theme_from_index(t));
    p.h.run(2);
    const auto combo = p.h.rect_of(p.in_body("##fusion_mode"));
    ASSERT_TRUE(combo);
    const ImU32 strong = to_u32(rgb_hex(strong_text_colour()));
    int label_vertices = 0;
    const ImDrawList* dl = p.body()->DrawList;
    for (const ImDrawVert& v : dl->VtxBuffer)
      if (v.pos.x < combo->Min.x && v.pos.y > combo->Min.y && v.pos.y < combo->Max.y &&
          v.col == strong)
        ++label_vertices;
    EXPECT_GT(label_vertices, 12);  // the glyphs of "Mode:"
    // It stands out: far from the panel's fill in brightness.
    const Rgba fill = current_visuals().window_fill, text = rgb_hex(strong_text_colour());
    const auto lum = [](Rgba c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; };
    EXPECT_GT(std::fabs(lum(text) - lum(fill)), 120.0);
  }
  UI_THEME.store(theme);
}

// What the last run had to tell stands under the title, in both languages, naming the mode
// and the time; without notes nothing is shown.
TEST(FusionPanel, NotesOfTheLastRun) {
  PanelHost p;
  p.h.run();
  EXPECT_FALSE(shows(p.log, "⚠"));
  FusionNote diverged;
  diverged.mode = FusionMode::Navigation;
  diverged.time = 21.4;
  diverged.distance = 2700;
  FusionNote reseeded;
  reseeded.kind = FusionNote::Kind::Reseeded;
  reseeded.mode = FusionMode::MonoAntenna;
  reseeded.time = 3.05;
  reseeded.count = 4;
  FusionNote fell_back;
  fell_back.kind = FusionNote::Kind::FellBack;
  fell_back.mode = FusionMode::OrientationMag;
  fell_back.missing = kMagnetometerInput;
  p.notes = {diverged, reseeded, fell_back};
  UI_LANG = 0;
  p.h.run();
  EXPECT_TRUE(shows(p.log,
                    "⚠ Navigation GNSS/INS : la position fusionnée reste à plus de 30 m "
                    "des points GNSS pendant plus de 5 s à partir de t = 21.4 s "
                    "(jusqu'à 2.7 km)."));
  EXPECT_TRUE(shows(p.log,
                    "⚠ Mono-antenne (RTS, dérapage β) : points GNSS refusés, le filtre "
                    "repart du point GNSS à t = 3.0 s (4 fois en tout)."));
  EXPECT_TRUE(shows(p.log,
                    "⚠ Orientation + magnétomètre : absent de l'enregistrement : magnétomètre. "
                    "Le cap est pris de la route GPS."));
  {
    English en;
    p.h.run();
    EXPECT_TRUE(shows(p.log,
                      "⚠ GNSS/INS navigation: the fused position stays more than 30 m "
                      "from the GNSS fixes for more than 5 s from t = 21.4 s (up to "
                      "2.7 km)."));
    EXPECT_TRUE(shows(p.log,
                      "GNSS fixes refused, the filter starts again from the GNSS fix at "
                      "t = 3.0 s (4 times in all)."));
    EXPECT_TRUE(shows(p.log,
                      "⚠ Orientation + magnetometer: not in the recording: magnetometer. The "
                      "heading is taken from the GPS course."));
  }
  EXPECT_EQ(p.take_requests(), 0);
}

}  // namespace
}  // namespace tv

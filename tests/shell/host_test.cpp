// The window host: the drop rules, a channel dropped through the toolkit, maximize.
#include <gtest/gtest.h>

#include "app/window_creators.h"
#include "app/workspace_fixture.h"
#include "instruments/body_dispatch.h"
#include "shell/central_area.h"
#include "shell/window_host.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

std::vector<std::size_t> channels(const std::vector<PlotCurve>& c) {
  std::vector<std::size_t> out;
  for (const auto& x : c) out.push_back(x.channel_index);
  return out;
}

TEST(Host, DropRulesByKind) {
  const Dataset ds = test::small_recording({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
  PlotWindow time = new_plot_window(0, "t", {}, YLayout{});
  add_dropped_channel(time, ds, 2);
  add_dropped_channel(time, ds, 2);   // already shown: nothing
  add_dropped_channel(time, ds, 99);  // not a channel: nothing
  EXPECT_EQ(channels(time.curves), (std::vector<std::size_t>{2}));

  PlotWindow xy = time;
  xy.kind = WindowKind::Xy;
  xy.curves.clear();
  add_dropped_channel(xy, ds, 0);  // X axis first
  add_dropped_channel(xy, ds, 0);  // the X channel may still become a Y curve
  add_dropped_channel(xy, ds, 1);
  EXPECT_EQ(channels(xy.xy_x_curves), (std::vector<std::size_t>{0}));
  EXPECT_EQ(channels(xy.curves), (std::vector<std::size_t>{0, 1}));
  // Colours count the X curves: the ninth curve takes entry 0 again.
  for (std::size_t ch = 2; ch < 9; ++ch) add_dropped_channel(xy, ds, ch);
  EXPECT_EQ(xy.curves[0].color, palette_colour(1));
  EXPECT_EQ(xy.curves[1].color, palette_colour(2));
  EXPECT_EQ(xy.curves[7].color, palette_colour(0));  // the ninth curve with the X curve

  PlotWindow gg = time;
  gg.kind = WindowKind::Gg;
  gg.curves.clear();
  add_dropped_channel(gg, ds, 0);
  add_dropped_channel(gg, ds, 1);
  add_dropped_channel(gg, ds, 2);  // replaces the second
  EXPECT_EQ(channels(gg.curves), (std::vector<std::size_t>{0, 2}));

  PlotWindow xyz = time;
  xyz.kind = WindowKind::Xyz;
  xyz.curves.clear();
  for (std::size_t ch : {0, 1, 2, 3}) add_dropped_channel(xyz, ds, ch);
  EXPECT_EQ(channels(xyz.xy_x_curves), (std::vector<std::size_t>{0}));
  EXPECT_EQ(channels(xyz.curves), (std::vector<std::size_t>{1, 3}));

  EXPECT_EQ(drag_ghost_label("speed"), "\xF0\x9F\x93\x88  speed");
}

TEST(Host, ChannelDroppedOnAFloatingWindowAndMaximize) {
  test::English en;
  test::GuiHarness h;
  App app;
  test::reset_app(app, test::small_recording({"a", "b"}));
  add_psd_window(app);
  add_histogram_window(app);
  const ImRect central(ImVec2(200, 30), ImVec2(1200, 760));
  app.windows[0].pending_geometry = WindowGeometry{{220, 60}, std::array<float, 2>{400, 300}};
  app.windows[1].pending_geometry = WindowGeometry{{700, 60}, std::array<float, 2>{400, 300}};
  std::optional<ShownWindow> shown;
  h.set_frame([&] {
    // A channel row the way the channel panel makes one.
    ImGui::SetNextWindowPos(ImVec2(0, 30));
    ImGui::SetNextWindowSize(ImVec2(200, 400));
    ImGui::Begin("Channels", nullptr, ImGuiWindowFlags_NoMove);
    ImGui::Selectable("b");
    if (ImGui::BeginDragDropSource()) {
      const std::size_t index = 1;
      ImGui::SetDragDropPayload(kChannelPayload, &index, sizeof index);
      ImGui::TextUnformatted(drag_ghost_label("b").c_str());
      ImGui::EndDragDropSource();
    }
    ImGui::End();
    shown = show_plot_window(app.windows[0], *app.dataset, app.cursor, central, {});
    show_plot_window(app.windows[1], *app.dataset, app.cursor, central, {});
  });
  h.run(3);
  ASSERT_TRUE(shown);
  EXPECT_FLOAT_EQ(shown->rect.Min.x, 220);
  EXPECT_FLOAT_EQ(shown->rect.GetWidth(), 400);
  h.drag(h.center_of("Channels", "b"), ImVec2(900, 300), 0, 6);
  h.run();
  EXPECT_TRUE(app.windows[0].curves.empty());
  ASSERT_EQ(app.windows[1].curves.size(), 1u);
  EXPECT_EQ(app.windows[1].curves[0].channel_index, 1u);

  // The size request held for one frame only: the window is resizable again and keeps it.
  ImGuiWindow* win = ImGui::FindWindowByName("###plot_window0");
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->Flags & ImGuiWindowFlags_NoResize, 0);
  EXPECT_FLOAT_EQ(shown->rect.GetWidth(), 400);

  // Maximize over an area too small for the margins gives the 60 × 30 inner minimum.
  const ImRect tiny(ImVec2(300, 100), ImVec2(320, 110));
  app.windows[0].maximize_request = true;
  std::optional<ShownWindow> small;
  h.set_frame(
      [&] { small = show_plot_window(app.windows[0], *app.dataset, app.cursor, tiny, {}); });
  h.run(2);
  ASSERT_TRUE(small);
  EXPECT_FALSE(app.windows[0].maximize_request);
  EXPECT_FLOAT_EQ(small->rect.Min.x, 300);
  EXPECT_FLOAT_EQ(small->rect.GetWidth(), 60 + window_margins().x);
  EXPECT_FLOAT_EQ(small->rect.GetHeight(), 30 + window_margins().y);
}

TEST(Host, NewWindowsCascadeWithoutLandingOnAnOpenOne) {
  test::GuiHarness h;
  App app;
  test::reset_app(app, test::small_recording({"a"}));
  for (int i = 0; i < 9; ++i) add_histogram_window(app);
  // The ninth window's step comes round to the first's.
  const ImRect central(ImVec2(200, 30), ImVec2(1400, 900));
  std::vector<ImVec2> at;
  h.set_frame([&] {
    at.clear();
    for (PlotWindow& w : app.windows)
      if (auto s = show_plot_window(w, *app.dataset, app.cursor, central, {})) at.push_back(s->rect.Min);
  });
  h.run(3);
  ASSERT_EQ(at.size(), 9u);
  for (std::size_t i = 0; i < at.size(); ++i)
    for (std::size_t j = i + 1; j < at.size(); ++j)
      EXPECT_FALSE(at[i].x == at[j].x && at[i].y == at[j].y) << i << " and " << j;
}

}  // namespace
}  // namespace tv

// The kinds table and the body dispatch that reads it; the window's one cache slot.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/lang.h"
#include "instruments/body_dispatch.h"
#include "instruments/instrument_kind.h"
#include "plot_model/plot_window_config.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

constexpr auto kLastKind = WindowKind::Trend;

Dataset one_channel() {
  Dataset ds;
  ds.time = {0, 1, 2, 3};
  Channel c;
  c.name = "speed";
  c.values = {1, 2, 3, 4};
  ds.channels.push_back(c);
  return ds;
}

TEST(Kinds, OneCompleteRowPerKind) {
  std::set<int> seen;
  for (const InstrumentKind& k : instrument_kinds()) {
    SCOPED_TRACE(static_cast<int>(k.kind));
    EXPECT_TRUE(seen.insert(static_cast<int>(k.kind)).second) << "two rows for one kind";
    EXPECT_EQ(&instrument_kind(k.kind), &k);
    EXPECT_NE(k.body, nullptr);
    EXPECT_FALSE(k.title.empty());
    EXPECT_NE(k.title.en, nullptr);
    if (k.menu != KindMenu::None) {
      EXPECT_FALSE(k.menu_label.empty());
    }
    if (!k.hover.empty()) {
      EXPECT_NE(k.hover.en, nullptr);
    }
    EXPECT_NE(k.miniature, nullptr);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kLastKind) + 1);
}

// What the text log captures while `draw` runs inside a window of the harness.
std::string logged_text(test::GuiHarness& h, const std::function<void()>& draw) {
  std::string out;
  h.set_frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("Body", nullptr, ImGuiWindowFlags_NoSavedSettings);
    ImGui::LogToBuffer();
    draw();
    out = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
  });
  h.run(2);
  return out;
}

TEST(Kinds, DispatchDrawsEachKindsBodyFromTheTable) {
  test::GuiHarness h;
  const Dataset ds = one_channel();
  for (const InstrumentKind& k : instrument_kinds()) {
    SCOPED_TRACE(static_cast<int>(k.kind));
    PlotWindow w = new_plot_window(1, "w", {}, YLayout{});
    w.kind = k.kind;
    w.fx3d = true;  // a time window then draws the 3D-planes view
    double cursor = 1.0;
    const std::string by_dispatch =
        logged_text(h, [&] { dispatch_window_body(w, ds, cursor, {}); });
    PlotWindow direct = w;
    const std::string by_row = logged_text(
        h, [&] { k.body(BodyContext{direct, ds, cursor, {}, direct.laps}); });
    EXPECT_EQ(by_dispatch, by_row);
    // Every stand-in shows a hint; the 3D-planes view and the X/Y/Z cloud paint theirs.
    if (k.kind != WindowKind::Time && k.kind != WindowKind::Xyz) {
      EXPECT_FALSE(by_row.empty());
    }
  }
}

struct CountCache : BodyCache {
  int frames = 0;
};
struct OtherCache : BodyCache {
  double value = 2.5;
};

TEST(Kinds, OneCacheSlotPerWindow) {
  PlotWindow w = new_plot_window(1, "w", {}, YLayout{});
  EXPECT_TRUE(w.cache.empty());
  cache_of<CountCache>(w).frames = 3;
  EXPECT_EQ(cache_of<CountCache>(w).frames, 3);  // kept while the type stays

  PlotWindow copy = w;
  EXPECT_TRUE(copy.cache.empty());  // a copy rebuilds its own
  EXPECT_EQ(cache_of<CountCache>(copy).frames, 0);
  copy = w;
  EXPECT_TRUE(copy.cache.empty());

  EXPECT_EQ(cache_of<OtherCache>(w).value, 2.5);  // another type replaces it
  EXPECT_EQ(cache_of<CountCache>(w).frames, 0);
  PlotWindow moved = std::move(w);
  EXPECT_FALSE(moved.cache.empty());
}

}  // namespace
}  // namespace tv

// Floating analysis windows: where new ones open, and a resize with the pointer by the bottom-right
// corner (the stored placement follows; an edge released near another edge snaps to it).
#include <gtest/gtest.h>

#include "app/window_creators.h"
#include "app/workspace_fixture.h"
#include "shell/central_area.h"
#include "shell/workspace.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

const ImRect kArea(ImVec2(200, 30), ImVec2(1200, 730));  // 1000 × 700

ImVec2 plus(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }
#define EXPECT_POINT(got, want)           \
  do {                                    \
    const ImVec2 g_ = (got), w_ = (want); \
    EXPECT_FLOAT_EQ(g_.x, w_.x) << #got;  \
    EXPECT_FLOAT_EQ(g_.y, w_.y) << #got;  \
  } while (0)

struct ResizeFixture {
  test::English en;
  test::GuiHarness h;
  App app;
  ResizeFixture() {
    test::reset_app(app, test::small_recording({"a", "b"}));
    add_psd_window(app);
    add_psd_window(app);
    app.windows[0].pending_geometry = WindowGeometry{{300, 100}, std::array<float, 2>{400, 300}};
    app.windows[1].pending_geometry = WindowGeometry{{900, 400}, std::array<float, 2>{250, 250}};
    h.set_frame([this] { floating_central_area(app, kArea, nullptr); });
    h.run(3);
  }
  ImRect rect(std::size_t i) const {
    return *h.window_rect(fmt::format("###plot_window{}", app.windows[i].id).c_str());
  }
  // The bottom-right corner of window i, a little inside (on the resize grip).
  ImVec2 grip(std::size_t i) const { return plus(rect(i).Max, ImVec2(-4, -4)); }
};

TEST(FloatingResize, CornerDragResizesAndStoresThePlacement) {
  ResizeFixture f;
  EXPECT_POINT(f.rect(0).Min, ImVec2(300, 100));
  EXPECT_POINT(f.rect(0).GetSize(), ImVec2(400, 300));

  // Away from every edge: the size follows the pointer exactly, the corner stays.
  f.h.drag(f.grip(0), plus(f.grip(0), ImVec2(120, 60)), 0, 6);
  f.h.run();
  EXPECT_POINT(f.rect(0).Min, ImVec2(300, 100));
  EXPECT_POINT(f.rect(0).GetSize(), ImVec2(520, 360));
  ASSERT_TRUE(f.app.windows[0].placement);
  const Placement p = *f.app.windows[0].placement;
  EXPECT_FLOAT_EQ(p[0], 0.1f);
  EXPECT_FLOAT_EQ(p[1], 70.0f / 700);
  EXPECT_FLOAT_EQ(p[2], 520.0f / 1000);
  EXPECT_FLOAT_EQ(p[3], 360.0f / 700);
  // The window stays resizable afterwards and the other one was left alone.
  EXPECT_EQ(ImGui::FindWindowByName("###plot_window0")->Flags & ImGuiWindowFlags_NoResize, 0);
  EXPECT_POINT(f.rect(1).GetSize(), ImVec2(250, 250));
}

TEST(FloatingResize, ReleasedEdgesSnapWithinTenPoints) {
  struct Case {
    const char* what;
    ImVec2 by;        // pointer movement of the corner from 700, 400
    ImVec2 expected;  // bottom-right corner afterwards
  };
  // The second window's left edge is at 900 and its top at 400; the area ends at 1200 × 730.
  const Case cases[] = {
      {"right edge 8 short of the other window", ImVec2(192, -100), ImVec2(900, 300)},
      {"right edge 11 short: no snap", ImVec2(189, -100), ImVec2(889, 300)},
      {"bottom edge 7 past the other's top", ImVec2(-200, 7), ImVec2(500, 400)},
      {"bottom edge 6 short of the area's end", ImVec2(-200, 324), ImVec2(500, 730)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ResizeFixture f;
    f.h.drag(f.grip(0), plus(f.grip(0), k.by), 0, 6);
    f.h.run(2);
    EXPECT_POINT(f.rect(0).Min, ImVec2(300, 100));
    EXPECT_POINT(f.rect(0).Max, k.expected);
    const Placement p = *f.app.windows[0].placement;
    EXPECT_FLOAT_EQ(p[2], (k.expected.x - 300) / 1000);
    EXPECT_FLOAT_EQ(p[3], (k.expected.y - 100) / 700);
  }
}

// A window flush with the area's corner, or snapped to its top edge, still follows a drag by its
// title row (the snap of one frame must not hold it there in the next).
TEST(FloatingMove, AWindowAtAnEdgeMovesAndSnapsAgain) {
  ResizeFixture f;
  f.app.windows[0].pending_geometry = WindowGeometry{{200, 30}, std::nullopt};
  f.h.run(2);
  EXPECT_POINT(f.rect(0).Min, ImVec2(200, 30));
  const auto title = [&] { return plus(f.rect(0).Min, ImVec2(150, 12)); };

  f.h.drag(title(), plus(title(), ImVec2(150, 120)), 0, 12);
  f.h.run();
  EXPECT_POINT(f.rect(0).Min, ImVec2(350, 150));

  // Released 6 points under the top edge: flush with it; then dragged away again.
  f.h.drag(title(), plus(title(), ImVec2(0, -114)), 0, 12);
  f.h.run();
  EXPECT_POINT(f.rect(0).Min, ImVec2(350, 30));
  f.h.drag(title(), plus(title(), ImVec2(-40, 100)), 0, 12);
  f.h.run();
  EXPECT_POINT(f.rect(0).Min, ImVec2(310, 130));
}

TEST(FloatingPlacement, NewWindowsOpenOneStepApart) {
  test::English en;
  test::GuiHarness h;
  App app;
  test::reset_app(app, test::small_recording({"a", "b"}));
  add_psd_window(app);
  add_psd_window(app);
  h.set_frame([&] { floating_central_area(app, kArea, nullptr); });
  h.run(2);
  const ImRect a = *h.window_rect(fmt::format("###plot_window{}", app.windows[0].id).c_str());
  const ImRect b = *h.window_rect(fmt::format("###plot_window{}", app.windows[1].id).c_str());
  EXPECT_TRUE(kArea.Contains(a) && kArea.Contains(b));
  EXPECT_NE(a.Min.x, b.Min.x);
  EXPECT_NE(a.Min.y, b.Min.y);
}

}  // namespace
}  // namespace tv

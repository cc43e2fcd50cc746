// Where a window opened from another goes: beside its parent, inside the area, off the corners
// of the windows open.
#include <gtest/gtest.h>

#include "platform/placement.h"

namespace tv {
namespace {

TEST(Placement, BesideTheParentInsideTheArea) {
  const ImRect area(200, 18, 1200, 730);
  struct Case {
    const char* what;
    ImRect parent;
    ImVec2 size;
    bool beside;  // false: the area leaves no side room enough
  } cases[] = {
      {"room on the right", ImRect(220, 40, 500, 300), ImVec2(520, 420), true},
      {"room on the left only", ImRect(900, 40, 1180, 300), ImVec2(520, 420), true},
      // The laps dialog centred, the map asked for: no side has the whole map's room.
      {"centred dialog, narrowed", ImRect(485, 261, 915, 488), ImVec2(520, 420), true},
      {"the virtual channels, the reference", ImRect(470, 260, 930, 489), ImVec2(560, 560), true},
      {"a parent filling the area", ImRect(210, 30, 1190, 720), ImVec2(520, 420), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImRect r = place_beside(c.parent, c.size, area);
    EXPECT_TRUE(area.Contains(r));
    EXPECT_EQ(!r.Overlaps(c.parent), c.beside);
    EXPECT_LE(r.GetWidth(), c.size.x);
    EXPECT_LE(r.GetHeight(), c.size.y);
    if (c.beside) EXPECT_GE(std::min(r.GetWidth(), r.GetHeight()), 160.0f);
  }
  // Never on the corner of an open window: stepped off it.
  const ImRect parent(220, 40, 500, 300);
  const ImRect first = place_beside(parent, ImVec2(300, 200), area);
  const ImRect second = place_beside(parent, ImVec2(300, 200), area, {first});
  EXPECT_NE(second.Min.x, first.Min.x);
  EXPECT_NE(second.Min.y, first.Min.y);
  EXPECT_TRUE(area.Contains(second));
}

}  // namespace
}  // namespace tv

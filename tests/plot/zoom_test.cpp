#include <gtest/gtest.h>

#include <cmath>

#include "plot/zoom_menu.h"

namespace tv {
namespace {

constexpr XRange kDomain{0.0, 100.0};

TEST(TimeZoom, AroundTheCursor) {
  struct Case {
    XRange shown;
    double cursor, k;
    XRange out;
  } cases[] = {
      {{20, 40}, 30, kZoomInFactor, {24, 36}},
      {{20, 40}, -3, kZoomInFactor, {20, 32}},              // cursor left of the view
      {{20, 40}, 99, kZoomInFactor, {28, 40}},              // right of it
      {{0, 100}, 50, kZoomOutFactor, {0, 100}},             // already the domain
      {{80, 100}, 95, kZoomOutFactor, {95 - 15 / 0.6, 100}},  // each end clamped alone
      {{40, 20}, 30, kZoomInFactor, {24, 36}},              // ends in any order
      {{NAN, 20}, 50, kZoomInFactor, {20, 80}},             // not an interval: the domain
  };
  for (const Case& c : cases) {
    const XRange r = zoom_around_cursor(c.shown, c.cursor, c.k, kDomain);
    EXPECT_NEAR(r.first, c.out.first, 1e-9) << c.shown.first << " " << c.cursor;
    EXPECT_NEAR(r.second, c.out.second, 1e-9) << c.shown.first << " " << c.cursor;
  }
}

TEST(TimeZoom, HistoryCappedUndoRedo) {
  PlotWindow w;
  for (int i = 0; i < 60; ++i) zoom_by(w, {double(i), double(i) + 10}, 5, kZoomInFactor, kDomain);
  ASSERT_EQ(w.zoom_history.size(), 50u);
  EXPECT_EQ(w.zoom_history.front(), (XRange{10, 20}));
  EXPECT_EQ(w.zoom_history.back(), (XRange{59, 69}));

  // Undo then redo returns to the range shown before the undo.
  ASSERT_TRUE(zoom_undo(w, {1, 2}));
  EXPECT_EQ(w.pending_x_view, (XRange{59, 69}));
  ASSERT_TRUE(zoom_redo(w, {59, 69}));
  EXPECT_EQ(w.pending_x_view, (XRange{1, 2}));
  EXPECT_EQ(w.zoom_history.size(), 50u);
  // A new step after an undo empties the redo list.
  zoom_undo(w, {1, 2});
  zoom_max(w, {59, 69}, kDomain);
  EXPECT_EQ(w.pending_x_view, kDomain);
  EXPECT_TRUE(w.zoom_redo.empty());
  EXPECT_FALSE(zoom_redo(w, {0, 100}));
  PlotWindow empty;
  EXPECT_FALSE(zoom_undo(empty, {0, 1}));
  EXPECT_FALSE(empty.pending_x_view);
  EXPECT_TRUE(empty.zoom_redo.empty());
}

}  // namespace
}  // namespace tv

// The two-finger pinch of touch mode zooms a time window's X range about the cursor that the
// pointer (the touching hand) placed, and only in touch mode.
#include <SDL.h>

#include <gtest/gtest.h>

#include "time_plot_fixture.h"

namespace tv {
namespace {

using test::TimePlotHost;
using test::ramp_recording;
using test::time_window;

void finger(Uint32 type, SDL_FingerID id, ImVec2 p, ImVec2 display) {
  SDL_Event ev{};
  ev.type = type;
  ev.tfinger.fingerId = id;
  ev.tfinger.x = p.x / display.x;
  ev.tfinger.y = p.y / display.y;
  frame_input().handle_event(ev, display.x, display.y);
}

// Two fingers 100 points apart about `c` spread to `spread` × 100 points, centred on `c`
// again; the pinch counts for the next frame.
void pinch(ImVec2 c, float spread, ImVec2 display) {
  finger(SDL_FINGERDOWN, 1, ImVec2(c.x - 50, c.y), display);
  finger(SDL_FINGERDOWN, 2, ImVec2(c.x + 50, c.y), display);
  finger(SDL_FINGERMOTION, 1, ImVec2(c.x - 50 * spread, c.y), display);
  finger(SDL_FINGERMOTION, 2, ImVec2(c.x + 50 * spread, c.y), display);
}

void lift(ImVec2 c, ImVec2 display) {
  finger(SDL_FINGERUP, 1, c, display);
  finger(SDL_FINGERUP, 2, c, display);
}

TEST(TimePlotPinch, SpreadZoomsInAboutThePinchCentre) {
  struct Case {
    bool touch;
    float spread;
    double span;  // expected after one pinch, from 0 … 100 s
  };
  for (const Case k : {Case{true, 2.0f, 50.0}, Case{true, 4.0f, 25.0}, Case{false, 2.0f, 100.0}}) {
    SCOPED_TRACE(testing::Message() << "touch " << k.touch << " spread " << k.spread);
    TimePlotHost host;
    const ImVec2 display = host.h.io().DisplaySize;
    const Dataset ds = ramp_recording();  // 0 … 100 s
    std::vector<PlotWindow> w{time_window(ds, 0, {0})};
    w[0].touch_input = k.touch;
    double cursor = 0.0;
    host.show(w, ds, cursor);
    host.h.run(2);
    ASSERT_EQ(w[0].x_range, (XRange{0.0, 100.0}));

    // The hand rests at 30 % of the plot: the cursor is there, and so is the pinch centre.
    const ImVec2 c = host.at(0, 0.3, 0.5);
    host.h.move_to(c);
    const double at_centre = cursor;
    ASSERT_NEAR(at_centre, 30.0, 0.5);
    pinch(c, k.spread, display);
    host.h.run();
    lift(c, display);

    // The pinch factor is a float: spans agree to its precision.
    const XRange r = w[0].x_range;
    EXPECT_NEAR(r.second - r.first, k.span, 1e-4);
    // The time under the pinch centre keeps its place on the screen.
    EXPECT_NEAR((at_centre - r.first) / (r.second - r.first), at_centre / 100.0, 1e-7);
    EXPECT_NEAR(cursor, at_centre, 0.5 * k.span / 100.0);
    // The factor lasted one frame: the range stays.
    host.h.run();
    EXPECT_NEAR(w[0].x_range.second - w[0].x_range.first, k.span, 1e-4);
  }
}

TEST(TimePlotPinch, PinchingInAndOutsideThePlot) {
  TimePlotHost host;
  const ImVec2 display = host.h.io().DisplaySize;
  const Dataset ds = ramp_recording();
  std::vector<PlotWindow> w{time_window(ds, 0, {0})};
  w[0].touch_input = true;
  w[0].pending_x_view = XRange{40.0, 60.0};
  double cursor = 50.0;
  host.show(w, ds, cursor);
  host.h.run(2);
  ASSERT_NEAR(w[0].x_range.first, 40.0, 1e-9);

  // A pinch centred off the plot, with the pointer away, leaves the window alone.
  pinch(ImVec2(display.x / 2, display.y - 5), 2.0f, display);
  host.h.run();
  lift(ImVec2(display.x / 2, display.y - 5), display);
  EXPECT_NEAR(w[0].x_range.first, 40.0, 1e-9);
  EXPECT_NEAR(w[0].x_range.second, 60.0, 1e-9);

  // Fingers closing over the plot zoom out about the cursor, at most to the whole recording.
  const ImVec2 mid = host.at(0, 0.5, 0.5);
  pinch(mid, 0.5f, display);
  host.h.run();
  lift(mid, display);
  EXPECT_NEAR(w[0].x_range.first, 30.0, 1e-4);
  EXPECT_NEAR(w[0].x_range.second, 70.0, 1e-4);
  pinch(mid, 0.1f, display);
  host.h.run();
  lift(mid, display);
  EXPECT_EQ(w[0].x_range, (XRange{0.0, 100.0}));
}

}  // namespace
}  // namespace tv

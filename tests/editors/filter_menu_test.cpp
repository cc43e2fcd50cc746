// The curve filter and channel filter menus: working values, picks, edits and value ranges.
#include <gtest/gtest.h>

#include "editors/filter_menu.h"
#include "support/gui_harness.h"
#include "ui/channel_panel_support.h"

namespace tv {
namespace {

using namespace test;

// A value is taken from the filter if it is of that kind and finite; otherwise 5 Hz or 100 ms
// stands in. A 250 ms moving average thus gives a cutoff of 5 and a window of 250.
TEST(FilterMenu, WorkingValuesComeFromTheCurrentFilterOnly) {
  struct Case {
    Filter current;
    double cutoff, window;
  };
  for (const Case& c :
       {Case{Filter::none(), 5.0, 100.0}, Case{Filter::low_pass(2.0), 2.0, 100.0},
        Case{Filter::moving_average(250.0), 5.0, 250.0}, Case{Filter::low_pass(NAN), 5.0, 100.0}}) {
    EXPECT_EQ(working_cutoff(c.current), c.cutoff);
    EXPECT_EQ(working_window(c.current), c.window);
  }
}

// Draws both menus from the same current filter, each in its own window with its own request slot.
// Picks are not copied into current, so an edit starts from the filter the test put there. The
// texts of both windows end up in log, the curve's first.
struct FilterHost {
  GuiHarness h;
  English en;
  Filter current;
  std::optional<Filter> pending;
  std::optional<ChannelFilterRequest> channel_pending;
  std::string log;
  FilterHost() {
    h.set_frame([this] {
      log = logged_text([this] {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("Curve");
        signal_filter_menu(current, pending);
        ImGui::End();
      });
      log += logged_text([this] {
        ImGui::SetNextWindowPos(ImVec2(20, 400));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("Channel");
        // 7 is the channel index that comes back in the request.
        channel_filter_menu(current, 7, channel_pending);
        ImGui::End();
      });
    });
    h.run(2);
  }
  ImVec2 at(const char* window, const std::string& path) {
    return h.center_of(window, ui_text(path));
  }
};

TEST(FilterMenu, PicksAndEditsWriteThePendingSlot) {
  FilterHost f;
  EXPECT_TRUE(shows(f.log, "Signal filter"));
  EXPECT_TRUE(shows(f.log, "Applied everywhere the channel is shown"));
  EXPECT_TRUE(shows(f.log, "5.00 Hz"));
  EXPECT_TRUE(shows(f.log, "100 ms"));
  EXPECT_FALSE(f.pending);  // drawing alone asks for nothing

  f.h.click(f.at("Curve", "lowpass/Low-pass"));
  EXPECT_EQ(f.pending, Filter::low_pass(5.0));
  f.h.click(f.at("Channel", "None"));
  EXPECT_EQ(f.channel_pending, (ChannelFilterRequest{7, Filter::none()}));

  // Editing the cutoff of a curve with a moving average switches it to a low-pass filter.
  f.current = Filter::moving_average(250.0);
  // Emptied because the low-pass filter from the first pick would still be there.
  f.pending.reset();
  f.h.run();
  const ImVec2 cutoff = f.at("Curve", "lowpass/##value");
  // The cutoff starts at the default 5 Hz, as a moving average has none; 200 pixels to the left
  // takes it down to the 0.01 limit.
  f.h.drag(cutoff, ImVec2(cutoff.x - 200, cutoff.y));
  EXPECT_EQ(f.pending, Filter::low_pass(0.01));  // stops at the lower end
}

TEST(FilterMenu, TypedValuesAreBroughtIntoRangeAndNonNumbersRefused) {
  FilterHost f;
  struct Case {
    const char* row;
    const char* typed;
    std::optional<Filter> expected;
  };
  for (const Case& c : {Case{"lowpass/##value", "5000", Filter::low_pass(1000.0)},
                        Case{"movavg/##value", "0", Filter::moving_average(1.0)},
                        Case{"movavg/##value", "90000", Filter::moving_average(60000.0)},
                        Case{"lowpass/##value", "nan", std::nullopt},
                        Case{"movavg/##value", "inf", std::nullopt}}) {
    // Without this, the refused inputs would find the previous case's filter instead of nothing.
    f.pending.reset();
    type_into_drag(f.h, f.at("Curve", c.row), c.typed);
    EXPECT_EQ(f.pending, c.expected) << c.typed;
  }
}

}  // namespace
}  // namespace tv

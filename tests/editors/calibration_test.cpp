// The calibration editor: working values, requests from each row, "Reset to raw", and the
// numbers a calibration may not take.
#include <gtest/gtest.h>

#include "editors/calibration_editor.h"
#include "support/gui_harness.h"
#include "ui/channel_panel_support.h"

namespace tv {
namespace {

using namespace test;

// Opens a menu whose body rebuilds the working values from cal each time it is drawn. Nothing
// copies request back into cal, so an edit shows up in request alone, and a test that changes cal
// runs a frame before it acts on the menu. menu is declared last so that it is destroyed before
// the harness it was built on.
struct CalHost {
  GuiHarness h;
  English en;
  std::optional<ChannelCal> cal;
  std::optional<CalibrationRequest> request;
  std::unique_ptr<MenuHost<GuiHarness>> menu;
  CalHost() {
    menu = std::make_unique<MenuHost<GuiHarness>>(h, [this] {
      CalibrationWorking w = calibration_working(cal);
      calibration_menu(w.slope, w.offset, w.unit, request, 3, w.present);
    });
    menu->open_menu();
  }
  ImVec2 row(const char* id) { return menu->item(std::string("calibration/") + id); }
};

TEST(CalibrationEditor, RawChannelGetsACalibrationFromItsFirstEdit) {
  CalHost c;
  EXPECT_TRUE(shows(c.menu->log, "shown = slope × raw + offset"));
  EXPECT_TRUE(shows(c.menu->log, "1.000"));
  EXPECT_TRUE(shows(c.menu->log, "m/s², bar…"));
  EXPECT_FALSE(shows(c.menu->log, "Reset to raw"));
  EXPECT_FALSE(c.request);

  c.h.click(c.row("##unit"));
  c.h.type_text("bar");
  ASSERT_TRUE(c.request);
  EXPECT_EQ(c.request->channel_index, 3u);
  // The identity values 1 and 0 fill in the fields that were not typed.
  EXPECT_EQ(c.request->cal, (ChannelCal{1.0, 0.0, "bar"}));
}

TEST(CalibrationEditor, SlopeAndOffsetRefuseNonFiniteNumbers) {
  CalHost c;
  c.cal = ChannelCal{2.0, 1.0, "kPa"};
  c.h.run();
  for (const char* typed : {"inf", "nan", "-inf"}) {
    type_into_drag(c.h, c.row("##slope"), typed);
    type_into_drag(c.h, c.row("##offset"), typed);
  }
  EXPECT_FALSE(c.request);
  type_into_drag(c.h, c.row("##offset"), "-4.5");
  ASSERT_TRUE(c.request);
  // A request carries the whole calibration: slope and unit come from the stored one, beside the
  // typed offset.
  EXPECT_EQ(c.request->cal, (ChannelCal{2.0, -4.5, "kPa"}));
}

TEST(CalibrationEditor, ResetToRawRemovesAndCloses) {
  CalHost c;
  c.cal = ChannelCal{2.0, 1.0, "kPa"};
  c.h.run();
  ASSERT_TRUE(shows(c.menu->log, "Reset to raw"));
  c.h.click(c.row("Reset to raw"));
  c.h.run();
  ASSERT_TRUE(c.request);
  // A request with an empty calibration means removal, unlike no request at all.
  EXPECT_EQ(c.request->cal, std::nullopt);
  EXPECT_FALSE(c.menu->open);
}

TEST(CalibrationEditor, WorkingValuesOfAStoredCalibration) {
  const CalibrationWorking raw = calibration_working(std::nullopt);
  EXPECT_EQ(raw.slope, 1.0);
  EXPECT_EQ(raw.offset, 0.0);
  EXPECT_FALSE(raw.present);
  // Non-finite stored numbers fall back to 1 and 0, yet present stays true because a calibration
  // is still stored.
  const CalibrationWorking bad = calibration_working(ChannelCal{NAN, INFINITY, "u"});
  EXPECT_EQ(bad.slope, 1.0);
  EXPECT_EQ(bad.offset, 0.0);
  EXPECT_TRUE(bad.present);
  EXPECT_EQ(bad.unit, "u");
}

}  // namespace
}  // namespace tv

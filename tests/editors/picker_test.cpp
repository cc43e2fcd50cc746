// The channel picker inside a context menu, the channel label and the name pickers of the
// dialogs.
#include <gtest/gtest.h>

#include <sstream>

#include "editors/channel_picker.h"
#include "support/gui_harness.h"
#include "ui/channel_panel_support.h"

namespace tv {
namespace {

using namespace test;

// Lines of the log that are channel names of `ds`, in the order drawn.
std::vector<std::string> listed(const std::string& log, const Dataset& ds) {
  // Leading spaces are stripped before an exact comparison with the channel names, so other text
  // such as the search hint drops out.
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.front() == ' ') line.erase(0, 1);
    for (const auto& c : ds.channels)
      if (line == c.name) {
        out.push_back(line);
        // Two channels with the same name must not add one line twice.
        break;
      }
  }
  return out;
}

// Puts the picker in a context menu on a button. popup is the ID of that menu, and changing it
// gives the picker another place. picked is written when a pick arrives and is not cleared by
// later frames, so the test can read it after the menu has closed.
struct PickerHost {
  GuiHarness h;
  English en;
  Dataset ds;
  std::optional<std::size_t> current, picked;
  std::string log;
  bool menu_open = false;
  const char* popup = "ctx";

  explicit PickerHost(Dataset d) : ds(std::move(d)) {
    h.set_frame([this] {
      log = logged_text([this] {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(300, 100));
        ImGui::Begin("Host");
        ImGui::Button("chan");
        menu_open = ImGui::BeginPopupContextItem(popup);
        if (menu_open) {
          if (auto p = channel_picker(ds, current)) picked = p;
          ImGui::EndPopup();
        }
        ImGui::End();
      });
    });
    h.run(2);
  }
  void open() {
    // Button 1 is the right one, which opens a context menu.
    h.click(h.center_of("Host", "chan"), 1);
    h.run();
    // A failed ASSERT returns from open, not from the test that called it.
    ASSERT_TRUE(menu_open);
  }
  ImGuiWindow* menu() { return window_named_like("##Popup_"); }
  ImVec2 search_field() { return centre(h, str_id(menu()->ID, "##chan_picker_search")); }
  ImVec2 row(std::size_t i) {
    ImGuiWindow* list = window_named_like("##chan_picker_list");
    // The index is the channel's place in the dataset, not in the sorted list, so a row keeps its
    // ID when the search hides others.
    return centre(h, str_id(int_id(list->ID, static_cast<int>(i)), ds.channels[i].name.c_str()));
  }
};

TEST(ChannelPicker, SortedRowsSearchAndPickClosesTheMenu) {
  // Sorting ignores case, and _ comes before the letter c, so a_2 precedes acc_x.
  PickerHost p(dataset_of({"b", "A", "a_2", "a", "acc_x", "Acc_Y"}));
  p.current = 3;
  p.open();
  // Equal lower-cased names keep their order; a name sorts before its extensions.
  EXPECT_EQ(listed(p.log, p.ds),
            (std::vector<std::string>{"A", "a", "a_2", "acc_x", "Acc_Y", "b"}));
  EXPECT_TRUE(shows(p.log, "Search…"));

  p.h.click(p.search_field());
  // Outer spaces and case do not count in a search.
  p.h.type_text("  ACC ");
  p.h.run();
  EXPECT_EQ(listed(p.log, p.ds), (std::vector<std::string>{"acc_x", "Acc_Y"}));

  p.h.click(p.row(5));
  p.h.run();
  EXPECT_EQ(p.picked, 5u);
  EXPECT_FALSE(p.menu_open);

  // The search text is still there at the next opening; a search matching nothing says so.
  p.open();
  EXPECT_EQ(listed(p.log, p.ds), (std::vector<std::string>{"acc_x", "Acc_Y"}));
  p.h.click(p.search_field());
  p.h.type_text("zz");
  p.h.run();
  EXPECT_TRUE(listed(p.log, p.ds).empty());
  EXPECT_TRUE(shows(p.log, "No channel"));
}

TEST(ChannelPicker, SearchTextBelongsToOnePlace) {
  PickerHost p(dataset_of({"speed", "rpm"}));
  p.open();
  p.h.click(p.search_field());
  p.h.type_text("rp");
  p.h.run();
  EXPECT_EQ(listed(p.log, p.ds), std::vector<std::string>{"rpm"});
  p.h.press_key(SDL_SCANCODE_ESCAPE);  // leaves the field
  p.h.click(ImVec2(600, 600));         // closes the menu
  // The remembered search goes with the popup's ID, so under another ID the picker starts with an
  // empty search.
  p.popup = "other";
  p.open();
  EXPECT_EQ(listed(p.log, p.ds), (std::vector<std::string>{"rpm", "speed"}));
}

TEST(ChannelPicker, EmptyDatasetShowsNoChannel) {
  PickerHost p(Dataset{});
  p.open();
  EXPECT_TRUE(shows(p.log, "No channel"));
}

TEST(ChannelLabel, UnitInBracketsWhenPresent) {
  Dataset ds = dataset_of({"oil_p", "oil_p", "oil_p", "rpm"});
  ds.channels[0].cal = ChannelCal{1.0, 0.0, "  bar "};
  ds.channels[1].cal = ChannelCal{2.0, 1.0, "   "};
  // Units are trimmed, a blank one counts as none, and an index past the end gives an empty label.
  EXPECT_EQ(channel_label(ds, 0), "oil_p [bar]");
  EXPECT_EQ(channel_label(ds, 1), "oil_p");
  EXPECT_EQ(channel_label(ds, 2), "oil_p");
  EXPECT_EQ(channel_label(ds, 4), "");
}

TEST(NamePickers, CurrentIsTheFirstExactNameAndAPickCopiesTheName) {
  Dataset ds = dataset_of({"run2:gps_lat", "speed", "speed"});
  // No suffix matching: "gps_lat" names no channel here, although find_channel finds one.
  EXPECT_FALSE(exact_channel_index(ds, "gps_lat"));
  EXPECT_TRUE(find_channel(ds, "gps_lat"));
  EXPECT_EQ(exact_channel_index(ds, "speed"), 1u);

  GuiHarness h;
  std::string target = "speed";
  bool changed = false;
  h.set_frame([&] {
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::Begin("Dialog");
    map_channel_picker(ds, target, changed);
    ImGui::End();
  });
  h.run(2);
  EXPECT_FALSE(changed);
  ImGuiWindow* list = window_named_like("##chan_picker_list");
  ASSERT_TRUE(list);
  // Channel 2 has the same name as the current target, so the text stays "speed", yet the pick is
  // still reported as a change.
  h.click(centre(h, str_id(int_id(list->ID, 2), "speed")));
  EXPECT_TRUE(changed);
  EXPECT_EQ(target, "speed");
  // Cleared so that the next check sees the second pick alone.
  changed = false;
  h.click(centre(h, str_id(int_id(list->ID, 0), "run2:gps_lat")));
  EXPECT_TRUE(changed);
  EXPECT_EQ(target, "run2:gps_lat");
}

}  // namespace
}  // namespace tv

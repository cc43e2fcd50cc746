// A headless host for the time window's menu: a plot area that opens the menu on a right click
// (or from the gear in touch mode), the Max & Min window when it is open, and helpers that find
// the menu's widgets by label in the open popups.
#pragma once

#include <initializer_list>
#include <string>
#include <variant>

#include <imgui.h>
#include <imgui_internal.h>

#include "platform/fonts.h"
#include "plot/minmax_window.h"
#include "plot/time_menu.h"
#include "editors/number_input.h"
#include "plot/zoom_menu.h"
#include "support/gui_harness.h"
#include "ui/channel_panel_support.h"

namespace tv::test {

// speed (unit " km/h " with blanks) at 10 Hz, rpm at 10 Hz, both over 0 … 0.9 s.
inline Dataset menu_dataset() {
  Dataset ds;
  for (int i = 0; i < 10; ++i) ds.time.push_back(i * 0.1);
  Channel speed = make_channel("speed", {5, 7, 9, 4, 1, 3, 8, 6, 2, 0});
  speed.cal = ChannelCal{1.0, 0.0, " km/h "};
  ds.channels.push_back(speed);
  ds.channels.push_back(make_channel("rpm", {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
  return ds;
}

using IdPart = std::variant<std::string, int>;

struct TimeMenuHost {
  GuiHarness h;
  Dataset ds = menu_dataset();
  PlotWindow w;
  double cursor = 0.25;
  bool touch = false;
  XRange domain{0.0, 0.9};
  ScreenRect plot{50, 50, 750, 450};

  TimeMenuHost() {
    w = new_plot_window(7, "T", {}, YLayout{});
    w.curves.push_back(new_plot_curve(ds, 0, {255, 0, 0, 255}));
    w.curves.push_back(new_plot_curve(ds, 1, {0, 255, 0, 255}));
    w.x_range = {0.0, 0.9};
    h.set_frame([this] { frame(); });
    h.run(2);
  }
  void frame() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(h.io().DisplaySize);
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::SetCursorScreenPos(ImVec2(plot.x0, plot.y0));
    ImGui::InvisibleButton("plot", ImVec2(plot.width(), plot.height()),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    touch_gear_button("time_menu_popup", plot, secondary, touch,
                      [this] { time_window_menu_ui(w, cursor, w.x_range, domain, ds); });
    ImGui::End();
    if (w.minmax_window_open) min_max_window(w, ds, domain, cursor);
  }

  // Opens the menu as the user would: a right click on the plot, or a tap on the gear.
  void open_menu() {
    if (!touch) {
      h.click(ImVec2(300, 200), 1);
    } else {
      ImGuiWindow* gear = window_named_like("time_menu_popup/touch_gear");
      h.click(gear ? ImVec2(gear->Pos.x + 10, gear->Pos.y + 10) : ImVec2(-1, -1));
    }
    h.run();
  }
  // The open popup at a depth (0 = the menu, 1 = a submenu of it), or null.
  ImGuiWindow* popup(int level) const {
    return level < GImGui->OpenPopupStack.Size ? GImGui->OpenPopupStack[level].Window : nullptr;
  }
  ImGuiID id(int level, std::initializer_list<IdPart> path) const {
    ImGuiWindow* p = popup(level);
    if (!p) return 0;
    ImGuiID seed = p->ID;
    for (const IdPart& part : path) {
      if (const auto* s = std::get_if<std::string>(&part)) {
        const std::string t = ui_text(*s);
        seed = ImHashStr(t.c_str(), 0, seed);
      } else {
        const int n = std::get<int>(part);
        seed = ImHashData(&n, sizeof n, seed);
      }
    }
    return seed;
  }
  bool drawn(int level, std::initializer_list<IdPart> path) const { return h.rect_of(id(level, path)).has_value(); }
  // A click, then one more frame so that the last frame shows its effect.
  void click(int level, std::initializer_list<IdPart> path) {
    h.click(centre(h, id(level, path)));
    h.run();
  }
  // Hovers a submenu entry until its submenu is open.
  void hover(int level, std::initializer_list<IdPart> path) { h.move_to(centre(h, id(level, path)), 3); }
  bool menu_open() const { return popup(0) != nullptr; }
  // Every text of the open menus in the last frame.
  std::string texts() {
    std::string log;
    h.set_frame([&] { log = logged_text([this] { frame(); }); });
    h.run();
    h.set_frame([this] { frame(); });
    return log;
  }
};

}  // namespace tv::test

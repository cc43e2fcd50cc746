// The headless harness behind a facade without the theme's colour type: the application
// object's headers spell that type differently, so its tests cannot include the harness itself.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

namespace tv::test {

class GuiHarness;

class PanelHarness {
 public:
  PanelHarness();
  ~PanelHarness();
  void set_frame(std::function<void()> body);
  void run(int n = 1);
  void move_to(ImVec2 p, int frames = 1);
  void click(ImVec2 p, int button = 0);
  void double_click(ImVec2 p, int button = 0);
  void type_text(const std::string& utf8);
  void press_key(int scancode);
  ImGuiIO& io();
  std::optional<ImRect> rect_of(ImGuiID id) const;

 private:
  std::unique_ptr<GuiHarness> h_;
};

}  // namespace tv::test

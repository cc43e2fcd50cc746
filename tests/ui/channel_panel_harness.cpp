/*
 * Passes each call on to the one GuiHarness owned through h_, which holds the frame body, the
 * input state and the widget rectangles.
 */
#include "ui/channel_panel_harness.h"

#include "support/gui_harness.h"

namespace tv::test {

PanelHarness::PanelHarness() : h_(std::make_unique<GuiHarness>()) {}
// The unique_ptr can delete its GuiHarness only where that type is complete, as it is here.
PanelHarness::~PanelHarness() = default;
void PanelHarness::set_frame(std::function<void()> body) { h_->set_frame(std::move(body)); }
void PanelHarness::run(int n) { h_->run(n); }
void PanelHarness::move_to(ImVec2 p, int frames) { h_->move_to(p, frames); }
void PanelHarness::click(ImVec2 p, int button) { h_->click(p, button); }
void PanelHarness::double_click(ImVec2 p, int button) { h_->double_click(p, button); }
void PanelHarness::type_text(const std::string& utf8) { h_->type_text(utf8); }
void PanelHarness::press_key(int scancode) { h_->press_key(scancode); }
ImGuiIO& PanelHarness::io() { return h_->io(); }
std::optional<ImRect> PanelHarness::rect_of(ImGuiID id) const { return h_->rect_of(id); }

}  // namespace tv::test

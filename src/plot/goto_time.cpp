/*
 * Draws the go-to window and turns its text into a cursor time. goto_time_window gathers a
 * submission from the input row, and only after the window has ended parses the text and limits it
 * to the domain. The typed text lives in the window's goto_text between frames.
 */
#include "plot/goto_time.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <imgui.h>

#include "base/lang.h"
#include "platform/fonts.h"
#include "editors/number_input.h"

namespace tv {

std::optional<double> goto_time_target(std::string_view text, XRange domain) {
  const auto v = parse_typed_number(text, true);
  if (!v) return std::nullopt;
  // With a domain of 0 to 120, 150 becomes 120.
  return std::clamp(*v, domain.first, domain.second);
}

void goto_time_input(std::string& text, bool& submit) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(ui_text(tr("temps (s) :", "time (s):")).c_str());
  ImGui::SameLine();
  char buf[128];
  const std::size_t n = std::min(text.size(), sizeof buf - 1);
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(90.0f);
  if (ImGui::InputText("##goto_time", buf, sizeof buf)) text = buf;
  // Tests the field just drawn, so no widget may come between. Enter tells a submission from a
  // focus lost by Tab or a click.
  if (ImGui::IsItemDeactivated() &&
      (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter))))
    submit = true;
  ImGui::SameLine();
  if (ImGui::Button("OK")) submit = true;
}

void goto_time_row(std::string& text, bool& submit) { goto_time_input(text, submit); }

bool goto_time_window(PlotWindow& w, double& cursor, XRange domain) {
  if (!w.goto_open) return false;
  const std::string title =
      ui_text(fmt::format("{}###moveto_wnd{}", tr("Aller à\u2026", "Go to\u2026"), w.id));
  bool open = true;
  bool submit = false;
  if (ImGui::Begin(title.c_str(), &open,
                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    goto_time_row(w.goto_text, submit);
  ImGui::End();
  if (!submit) {
    // Without a submission, the title bar's close button decides whether the window stays.
    w.goto_open = open;
    return false;
  }
  w.goto_open = false;
  const auto t = goto_time_target(w.goto_text, domain);
  if (!t) return false;
  cursor = *t;
  return true;
}

}  // namespace tv

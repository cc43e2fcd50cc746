// Helpers of the channel panel and menu tests: the texts drawn in a frame (through the
// toolkit's text log), windows found by a part of their name, and widget ids under a window.
// Free of the theme's colour type, so that tests of the application object can use it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/lang.h"
#include "data/dataset.h"
#include "platform/fonts.h"

namespace tv::test {

// Every text the toolkit rendered during `body` (masked fields are not logged by the toolkit).
// The log is read back through the toolkit's own clipboard, which the harness does not share.
inline std::string logged_text(const std::function<void()>& body) {
  ImGui::SetClipboardText("");
  ImGui::LogToClipboard();
  body();
  ImGui::LogFinish();
  const char* text = ImGui::GetClipboardText();
  return text ? text : "";
}

inline bool shows(const std::string& log, const std::string& text) {
  return log.find(ui_text(text)) != std::string::npos;
}

// The most recently created window whose name contains `part` and no child part after it (child
// areas are named after their parents: "Parent/child_ID"), or null.
inline ImGuiWindow* window_named_like(const std::string& part) {
  for (int i = GImGui->Windows.Size - 1; i >= 0; --i) {
    ImGuiWindow* w = GImGui->Windows[i];
    const std::string name = w->Name;
    const auto at = name.find(part);
    if (w->Active && at != std::string::npos && name.find('/', at + part.size()) == std::string::npos) return w;
  }
  return nullptr;
}

inline ImGuiID str_id(ImGuiID seed, const char* s) { return ImHashStr(s, 0, seed); }
inline ImGuiID int_id(ImGuiID seed, int n) { return ImHashData(&n, sizeof n, seed); }

template <class Harness>
ImVec2 centre(const Harness& h, ImGuiID id) {
  auto r = h.rect_of(id);
  return r ? r->GetCenter() : ImVec2(-10000, -10000);
}

inline Channel make_channel(std::string name, std::vector<double> values = {0.0, 1.0, 2.0},
                            std::optional<std::vector<double>> time = std::nullopt) {
  Channel c;
  c.name = std::move(name);
  c.values = std::move(values);
  c.time = std::move(time);
  return c;
}

inline Dataset dataset_of(std::initializer_list<const char*> names) {
  Dataset ds;
  ds.time = {0.0, 0.01, 0.02};
  for (const char* n : names) ds.channels.push_back(make_channel(n));
  return ds;
}

struct English {
  unsigned char saved = UI_LANG.load();
  English() { UI_LANG = 1; }
  ~English() { UI_LANG = saved; }
};

}  // namespace tv::test

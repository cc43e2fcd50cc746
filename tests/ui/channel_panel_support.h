// Helpers of the channel panel and menu tests: the texts drawn in a frame (through the
// toolkit's text log), windows found by a part of their name, and widget ids under a window.
// Free of the theme's colour type, so that tests of the application object can use it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <SDL_scancode.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/lang.h"
#include "data/dataset.h"
#include "platform/fonts.h"
#include "support/dataset_fixture.h"

namespace tv::test {

// Every text the toolkit rendered during `body` (masked fields are not logged by the toolkit).
// The log is read back through the toolkit's own clipboard, which the harness does not share.
// The toolkit ends a log at the end of the first top-level window (popups and tooltips
// included): log one window per call.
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

// The id of a widget under `seed`: each part of a path "a/b/##c" is pushed in turn.
inline ImGuiID str_id(ImGuiID seed, const std::string& path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    seed = ImHashStr(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start).c_str(), 0, seed);
    if (slash == std::string::npos) return seed;
    start = slash + 1;
  }
}
inline ImGuiID int_id(ImGuiID seed, int n) { return ImHashData(&n, sizeof n, seed); }

template <class Harness>
ImVec2 centre(const Harness& h, ImGuiID id) {
  auto r = h.rect_of(id);
  return r ? r->GetCenter() : ImVec2(-10000, -10000);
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

// A window "Host" with a button "menu" whose right click opens a context menu drawing `body`;
// `open` tells whether the menu was drawn in the last frame. Works with any harness type.
template <class Harness>
struct MenuHost {
  Harness& h;
  std::function<void()> body;
  std::string log;
  bool open = false;
  explicit MenuHost(Harness& harness, std::function<void()> b) : h(harness), body(std::move(b)) {
    h.set_frame([this] {
      log = logged_text([this] {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(200, 80));
        ImGui::Begin("Host");
        ImGui::Button("menu");
        open = ImGui::BeginPopupContextItem("ctx");
        if (open) {
          body();
          ImGui::EndPopup();
        }
        ImGui::End();
      });
    });
    h.run(2);
  }
  void open_menu() {
    h.click(centre(h, str_id(window_named_like("Host")->ID, "menu")), 1);
    h.run();
  }
  ImGuiWindow* menu() { return window_named_like("##Popup_"); }
  // A widget of the menu by its label path under the menu window (or under `within`).
  ImVec2 item(const std::string& label, ImGuiWindow* within = nullptr) {
    ImGuiWindow* w = within ? within : menu();
    return w ? centre(h, str_id(w->ID, ui_text(label))) : ImVec2(-10000, -10000);
  }
};

// Ctrl+click on a drag value turns it into a text field: type `text` and confirm.
template <class Harness>
void type_into_drag(Harness& h, ImVec2 at, const std::string& text) {
  h.io().KeyCtrl = true;
  h.click(at);
  h.io().KeyCtrl = false;
  h.run();
  h.type_text(text);
  h.press_key(SDL_SCANCODE_RETURN);
  h.run();
}

}  // namespace tv::test

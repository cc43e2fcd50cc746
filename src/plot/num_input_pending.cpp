// Stand-in for the number field until the time plot's own lands: a plain text field read when
// it loses the focus.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/utf.h"
#include "platform/fonts.h"
#include "plot/time_menu_deps.h"

namespace tv {

bool num_input(const NumInputKey& key, std::string_view label, double& value) {
  ImGui::PushID("num_input");
  ImGui::PushID(key.text.data(), key.text.data() + key.text.size());
  ImGui::PushID(static_cast<int>(key.a & 0x7FFFFFFF));
  if (key.b) ImGui::PushID(static_cast<int>(*key.b & 0x7FFFFFFF));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(ui_text(label).c_str());
  ImGui::SameLine();
  // The text being typed lives per field while it has the focus.
  static std::map<ImGuiID, std::string> typed;
  const ImGuiID id = ImGui::GetID("##field");
  char buf[128];
  if (ImGui::GetActiveID() == id && typed.count(id))
    std::snprintf(buf, sizeof buf, "%s", typed[id].c_str());
  else
    std::snprintf(buf, sizeof buf, "%.6g", std::isfinite(value) ? value : 0.0);
  ImGui::SetNextItemWidth(76.0f);
  ImGui::InputText("##field", buf, sizeof buf);
  bool changed = false;
  if (ImGui::IsItemActive()) typed[id] = buf;
  if (ImGui::IsItemDeactivated()) {
    typed.erase(id);
    std::string s(trim_unicode(buf));
    for (char& c : s)
      if (c == ',') c = '.';
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (!s.empty() && end == s.c_str() + s.size() && std::isfinite(v) && v != value) {
      value = v;
      changed = true;
    }
  }
  if (key.b) ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
  return changed;
}

}  // namespace tv

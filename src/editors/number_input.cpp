/*
 * Lets the user type a number into a small text field, and attaches a menu to a screen area by
 * secondary click or gear button. num_input turns a key into an ImGui identity, and num_input_row
 * draws the field under it. While the field is active its raw text is kept in edited_texts, so
 * half-typed input such as "-" is not reformatted. On leaving, parse_typed_number reads the text
 * and may change the value; otherwise the field shows format_number of it.
 */
#include "editors/number_input.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/utf.h"
#include "platform/fonts.h"

namespace tv {

// A comma counts as the decimal point, so " 3,5 " gives 3.5. Empty or unreadable text gives no
// value.
std::optional<double> parse_typed_number(std::string_view text, bool allow_infinity) {
  std::string s(trim_unicode(text));
  for (char& c : s)
    if (c == ',') c = '.';
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // from_chars takes no sign of its own beyond '-', and a second sign is not a number.
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  // The number must use up the whole text: "12 km" fails, and so does "1,234.5", which has become
  // "1.234.5".
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // An exponent beyond the range of doubles: "1e999" reads as infinity, "1e-999" as zero.
    const bool tiny = body.find_first_of("eE") != std::string_view::npos &&
                      body.find('-', body.find_first_of("eE")) != std::string_view::npos;
    v = tiny ? 0.0 : HUGE_VAL;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  // from_chars itself accepts "nan" and "inf", hence these two checks.
  if (std::isnan(v)) return std::nullopt;
  if (std::isinf(v) && !allow_infinity) return std::nullopt;
  return negative ? -v : v;
}

std::string format_number(double x) {
  if (!std::isfinite(x)) return "0";
  // The fixed format has a decimal point, which stops the zero stripping: 2.5 goes from "2.500000"
  // to "2.5", 100 from "100.000000" through "100." to "100", and 0.0000001 ends as "0".
  std::string s = fmt::format("{:.6f}", x);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s.empty() || s == "-") return "0";
  return s;
}

namespace {

// The text being edited, per toolkit context and field identity, while the field has focus.
std::map<std::pair<ImGuiContext*, ImGuiID>, std::string>& edited_texts() {
  static std::map<std::pair<ImGuiContext*, ImGuiID>, std::string> texts;
  return texts;
}

}  // namespace

bool num_input_row(std::string_view label, unsigned identity, double& value) {
  ImGui::AlignTextToFramePadding();
  const std::string shown = ui_text(label);
  ImGui::TextUnformatted(shown.c_str());
  ImGui::SameLine();

  auto& texts = edited_texts();
  // The context is part of the key because two ImGui contexts can hold the same identity.
  const auto key = std::make_pair(ImGui::GetCurrentContext(), static_cast<ImGuiID>(identity));
  const auto it = texts.find(key);
  const std::string text = it != texts.end() ? it->second : format_number(value);
  char buf[128];
  const std::size_t n = std::min(text.size(), sizeof buf - 1);
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';

  // Overrides the identity stack, so the field's identity comes from the argument alone, wherever
  // the row is drawn.
  ImGui::PushOverrideID(identity);
  ImGui::SetNextItemWidth(76.0f);
  ImGui::InputText("##num", buf, sizeof buf);
  ImGui::PopID();

  bool changed = false;
  // True in the frame the field stops being active. Text that does not parse leaves the value
  // alone, and the field goes back to showing it.
  if (ImGui::IsItemDeactivated()) {
    if (const auto v = parse_typed_number(buf, false); v && *v != value) {
      value = *v;
      changed = true;
    }
    texts.erase(key);
  } else if (ImGui::IsItemActive()) {
    texts[key] = buf;
  } else {
    texts.erase(key);
  }
  return changed;
}

bool num_input(const NumInputKey& key, std::string_view label, double& value) {
  ImGui::PushID("num_input");
  ImGui::PushID(key.text.data(), key.text.data() + key.text.size());
  // Keeping the low 31 bits means the cast to int cannot give a negative number.
  ImGui::PushID(static_cast<int>(key.a & 0x7FFFFFFF));
  // The extra level makes a key without b differ from one whose b is 0.
  if (key.b) ImGui::PushID(static_cast<int>(*key.b & 0x7FFFFFFF));
  const ImGuiID identity = ImGui::GetID("##field");
  if (key.b) ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
  return num_input_row(label, identity, value);
}

void touch_gear_button(const char* id, const ScreenRect& area, bool secondary_clicked,
                       bool touch_mode, const std::function<void()>& menu) {
  if (!touch_mode) {
    if (secondary_clicked) ImGui::OpenPopup(id);
    if (ImGui::BeginPopup(id)) {
      menu();
      ImGui::EndPopup();
    }
    return;
  }
  // A child of the area's window: it takes the taps over the area and is drawn with that
  // window, so a window in front covers it as it covers the rest of the area.
  const std::string window_id = std::string("##") + id + "/touch_gear";
  const std::string label = ui_text("\u2699");
  ImFont* font = ui_font(16.0f);
  if (font) ImGui::PushFont(font);
  const ImVec2 text = ImGui::CalcTextSize(label.c_str()), pad = ImGui::GetStyle().FramePadding;
  // This is the size of the button itself, so the child takes no taps around it.
  const ImVec2 size(text.x + 2.0f * pad.x, text.y + 2.0f * pad.y);
  const ImVec2 saved = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(area.x1 - 30.0f, area.y0 + 4.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                                 ImGuiWindowFlags_NoScrollWithMouse;
  if (ImGui::BeginChild(window_id.c_str(), size, false, flags)) {
    const bool tapped = ImGui::Button(label.c_str());
    // The gear's font is dropped so that the menu uses the caller's, then pushed again below to
    // match the PopFont after EndChild.
    if (font) ImGui::PopFont();
    const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
    if (tapped) ImGui::OpenPopup("touch_gear_menu");
    ImGui::SetNextWindowPos(below, ImGuiCond_Appearing);
    if (ImGui::BeginPopup("touch_gear_menu")) {
      menu();
      ImGui::EndPopup();
    }
    if (font) ImGui::PushFont(font);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  if (font) ImGui::PopFont();
  // Puts the layout position back, so the gear does not move what the caller draws next.
  ImGui::SetCursorScreenPos(saved);
}

}  // namespace tv

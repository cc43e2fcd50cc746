/*
 * Draws one-row ImGui widgets that are bound directly to the caller's settings and act in the
 * frame in which the user edits them. A row places its label, then its widget, and writes the
 * setting back only once the widget reports a change, so drawing alone does not alter it. Rows on
 * floating-point settings go through drag_double, which settles decimals, range and the refusal of
 * non-finite input in one place. Text and flags that must outlive a frame are kept in a map per
 * ImGui context, which that context's shutdown hook clears. The code needs a current ImGui
 * context.
 */
#include "editors/small_editors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <map>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/lang.h"
#include "platform/fonts.h"
#include "platform/theme.h"

namespace tv {

void dim_text(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(ui_text(text).c_str());
  ImGui::PopStyleColor();
}

void small_dim_text(const std::string& text) {
  ImFont* small = text_font(TextStyle::Small);
  // Push and pop depend on the same test, so the font stack stays balanced when there is no small
  // font; the text then uses the current font.
  if (small) ImGui::PushFont(small);
  dim_text(text);
  if (small) ImGui::PopFont();
}

void same_line_if_fits(float width) {
  // Item rectangles are in screen coordinates but the content region is relative to the window,
  // hence the added window position below. A last item ending at 200, a spacing of 8 and a width
  // of 60 need a content edge at 268 or beyond.
  const float right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width;
  if (right <= ImGui::GetWindowPos().x + ImGui::GetContentRegionMax().x) ImGui::SameLine();
}

float small_button_width(const char* label) {
  // The `true` stops the measurement at "##", so the hidden identity part of a label takes no
  // room.
  return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

int drag_decimals(double speed) {
  // Written as a negation so that NaN is caught here along with zero and negative speeds.
  if (!(speed > 0.0) || !std::isfinite(speed)) return 0;
  // A speed of 0.05 gives 1.30, rounded up to 2 decimals. The 1e-9 keeps a power of ten whose
  // logarithm comes out a hair too large from gaining a decimal, so 0.001 stays at 3.
  const double d = std::ceil(-std::log10(speed) - 1e-9);
  return static_cast<int>(std::clamp(d, 0.0, 6.0));
}

// Edits a copy and touches `value` only on the last step, once the new number has been found
// finite, in range and different. When both bounds are given, `lo` must not exceed `hi`, as
// std::clamp requires.
bool drag_double(const char* id, double& value, double speed, std::optional<double> lo,
                 std::optional<double> hi, const char* prefix, const char* suffix) {
  char format[64];
  // Enough decimals for the speed, and for the lower bound (a 0.01 … 1000 range shows 0.01).
  int decimals = drag_decimals(speed);
  if (lo && *lo != 0.0) decimals = std::max(decimals, drag_decimals(std::fabs(*lo)));
  // The doubled percent sign survives into the widget's own format: one decimal and the suffix "
  // ms" give "%.1f ms". Prefix and suffix become part of that format, so a literal percent sign in
  // them must be doubled, and the buffer cuts the whole at 63 bytes.
  std::snprintf(format, sizeof format, "%s%%.%df%s", prefix, decimals, suffix);
  // The toolkit needs both ends for a range; an open end is the widest double.
  const double mn = lo.value_or(-1e300), mx = hi.value_or(1e300);
  const bool bounded = lo || hi;
  double v = value;
  const bool changed = ImGui::DragScalar(
      id, ImGuiDataType_Double, &v, static_cast<float>(speed), bounded ? &mn : nullptr,
      bounded ? &mx : nullptr, ui_text(format).c_str(), bounded ? ImGuiSliderFlags_AlwaysClamp : 0);
  if (!changed || !std::isfinite(v)) return false;
  if (bounded) v = std::clamp(v, mn, mx);
  // A change that clamping undoes is not reported: 150 typed into a field already at its upper
  // bound of 100 returns false.
  if (v == value) return false;
  value = v;
  return true;
}

namespace {

// What one ImGui context remembers, by widget identity. Map nodes do not move, so a reference
// handed out stays valid while other identities are added.
struct ContextMemory {
  std::map<unsigned, std::string> texts;
  std::map<unsigned, bool> flags;
};

std::map<ImGuiContext*, ContextMemory>& context_memories() {
  static std::map<ImGuiContext*, ContextMemory> m;
  return m;
}

// Finds the current context's memory, or creates it on first use. The shutdown hook is registered
// only on creation, so each entry gets one hook.
ContextMemory& context_memory() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  auto& all = context_memories();
  auto it = all.find(ctx);
  if (it == all.end()) {
    it = all.emplace(ctx, ContextMemory{}).first;
    // A later context may get the same address: forget this one's memory with it.
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = [](ImGuiContext* c, ImGuiContextHook*) { context_memories().erase(c); };
    // ImGui keeps its own copy of the hook, so the local variable may go out of scope.
    ImGui::AddContextHook(ctx, &hook);
  }
  return it->second;
}

}  // namespace

// Here and in context_flag, an identity seen for the first time starts as an empty text or as
// false.
std::string& context_text(unsigned id) { return context_memory().texts[id]; }
bool& context_flag(unsigned id) { return context_memory().flags[id]; }

namespace {
// Resizing may move the characters, so the toolkit is given the new address; otherwise it would go
// on writing to the old block. BufTextLen leaves out the terminator, which std::string keeps by
// itself.
int resize_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = s->data();
  }
  return 0;
}
}  // namespace

bool input_text_string(const char* id, const char* hint, std::string& text, float width,
                       int flags) {
  if (width != 0.0f) ImGui::SetNextItemWidth(width);
  // The toolkit edits the bytes in place and asks for more room through the callback.
  if (text.capacity() < 16) text.reserve(16);
  const std::string hint_text = ui_text(hint ? hint : "");
  // The buffer size counts the terminator, hence capacity() + 1. The string's address travels as
  // user data, which is how resize_string reaches it.
  return ImGui::InputTextWithHint(id, hint_text.c_str(), text.data(), text.capacity() + 1,
                                  flags | ImGuiInputTextFlags_CallbackResize, resize_string, &text);
}

namespace {
// "label" then the widget on the same line.
void row_label(const char* text) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(ui_text(text).c_str());
  ImGui::SameLine();
}
}  // namespace

void color_row(EditorColor& color) {
  row_label(tr("Couleur", "Color"));
  float c[4] = {color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f, color[3] / 255.0f};
  if (ImGui::ColorEdit4("##color", c,
                        ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar |
                            ImGuiColorEditFlags_AlphaPreviewHalf)) {
    // Clamping first keeps the result within a byte, and rounding undoes the division above: 128
    // becomes 0.50196 and returns as 128, where truncation could lose one.
    for (int i = 0; i < 4; ++i)
      color[i] = static_cast<std::uint8_t>(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
  }
}

bool x_axis_row(std::uint64_t& x_axis, std::size_t x_curve_count) {
  row_label(tr("Axe X :", "X axis:"));
  bool changed = false;
  for (std::size_t k = 0; k < x_curve_count; ++k) {
    ImGui::SameLine();
    char label[64];
    // The visible number counts from 1 while the stored index and the identity after "##" count
    // from 0: index 0 gives "X1##xaxis0".
    std::snprintf(label, sizeof label, "X%zu##xaxis%zu", k + 1, k);
    const ImVec2 size = ImGui::CalcTextSize(label, nullptr, true);
    // The explicit size keeps a label from filling the rest of the row, and the flag keeps the
    // menu open after a choice. Clicking the label already selected is not a change.
    if (ImGui::Selectable(label, x_axis == k, ImGuiSelectableFlags_DontClosePopups, size) &&
        x_axis != k) {
      x_axis = k;
      changed = true;
    }
  }
  return changed;
}

// A non-finite percentage is replaced by the current setting. The top is settled first because the
// bottom's lower limit depends on it: 50 and 40 give 0.50 and 0.52. Capping the top at 0.98 keeps
// that limit from passing 1.
void apply_top_bottom(float top_percent, float bottom_percent, float& man_top, float& man_bottom) {
  if (!std::isfinite(top_percent)) top_percent = man_top * 100.0f;
  if (!std::isfinite(bottom_percent)) bottom_percent = man_bottom * 100.0f;
  man_top = std::clamp(top_percent / 100.0f, 0.0f, 0.98f);
  man_bottom = std::clamp(bottom_percent / 100.0f, man_top + 0.02f, 1.0f);
}

void top_bottom_row(float& man_top, float& man_bottom) {
  row_label(tr("haut/bas %", "top/bottom %"));
  double top = man_top * 100.0, bottom = man_bottom * 100.0;
  ImGui::SetNextItemWidth(60);
  bool changed = drag_double("##top", top, 1.0, 0.0, 98.0);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(60);
  // `|=` rather than `||`, so the second field is drawn even in the frame in which the first one
  // changes.
  changed |= drag_double("##bottom", bottom, 1.0, 2.0, 100.0);
  if (changed)
    apply_top_bottom(static_cast<float>(top), static_cast<float>(bottom), man_top, man_bottom);
}

bool best_fit_row(std::optional<std::uint64_t>& best_fit) {
  bool on = best_fit.has_value();
  bool changed = false;
  if (ImGui::Checkbox(ui_text("Best Fit").c_str(), &on)) {
    if (on)
      best_fit = std::clamp<std::uint64_t>(best_fit.value_or(2), 1, 6);
    else
      best_fit.reset();
    changed = true;
  }
  ImGui::SameLine();
  // Rebuilt from `best_fit` every frame, so while the box is unticked a dragged degree falls back
  // to 2 in the next frame.
  int degree = static_cast<int>(std::clamp<std::uint64_t>(best_fit.value_or(2), 1, 6));
  ImGui::SetNextItemWidth(60);
  if (ImGui::DragInt("##degree", &degree, 0.05f, 1, 6, ui_text("° %d").c_str(),
                     ImGuiSliderFlags_AlwaysClamp) &&
      best_fit) {
    const auto d = static_cast<std::uint64_t>(std::clamp(degree, 1, 6));
    if (d != *best_fit) {
      best_fit = d;
      changed = true;
    }
  }
  return changed;
}

void point_diameter_row(float& point_radius) {
  row_label(tr("Diamètre", "Diameter"));
  double diameter = 2.0 * point_radius;
  ImGui::SetNextItemWidth(80);
  // The lower bound of 1 px matches the smallest radius of 0.5; a diameter of 6 stores a radius of
  // 3.
  if (drag_double("##diameter", diameter, 0.2, 1.0, 40.0, "", " px"))
    point_radius = std::max(static_cast<float>(diameter / 2.0), 0.5f);
}

void slope_row(double& slope, bool& changed) {
  row_label(tr("pente", "slope"));
  ImGui::SetNextItemWidth(110);
  // `changed` is only ever added to, here and in the next two rows, so one flag can collect
  // several rows; the caller must clear it beforehand.
  changed |= drag_double("##slope", slope, 0.001);
}

void offset_row(double& offset, bool& changed) {
  row_label("offset");
  ImGui::SetNextItemWidth(110);
  changed |= drag_double("##offset", offset, 0.01);
}

void unit_row(std::string& unit, bool& changed) {
  row_label(tr("unité", "unit"));
  changed |= input_text_string("##unit", "m/s², bar…", unit, 90.0f);
}

void custom_ref_line_row(std::vector<RefLine>& ref_lines, double& working_value) {
  auto custom = std::find_if(ref_lines.begin(), ref_lines.end(),
                             [](const RefLine& r) { return r.kind == RefLine::Kind::Custom; });
  bool on = custom != ref_lines.end();
  if (ImGui::Checkbox(ui_text(tr("valeur", "value")).c_str(), &on)) {
    if (on) {
      ref_lines.push_back(RefLine::custom(working_value));
    } else {
      std::erase_if(ref_lines, [](const RefLine& r) { return r.kind == RefLine::Kind::Custom; });
    }
    // Adding or erasing may invalidate the iterator found above, so the line is looked up again
    // before its value is written below.
    custom = std::find_if(ref_lines.begin(), ref_lines.end(),
                          [](const RefLine& r) { return r.kind == RefLine::Kind::Custom; });
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90);
  // The field shows and edits `working_value` even without a Custom line; the number is then used
  // when the box is next ticked.
  if (drag_double("##refvalue", working_value, 0.05) && custom != ref_lines.end())
    custom->value = working_value;
}

void step_row(double& step_ms) {
  row_label(tr("pas ←/→", "step ←/→"));
  ImGui::SetNextItemWidth(90);
  drag_double("##step", step_ms, 1.0, 0.1, 60000.0, "", " ms");
}

void x_shift_row(double& shift_x) {
  row_label(tr("décalage X", "X shift"));
  ImGui::SetNextItemWidth(90);
  drag_double("##xshift", shift_x, 0.01, std::nullopt, std::nullopt, "", " s");
}

bool close_button(const char* id) {
  const bool clicked = close_icon_button(id);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui_text(tr("Fermer", "Close")).c_str());
  return clicked;
}

}  // namespace tv

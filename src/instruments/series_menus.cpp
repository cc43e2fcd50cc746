/*
 * Gives the plot windows' menus their shared widgets and pairs a curve with its time base. The
 * menu helpers run inside an open ImGui menu and write straight into the caller's variables.
 * Removing a curve is different: the submenu records an index, and the erase waits until the whole
 * list has been walked.
 */
#include "instruments/series_menus.h"

#include <fmt/format.h>
#include <imgui.h>

#include "base/lang.h"
#include "editors/curve_menu.h"
#include "platform/fonts.h"
#include "plot_model/ranges.h"

namespace tv {

std::span<const double> series_times(const PlotCurve& c, const Dataset& ds) {
  if (c.channel_index < ds.channels.size()) return ds.channel_time(ds.channels[c.channel_index]);
  return ds.time;
}

void two_button_row(const char* first, const char* second, bool& value, bool first_value) {
  const std::string a = ui_text(first), b = ui_text(second);
  // Each button is given its text's width, since a Selectable of width 0 would take the rest of
  // the row and leave no room for the second one.
  if (ImGui::Selectable(a.c_str(), value == first_value, ImGuiSelectableFlags_DontClosePopups,
                        ImVec2(ImGui::CalcTextSize(a.c_str()).x, 0)))
    value = first_value;
  ImGui::SameLine();
  if (ImGui::Selectable(b.c_str(), value != first_value, ImGuiSelectableFlags_DontClosePopups,
                        ImVec2(ImGui::CalcTextSize(b.c_str()).x, 0)))
    value = !first_value;
}

void follow_checkbox(const char* label, bool& follow, const char* hover) {
  ImGui::Checkbox(ui_text(label).c_str(), &follow);
  if (hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui_text(hover).c_str());
}

bool curve_submenus(PlotWindow& w, const Dataset& ds, std::optional<CalEditRequest>& cal_slot,
                    bool colour_row, bool keep_last) {
  ImGui::TextDisabled("%s", ui_text(tr("Canaux", "Channels")).c_str());
  std::optional<std::size_t> removal;
  for (std::size_t i = 0; i < w.curves.size(); ++i) {
    const CurveColor& col = w.curves[i].color;
    // The index as ID keeps apart two curves that have the same label.
    ImGui::PushID(static_cast<int>(i));
    ImGui::PushStyleColor(
        ImGuiCol_Text, ImVec4(col[0] / 255.0f, col[1] / 255.0f, col[2] / 255.0f, col[3] / 255.0f));
    const bool open =
        ImGui::BeginMenu(ui_text(fmt::format("\u25CF {}", curve_label(w.curves[i], ds))).c_str());
    // Popped before the submenu's contents, so the curve's colour tints its entry alone.
    ImGui::PopStyleColor();
    if (open) {
      remove_window_curve(w.curves, i, ds, cal_slot, removal, colour_row, keep_last);
      ImGui::EndMenu();
    }
    ImGui::PopID();
  }
  // False also means that the curve list is unchanged.
  if (!removal || *removal >= w.curves.size()) return false;
  w.curves.erase(w.curves.begin() + static_cast<std::ptrdiff_t>(*removal));
  return true;
}

void mono_text(ImDrawList* dl, float size, float x, float y, float ax, float ay,
               std::uint32_t colour, const std::string& text) {
  ImFont* f = ui_font(size, true);
  const std::string t = ui_text(text);
  const float fs = f ? f->FontSize : ImGui::GetFontSize();
  const ImVec2 sz =
      f ? f->CalcTextSizeA(fs, 1e9f, 0.0f, t.c_str()) : ImGui::CalcTextSize(t.c_str());
  // With ax = 0.5, a text 80 pixels wide starts 40 pixels left of x.
  const ImVec2 p(x - sz.x * ax, y - sz.y * ay);
  if (f)
    dl->AddText(f, fs, p, colour, t.c_str());
  else
    dl->AddText(p, colour, t.c_str());
}

}  // namespace tv

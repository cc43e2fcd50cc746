#include "instruments/body_dispatch.h"

#include <algorithm>
#include <cstring>

#include "base/lang.h"
#include "editors/window_title.h"
#include "instruments/instrument_bodies.h"
#include "platform/theme.h"

namespace tv {

const char* xy_empty_text() {
  return tr("Choisissez les canaux X et Y (clic droit), ou glissez des canaux ici.",
            "Choose the X and Y channels (right-click), or drop channels here.");
}
const char* drop_channels_text() {
  return tr("Glissez des canaux ici (depuis le panneau Canaux).",
            "Drop channels here (from the channel panel).");
}
const char* table_empty_text() {
  return tr("Glissez des canaux ici (ou clic droit sur un canal du panneau).",
            "Drop channels here (from the channel panel).");
}
const char* gg_hint_text() {
  return tr("Déposez 2 canaux : latéral (X) puis longitudinal (Y) — ex. acc_y, acc_x.",
            "Drop 2 channels: lateral (X) then longitudinal (Y) — e.g. acc_y, acc_x.");
}
const char* bargraph_hint_text() {
  return tr("Glissez des canaux ici : une barre par canal (valeur au curseur).",
            "Drop channels here: one bar per channel (value at cursor).");
}
const char* gauges_hint_text() {
  return tr("Glissez des canaux ici : un cadran par canal (valeur au curseur).",
            "Drop channels here: one gauge per channel (value at cursor).");
}
const char* display_value_hint_text() {
  return tr("Glissez des canaux ici : valeur au curseur en gros chiffres.",
            "Drop channels here: value at cursor in big digits.");
}
const char* trend_no_curve_text() {
  return tr("Glissez des canaux ici : une statistique par lap, tracée par lap.",
            "Drop channels here: one statistic per lap, plotted per lap.");
}
const char* trend_few_laps_text() {
  return tr("Définissez des laps (Outils ▸ Laps…) : la tendance trace une valeur par lap.",
            "Define laps (Tools ▸ Laps…): the trend plots one value per lap.");
}
const char* lap_report_no_data_text() { return tr("Aucune donnée.", "No data."); }

void centered_hint(const std::string& text) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float wrap = std::max(40.0f, avail.x - 16.0f);
  const ImVec2 size = ImGui::CalcTextSize(text.c_str(), nullptr, false, wrap);
  ImGui::SetCursorScreenPos(ImVec2(p.x + std::max(0.0f, (avail.x - size.x) / 2),
                                   p.y + std::max(0.0f, (avail.y - size.y) / 2)));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
}
void xy_empty_hint() { centered_hint(xy_empty_text()); }
void drop_channels_hint() { centered_hint(drop_channels_text()); }
void table_empty_hint() { centered_hint(table_empty_text()); }

namespace {

void draw_body(PlotWindow& w, const Dataset& ds, double& cursor,
               std::span<const CompareTrace> traces) {
  switch (w.kind) {
    case WindowKind::Time:
      if (w.fx3d) time_plot_3d_ui(w, ds, cursor);
      else time_plot_ui(w, ds, cursor, traces);
      break;
    case WindowKind::Xy: xy_plot_ui(w, ds, cursor); break;
    case WindowKind::Table: numeric_table_ui(w, ds, cursor); break;
    case WindowKind::Histogram: histogram_ui(w, ds, cursor); break;
    case WindowKind::Psd: psd_ui(w, ds); break;
    case WindowKind::Rainfall: rainfall_ui(w, ds, cursor); break;
    case WindowKind::Xyz: xyz_plot_ui(w, ds, cursor); break;
    case WindowKind::Gg: gg_diagram_ui(w, ds, cursor); break;
    case WindowKind::Bars: bargraph_ui(w, ds, cursor); break;
    case WindowKind::Gauge: gauges_ui(w, ds, cursor); break;
    case WindowKind::Value: display_value_ui(w, ds, traces, cursor); break;
    case WindowKind::LapReport: lap_report_ui(w, ds); break;
    case WindowKind::Trend: lap_trend_ui(w, ds); break;
  }
}

}  // namespace

BodyResponse dispatch_window_body(PlotWindow& w, const Dataset& ds, double& cursor,
                                  std::span<const CompareTrace> traces) {
  const ImGuiPayload* payload = ImGui::GetDragDropPayload();
  const bool dragging_any = payload != nullptr;
  const bool dragging_channel = payload && payload->IsDataType(kChannelPayload);

  BodyResponse out;
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  out.rect = ImRect(p0, ImVec2(p0.x + std::max(avail.x, 1.0f), p0.y + std::max(avail.y, 1.0f)));

  // The frame is painted on the enclosing window's list, so it lies behind the body.
  ImDrawList* under = ImGui::GetWindowDrawList();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("##body", out.rect.GetSize(), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                        ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar();
  draw_body(w, ds, cursor, traces);
  ImGui::EndChild();

  const ImGuiIO& io = ImGui::GetIO();
  out.hovered = out.rect.Contains(io.MousePos) &&
                ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                       ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const ThemeVisuals& vis = current_visuals();
  const WidgetVisuals& wv = dragging_channel && out.hovered ? vis.active : vis.inactive;
  Rgba fill = wv.fill, stroke = wv.frame_stroke;
  if (dragging_any && !dragging_channel) {
    fill = scale_colour(fill, 0.4f);
    stroke = scale_colour(stroke, 0.4f);
  }
  under->AddRectFilled(out.rect.Min, out.rect.Max, im_col(fill), wv.rounding);
  if (dragging_any)
    under->AddRect(out.rect.Min, out.rect.Max, im_col(stroke), wv.rounding, 0, vis.stroke_width);

  if (dragging_channel &&
      ImGui::BeginDragDropTargetCustom(out.rect, ImGui::GetID("##body_drop"))) {
    if (const ImGuiPayload* got =
            ImGui::AcceptDragDropPayload(kChannelPayload, ImGuiDragDropFlags_AcceptNoDrawDefaultRect)) {
      if (got->DataSize == static_cast<int>(sizeof(std::size_t))) {
        std::size_t index = 0;
        std::memcpy(&index, got->Data, sizeof index);
        out.dropped = index;
      }
    }
    ImGui::EndDragDropTarget();
  }
  return out;
}

void window_title_bar_ui(const std::string& title, WindowKind kind, bool& open,
                         bool& maximize_request, bool& auto_zoom_request) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  const float side = std::clamp(ImGui::GetFrameHeight(), 16.0f, 22.0f);
  const float row_h = std::max(side, ImGui::GetFrameHeight());
  const float y = start.y + (row_h - side) / 2;
  float x = right - side;

  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (close_icon_button("##close")) open = false;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Fermer", "Close"));
  x -= side + style.ItemSpacing.x;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (maximize_icon_button("##maximize")) maximize_request = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Agrandir au maximum", "Maximize"));
  if (kind == WindowKind::Xy) {
    const float w = ImGui::CalcTextSize("Auto-zoom").x + 2 * style.FramePadding.x;
    x -= w + style.ItemSpacing.x;
    ImGui::SetCursorScreenPos(ImVec2(x, start.y + (row_h - ImGui::GetFrameHeight()) / 2));
    if (ImGui::Button("Auto-zoom")) auto_zoom_request = true;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr("Recadrer sur l'étendue des données", "Fit to the data extent"));
  }
  // The title in what is left of the row, clipped before the buttons.
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (row_h - 14.0f) / 2 - 1.0f));
  ImGui::PushClipRect(ImVec2(start.x, start.y), ImVec2(x - style.ItemSpacing.x, start.y + row_h),
                      true);
  window_title_text(title);
  ImGui::PopClipRect();
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(right - start.x, row_h));
}

}  // namespace tv

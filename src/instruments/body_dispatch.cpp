/*
 * Draws a window's body inside a child region and then paints the frame behind it, once hover and
 * drag state are known. The body's draw function comes from the kinds table, so nothing here
 * depends on what a kind shows. A channel released over the area is only reported to the caller,
 * which decides what to do with it. The title row works the same way: it lays its buttons out from
 * the right and reports clicks through flags, and no state is kept between frames.
 */
#include "instruments/body_dispatch.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/lang.h"
#include "editors/window_title.h"
#include "instruments/instrument_kind.h"
#include "platform/occlusion.h"
#include "platform/theme.h"

namespace tv {

BodyResponse dispatch_window_body(PlotWindow& w, const Dataset& ds, double& cursor,
                                  std::span<const CompareTrace> traces) {
  // ImGui returns a payload during a drag of any kind, so its type has to be checked to tell a
  // channel from something else.
  const ImGuiPayload* payload = ImGui::GetDragDropPayload();
  const bool dragging_any = payload != nullptr;
  const bool dragging_channel = payload && payload->IsDataType(kChannelPayload);

  BodyResponse out;
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // At least 1 px each way, because BeginChild reads a size of zero as "take all the space left".
  out.rect = ImRect(p0, ImVec2(p0.x + std::max(avail.x, 1.0f), p0.y + std::max(avail.y, 1.0f)));

  // The frame is painted on the enclosing window's list, so it lies behind the body.
  ImDrawList* under = ImGui::GetWindowDrawList();
  // The zero padding is needed only while BeginChild reads it. It is popped at once so that popups
  // and child windows opened by the body keep the normal padding.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("##body", out.rect.GetSize(), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                        ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar();
  instrument_kind(w.kind).body(BodyContext{w, ds, cursor, traces, w.laps});
  ImGui::EndChild();

  const ImGuiIO& io = ImGui::GetIO();
  // After EndChild the current window is the enclosing one, while the pointer is over its child,
  // hence ChildWindows. During a drag the source item stays active and would block hovering, hence
  // the second flag.
  out.hovered = out.rect.Contains(io.MousePos) &&
                ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                       ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const ThemeVisuals& vis = current_visuals();
  const WidgetVisuals& wv = dragging_channel && out.hovered ? vis.active : vis.inactive;
  Rgba fill = wv.fill, stroke = wv.frame_stroke;
  // Something other than a channel is being dragged: fill and stroke are dimmed to 0.4 to show
  // that this area does not take it.
  if (dragging_any && !dragging_channel) {
    fill = scale_colour(fill, 0.4f);
    stroke = scale_colour(stroke, 0.4f);
  }
  // A frame of the window's own opaque background colour, lying on that background, changes no
  // pixel: it is left out (a software renderer pays for every pixel filled).
  const std::optional<ImRect> window_bg = opaque_background(ImGui::GetCurrentWindow());
  const bool invisible = !dragging_any && window_bg && window_bg->Contains(out.rect) &&
                         im_col(fill) == ImGui::GetColorU32(ImGuiCol_WindowBg);
  if (!invisible) under->AddRectFilled(out.rect.Min, out.rect.Max, im_col(fill), wv.rounding);
  if (dragging_any)
    under->AddRect(out.rect.Min, out.rect.Max, im_col(stroke), wv.rounding, 0, vis.stroke_width);

  // The rectangle is given explicitly because the area is a whole child region, not a single item.
  // EndDragDropTarget may be called only when this returns true.
  if (dragging_channel && ImGui::BeginDragDropTargetCustom(out.rect, ImGui::GetID("##body_drop"))) {
    // With these flags a payload is returned only in the frame of the release. ImGui's own
    // highlight is turned off, as the frame painted above already shows the target.
    if (const ImGuiPayload* got = ImGui::AcceptDragDropPayload(
            kChannelPayload, ImGuiDragDropFlags_AcceptNoDrawDefaultRect)) {
      // The size is checked before the bytes are copied, so a payload of another length is
      // ignored. The copy avoids any assumption about the alignment of the payload's buffer.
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
  // x is the left edge of the last button placed and moves left with each one. With right = 400,
  // side = 20 and a spacing of 8, Close starts at 380 and Maximize at 352.
  float x = right - side;

  ImGui::SetCursorScreenPos(ImVec2(x, y));
  // The flags are written only on a click and never put back here, so the caller has to clear the
  // requests.
  if (close_icon_button("##close")) open = false;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Fermer", "Close"));
  x -= side + style.ItemSpacing.x;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (maximize_icon_button("##maximize")) maximize_request = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Agrandir au maximum", "Maximize"));
  if (instrument_kind(kind).fit_button) {
    // The width an ImGui button takes for this label, needed before it is drawn because it is
    // placed by its left edge.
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
  // The explicit positions above leave the layout cursor anywhere. Going back to the start and
  // reserving the whole row makes the next item begin below it.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(right - start.x, row_h));
}

}  // namespace tv

#include "shell/window_host.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "instruments/body_dispatch.h"
#include "instruments/instrument_kind.h"
#include "platform/plot_theme.h"

namespace tv {

ImVec2 window_margins() {
  const ImVec2 pad = ImGui::GetStyle().WindowPadding;
  return ImVec2(2 * pad.x, 2 * pad.y);
}

std::string drag_ghost_label(const std::string& channel_name) {
  return "\xF0\x9F\x93\x88  " + channel_name;
}

void add_dropped_channel(PlotWindow& w, const Dataset& ds, std::size_t channel) {
  if (channel >= ds.channels.size()) return;
  for (const PlotCurve& c : w.curves)
    if (c.channel_index == channel) return;
  PlotCurve curve = new_plot_curve(ds, channel, palette_colour(w.curves.size() + w.xy_x_curves.size()));
  const DropRule rule = instrument_kind(w.kind).drop;
  if (rule.x_axis_first && w.xy_x_curves.empty()) {
    w.xy_x_curves.push_back(std::move(curve));
  } else if (rule.replace_second && w.curves.size() >= 2) {
    w.curves[1] = std::move(curve);
  } else {
    w.curves.push_back(std::move(curve));
  }
}

void plot_window_title_row(const std::string& title, WindowKind kind, bool& open,
                           bool& maximize_request, bool& fit_request) {
  window_title_bar_ui(title, kind, open, maximize_request, fit_request);
}

void plot_window_contents(PlotWindow& w, const Dataset& ds, double& cursor,
                          std::span<const CompareTrace> traces) {
  const BodyResponse r = dispatch_window_body(w, ds, cursor, traces);
  if (r.dropped) add_dropped_channel(w, ds, *r.dropped);
}

void plot_window_body(PlotWindow& w, const Dataset& ds, double& cursor,
                      std::span<const CompareTrace> traces) {
  plot_window_title_row(w.title, w.kind, w.open, w.maximize_request, w.fit_request);
  // A separator with no spacing around it.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGui::Separator();
  ImGui::PopStyleVar();
  plot_window_contents(w, ds, cursor, traces);
}

namespace {

// A new window without a placement of its own opens a step down and right of the previous one,
// so that windows opened one after the other do not hide each other; every eighth step starts a
// new column, and a spot where an open plot window already stands is passed over.
ImVec2 cascade_position(const ImRect& central, std::uint64_t id) {
  auto spot = [&](std::uint64_t k) {
    const float step = 28.0f * static_cast<float>(k % 8);
    const float column = 36.0f * static_cast<float>((k / 8) % 8);
    return ImVec2(central.Min.x + step + column, central.Min.y + step);
  };
  auto taken = [](ImVec2 p) {
    for (const ImGuiWindow* other : GImGui->Windows)
      if (other->WasActive && std::string_view(other->Name).starts_with("###plot_window") &&
          std::abs(other->Pos.x - p.x) < 1.0f && std::abs(other->Pos.y - p.y) < 1.0f)
        return true;
    return false;
  };
  for (std::uint64_t k = id; k < id + 64; ++k)
    if (!taken(spot(k))) return spot(k);
  return spot(id);
}

// Whether the user holds one of the window's resize grips or borders.
bool being_resized(ImGuiWindow* w) {
  if (!w) return false;
  const ImGuiID active = GImGui->ActiveId;
  if (active == 0) return false;
  for (int n = 0; n < 4; ++n)
    if (active == ImGui::GetWindowResizeCornerID(w, n) ||
        active == ImGui::GetWindowResizeBorderID(w, static_cast<ImGuiDir>(n)))
      return true;
  return false;
}

}  // namespace

std::optional<ShownWindow> show_plot_window(PlotWindow& w, const Dataset& ds, double& cursor,
                                            const ImRect& central,
                                            std::span<const CompareTrace> traces) {
  if (!w.open) return std::nullopt;
  if (w.maximize_request) {
    w.maximize_request = false;
    const ImVec2 m = window_margins();
    WindowGeometry g;
    g.pos = {central.Min.x, central.Min.y};
    // Inside the frame margins, at least 60 × 30; the geometry holds the outer size.
    g.size = std::array<float, 2>{std::max(central.GetWidth() - m.x, 60.0f) + m.x,
                                  std::max(central.GetHeight() - m.y, 30.0f) + m.y};
    w.pending_geometry = g;
  }

  const std::string name = fmt::format("###plot_window{}", w.id);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                           ImGuiWindowFlags_NoSavedSettings;
  const ImVec2 first_size(580, 380);
  ImGui::SetNextWindowSize(first_size, ImGuiCond_FirstUseEver);
  ImGuiWindow* existing = ImGui::FindWindowByName(name.c_str());
  std::optional<ImVec2> pos;  // set only when the window must be moved
  // The size the window will have this frame: its own, or the one requested below.
  ImVec2 size = existing ? existing->SizeFull : first_size;
  if (!existing) pos = cascade_position(central, w.id);
  if (w.pending_geometry) {
    const WindowGeometry g = *w.pending_geometry;
    w.pending_geometry.reset();
    pos = ImVec2(g.pos[0], g.pos[1]);
    if (g.size) {
      size = ImVec2(g.size->at(0), g.size->at(1));
      ImGui::SetNextWindowSize(size, ImGuiCond_Always);
      // Held at exactly this size for one frame so that the toolkit takes it as its own; not
      // while the user holds a resize grip or border, which that would let go of. The size
      // then takes effect when the pointer is released.
      if (!being_resized(existing)) {
        ImGui::SetNextWindowSizeConstraints(size, size);
        flags |= ImGuiWindowFlags_NoResize;
      }
    }
  }
  // Kept inside the central area: the window is moved back when it leaves it.
  const auto inside = [&](ImVec2 q) {
    q.x = std::max(central.Min.x, std::min(q.x, central.Max.x - size.x));
    q.y = std::max(central.Min.y, std::min(q.y, central.Max.y - size.y));
    return q;
  };
  const ImVec2 at = pos ? *pos : existing->Pos;
  const ImVec2 p = inside(at);
  if (pos || p.x != at.x || p.y != at.y) ImGui::SetNextWindowPos(p, ImGuiCond_Always);
  // While the user drags the window, the toolkit has just put it where the pointer holds it;
  // a snap asked for in the previous frame may put it back this frame, and snapping from there
  // would hold it at the edge for good.
  ImGuiContext& g = *GImGui;
  const bool dragging = existing && g.MovingWindow && g.MovingWindow->RootWindow == existing;
  const ImVec2 held = dragging ? inside(existing->Pos) : ImVec2();

  const bool visible = ImGui::Begin(name.c_str(), nullptr, flags);
  ImGuiWindow* win = ImGui::GetCurrentWindow();
  std::optional<ShownWindow> out;
  if (visible) {
    plot_window_body(w, ds, cursor, traces);
    const bool dragged = g.MovingWindow && g.MovingWindow->RootWindow == win;
    out = ShownWindow{win->Rect(), dragged};
    if (dragged && dragging) out->rect = ImRect(held, ImVec2(held.x + win->Size.x, held.y + win->Size.y));
  }
  ImGui::End();
  return out;
}

}  // namespace tv

/*
 * Turns a curve and the cursor time into values, and draws text and the click area for the bodies
 * that show such readouts. A body first calls readout_area, which claims the free space and
 * records a right click, then draws into the returned rectangle, and last passes the same area to
 * readout_menu. Nothing is kept here between frames.
 */
#include "instruments/cursor_readout.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "compute/spectral_view.h"
#include "instruments/series_menus.h"
#include "platform/fonts.h"
#include "editors/number_input.h"
#include "plot/time_plot_draw.h"

namespace tv {

double readout_value(const PlotCurve& c, const Dataset& ds, double t) {
  // A curve shifted right by 2 s shows at 12 s the sample recorded at 10 s, so the shift is
  // subtracted from the cursor time.
  return value_near(series_times(c, ds), curve_values(c, ds), t - c.shift_x);
}

std::string readout_unit(const PlotCurve& c, const Dataset& ds) {
  // A curve can refer to a channel the dataset does not have; it then has no unit.
  if (c.channel_index >= ds.channels.size()) return {};
  const Channel& ch = ds.channels[c.channel_index];
  return ch.cal ? ch.cal->unit : std::string{};
}

std::vector<CompareValue> readout_compare_values(const PlotCurve& c, const Dataset& ds,
                                                 std::span<const CompareTrace> traces,
                                                 double cursor) {
  std::vector<CompareValue> out;
  if (c.channel_index >= ds.channels.size()) return out;
  const std::string& name = ds.channels[c.channel_index].name;
  for (const CompareTrace& tr : traces) {
    // A trace without a recording or without this channel is left out rather than listed as NaN,
    // so the result can be shorter than the list of traces.
    if (!tr.source || !find_exact_channel(*tr.source, name)) continue;
    out.push_back(CompareValue{tr.label, compare_trace_value(tr, name, cursor)});
  }
  return out;
}

void readout_text(ImDrawList* dl, float size, bool mono, float x, float y, float ax, float ay,
                  std::uint32_t colour, const std::string& text) {
  const std::string t = ui_text(text);
  ImFont* f = ui_font(size, mono);
  if (!f) f = ImGui::GetFont();
  const ImVec2 sz = f->CalcTextSizeA(size, 1e9f, 0.0f, t.c_str());
  // The anchor moves the text by a share of its own size: ax = 1 makes x the right edge, 0.5 the
  // middle. Rounding to whole pixels keeps the glyphs sharp.
  dl->AddText(f, size, ImVec2(std::round(x - sz.x * ax), std::round(y - sz.y * ay)), colour,
              t.c_str());
}

ReadoutArea readout_area(const char* id, std::uint64_t window_id) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
  // ImGui does not accept a zero-sized button, hence the minimum of 1 px above.
  ImGui::InvisibleButton(fmt::format("{}##{}", id, window_id).c_str(), size,
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  ReadoutArea a;
  a.rect = ScreenRect{p0.x, p0.y, p0.x + size.x, p0.y + size.y};
  // The right click counts on release, and only if the pointer is still over the area.
  a.secondary = ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
  return a;
}

void readout_menu(const ReadoutArea& area, const PlotWindow& w, const std::function<void()>& menu) {
  touch_gear_button(fmt::format("readout_menu{}", w.id).c_str(), area.rect, area.secondary,
                    w.touch_input, menu);
}

}  // namespace tv

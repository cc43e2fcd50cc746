// The lap trend: one statistic of each curve per lap, plotted against the lap number, each
// curve on its own scale; hovering reads a lap, a click zooms the time windows to it.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "base/lang.h"
#include "compute/numeric_table.h"
#include "editors/curve_menu.h"
#include "editors/hints.h"
#include "editors/number_input.h"
#include "editors/small_editors.h"
#include "instruments/instrument_kind.h"
#include "instruments/lap_statistics.h"
#include "instruments/miniature.h"
#include "platform/fonts.h"
#include "platform/plot_items.h"
#include "platform/plot_theme.h"
#include "plot/time_plot_draw.h"
#include "plot_model/ranges.h"

namespace tv {

namespace {

const char* stat_name(TrendStat s) {
  switch (s) {
    case TrendStat::Max:
      return "max";
    case TrendStat::Min:
      return "min";
    case TrendStat::Avg:
      return tr("moy", "avg");
    case TrendStat::Range:
      return tr("étendue", "range");
  }
  // Reached by a value that matches none of the cases above.
  return "max";
}

// A read-out line ending at `right`, on its backing above the points.
void text_right(ImDrawList* dl, float size, float right, float top, std::uint32_t col,
                const std::string& text) {
  // The text is converted once, so the string measured is the string drawn. The huge maximum width
  // keeps the measurement from being cut, and without a font the extent is zero.
  ImFont* font = ui_font(size, true);
  const std::string t = ui_text(text);
  const ImVec2 ext = font ? font->CalcTextSizeA(size, 1e9f, 0.0f, t.c_str()) : ImVec2(0, 0);
  // The draw list paints in call order: the backing must come before the text.
  paint_readout_backing(dl, {right - ext.x, top}, {right, top + ext.y});
  dl->AddText(font, size, ImVec2(right - ext.x, top), col, t.c_str());
}

}  // namespace

// Writes the choice straight into the window. lap_trend_ui picks the statistic out of the finished
// table each frame, so a change needs no new table. The selectables leave the popup open, which
// lets the user try several in turn.
void trend_settings_ui(PlotWindow& w, const Dataset& ds) {
  ImGui::TextUnformatted(ui_text(tr("Tendance par laps", "Lap trend")).c_str());
  small_dim_text(tr("Statistique", "Statistic"));
  for (TrendStat s : {TrendStat::Max, TrendStat::Min, TrendStat::Avg, TrendStat::Range})
    if (ImGui::Selectable(ui_text(stat_name(s)).c_str(), w.trend_stat == s,
                          ImGuiSelectableFlags_DontClosePopups))
      w.trend_stat = s;
  ImGui::Separator();
  channels_list_section(w, ds);
}

// Checks for curves, laps and a table in that order, each with its own hint and return. The plot's
// button, its click and its settings menu exist once all three are there.
void lap_trend_ui(const BodyContext& ctx) {
  PlotWindow& w = ctx.window;
  const Dataset& ds = ctx.ds;
  if (w.curves.empty()) {
    centered_hint(tr("Glissez des canaux ici : une statistique par lap, tracée par lap.",
                     "Drop channels here: one statistic per lap, plotted per lap."));
    return;
  }
  if (ctx.laps.size() < 2) {
    centered_hint(tr("Définissez des laps (Outils ▸ Laps…) : la tendance trace une valeur par lap.",
                     "Define laps (Tools ▸ Laps…): the trend plots one value per lap."));
    return;
  }
  const std::span<const Lap> laps = ctx.laps;
  // The pointer holds until the window's next frame, so it must not be kept beyond this call.
  const LapTable* table = lap_statistics(w, ds, laps);
  if (!table) {
    centered_hint(tr("Préparation…", "Preparing…"));
    return;
  }
  const LapTable& stats = *table;
  const std::size_t n = laps.size();

  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The minimum keeps the plot's span positive after the margins: 32 - 28 = 4 points across and 48
  // - 34 = 14 down. It also avoids a zero-sized button, which ImGui rejects.
  const ImVec2 size(std::max(avail.x, 32.0f), std::max(avail.y, 48.0f));
  ImGui::InvisibleButton("trend_area", size,
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const bool hovered = ImGui::IsItemHovered();
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  const bool right_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
  const ScreenRect r{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
  // The larger bottom margin leaves room for the lap labels.
  const float x0 = r.x0 + 14.0f, x1 = r.x1 - 14.0f, y0 = r.y0 + 10.0f, y1 = r.y1 - 24.0f;
  // Centre of lap i's slot, out of n equal ones: four laps over 400 points sit at 50, 150, 250 and
  // 350 from x0. It counts by position, whatever the laps' numbers are.
  auto slot_x = [&](std::size_t i) {
    return x0 + (x1 - x0) * (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
  };

  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ThemeColors& theme = theme_colors();
  for (float f : {0.25f, 0.5f, 0.75f}) {
    const float y = y0 + (y1 - y0) * f;
    dl->AddLine(ImVec2(x0, y), ImVec2(x1, y), to_u32(theme.grid_major), 1.0f);
  }
  // Thins the labels out: up to 23 laps are each labelled, while 30 laps give a step of 2 and 15
  // labels. The lower bound of 1 keeps the loop moving below 12 laps.
  const std::size_t step = std::max<std::size_t>(n / 12, 1);
  ImFont* small = ui_font(10.5f, true);
  for (std::size_t i = 0; i < n; i += step) {
    const std::string label = "L" + std::to_string(laps[i].number);
    const ImVec2 ext =
        small ? small->CalcTextSizeA(10.5f, 1e9f, 0.0f, label.c_str()) : ImVec2(0, 0);
    dl->AddText(small, 10.5f, ImVec2(slot_x(i) - ext.x * 0.5f, r.y1 - 4.0f - ext.y),
                to_u32(theme.muted), label.c_str());
  }

  std::optional<std::size_t> hover;
  if (hovered) {
    // Takes the same x0, x1 and n as slot_x so that the lap read is the one under the guide line.
    // The result indexes `laps` unchecked and must stay below n.
    hover = trend_hovered_lap(ImGui::GetIO().MousePos.x, x0, x1, n);
    const float x = slot_x(*hover);
    dl->AddLine(ImVec2(x, y0), ImVec2(x, y1), to_u32(scale_colour(theme.accent, 0.6f)), 1.0f);
  }

  const std::size_t shown = std::min(w.curves.size(), stats.size());
  std::vector<std::vector<double>> values(shown);
  for (std::size_t c = 0; c < shown; ++c) {
    // Padded with NaN to one value per lap, so that values[c][read] below is in range for any lap
    // read.
    for (const LapStat& s : stats[c]) values[c].push_back(trend_value(s, w.trend_stat));
    values[c].resize(n, NAN);
    const std::uint32_t col = to_u32(curve_rgba(w.curves[c]));
    std::vector<ImVec2> pts;
    // Each call gets the values of one curve, which is how each curve comes to its own scale.
    for (const auto& p : trend_points(values[c], x0, x1, y0, y1))
      pts.emplace_back(static_cast<float>(p[0]), static_cast<float>(p[1]));
    // A line needs two points; a lone one still gets its dot.
    if (pts.size() >= 2) dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), col, 0, 1.6f);
    for (const ImVec2& p : pts) dl->AddCircleFilled(p, 2.6f, col);
  }

  // Without a hover the last lap is read; n is at least 2 here.
  const std::size_t read = hover.value_or(n - 1);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.3f s", laps[read].end - laps[read].start);
  text_right(dl, 12.0f, r.x1 - 8.0f, r.y0 + 4.0f, to_u32(theme.muted),
             "Lap " + std::to_string(laps[read].number) + "  \u00b7  " + buf);
  // Painted after the curves so that the text stays on top. Lines are 15 points apart, starting 20
  // below the top edge: the third curve reads at 50.
  for (std::size_t c = 0; c < shown; ++c) {
    text_right(dl, 12.0f, r.x1 - 8.0f, r.y0 + 20.0f + 15.0f * static_cast<float>(c),
               to_u32(curve_rgba(w.curves[c])),
               curve_label(w.curves[c], ds) + " " + stat_name(w.trend_stat) + " = " +
                   table_cell_text(values[c][read]));
  }

  // A request left in the window; nothing is zoomed here.
  if (clicked && hover) w.zoom_all_request = XRange{laps[*hover].start, laps[*hover].end};
  touch_gear_button("trend_settings", r, right_clicked, w.touch_input,
                    [&] { trend_settings_ui(w, ds); });
}

// The card of the window carousel.
void lap_trend_miniature(const Miniature& m) {
  using namespace miniature;
  const ImRect& r = m.r;
  // Fixed heights: the card shows a typical shape, not the window's data, and takes just its
  // colour from the first curve.
  const float f[] = {0.4f, 0.55f, 0.35f, 0.7f, 0.6f, 0.85f};
  const ImU32 c = m.w.curves.empty() ? col(m.tc.accent) : col(m.w.curves.front().color);
  ImVec2 pts[6];
  // Half-slot placement as in lap_trend_ui: on a card 60 wide the points fall at 5, 15, up to 55.
  for (int j = 0; j < 6; ++j)
    pts[j] = ImVec2(r.Min.x + r.GetWidth() * (static_cast<float>(j) + 0.5f) / 6.0f,
                    r.Max.y - 0.9f * r.GetHeight() * f[j]);
  m.dl->AddPolyline(pts, 6, c, 0, 1.4f);
  for (const ImVec2& p : pts) m.dl->AddCircleFilled(p, 2.2f, c);
}

}  // namespace tv

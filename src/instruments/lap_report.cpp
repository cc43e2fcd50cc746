// The lap report: one row per lap with its start, its duration and each curve's minimum,
// maximum and mean over the lap; a click zooms the time windows to the lap.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/lang.h"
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

// The two headers and the rows all place their cells with these widths, which is what keeps the
// columns aligned; a width changed in one place alone would shift them against each other.
constexpr float kLapW = 46.0f, kNumW = 76.0f, kStatW = 76.0f, kRowH = 18.0f, kFont = 12.0f;

// What stays the same for the rows of one frame. `best` is an index into the laps, not a lap
// number, and is empty with fewer than two laps.
struct ReportLayout {
  std::uint32_t normal = 0, highlight = 0;
  bool whole_file = false;
  std::optional<std::size_t> best;
};

// Moves `at` on by the full width, so successive calls lay out a line from left to right. The clip
// ends 2 points short of the cell, which keeps a long name out of the next column.
void cell(ImDrawList* dl, ImVec2& at, float width, const std::string& text, std::uint32_t col) {
  add_clipped_text(dl, ui_font(kFont, true), kFont, at.x + 2.0f, at.y + 2.0f, col, text,
                   {at.x, at.y, at.x + width - 2.0f, at.y + kRowH});
  at.x += width;
}

// The cells go through the draw list, which does not move ImGui's cursor. The dummy item reserves
// the line, so that what follows lands below it.
void end_line(ImVec2 start, float width) {
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, kRowH));
}

// With two curves: 46 + 2 * 76 + 2 * 3 * 76 = 654 points.
float line_width(std::size_t curves) {
  return kLapW + 2 * kNumW + static_cast<float>(curves) * 3 * kStatW;
}

std::string fixed3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

void lap_report_menu(PlotWindow& window, const Dataset& ds) {
  small_dim_text(tr("Rapport de laps", "Lap report"));
  channels_list_section(window, ds);
}

void lap_report_names_header(const PlotWindow& w, const Dataset& ds) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImVec2 at = start;
  // Skips the lap, start and duration columns. Each name then spans three statistic columns and so
  // stands over its curve's min, max and avg.
  at.x += kLapW + 2 * kNumW;
  for (const PlotCurve& c : w.curves)
    cell(dl, at, 3 * kStatW, curve_label(c, ds), to_u32(curve_rgba(c)));
  end_line(start, line_width(w.curves.size()));
}

void lap_report_columns_header(const PlotWindow& w, std::uint32_t colour) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImVec2 at = start;
  cell(dl, at, kLapW, "Lap", colour);
  cell(dl, at, kNumW, tr("début (s)", "start (s)"), colour);
  cell(dl, at, kNumW, tr("durée (s)", "time (s)"), colour);
  // The order min, max, avg must match the one in lap_report_row_cells.
  for (std::size_t i = 0; i < w.curves.size(); ++i) {
    cell(dl, at, kStatW, "min", colour);
    cell(dl, at, kStatW, "max", colour);
    cell(dl, at, kStatW, tr("moy", "avg"), colour);
  }
  end_line(start, line_width(w.curves.size()));
}

void lap_report_row_cells(ImDrawList* dl, ImVec2 at, const Lap& lap, std::size_t index,
                          const ReportLayout& lay, const PlotWindow& w, const LapTable& stats) {
  cell(dl, at, kLapW, lay.whole_file ? std::string("Run") : std::to_string(lap.number), lay.normal);
  cell(dl, at, kNumW, fixed3(lap.start), lay.normal);
  // An empty `best` compares unequal to every index, so nothing is highlighted when there is no
  // lap to compare with.
  cell(dl, at, kNumW, fixed3(lap.end - lap.start), lay.best == index ? lay.highlight : lay.normal);
  // lap_statistics returns a table of the same shape as the curves and laps; the bounds here and
  // below keep the indexing valid by themselves. A missing entry becomes NaN, which lap_value_text
  // shows as a dash.
  const std::size_t n = std::min(w.curves.size(), stats.size());
  for (std::size_t c = 0; c < n; ++c) {
    const std::uint32_t col = to_u32(scale_colour(curve_rgba(w.curves[c]), 0.85f));
    const LapStat s = index < stats[c].size() ? stats[c][index] : LapStat{NAN, NAN, NAN, 0};
    cell(dl, at, kStatW, lap_value_text(s.min), col);
    cell(dl, at, kStatW, lap_value_text(s.max), col);
    cell(dl, at, kStatW, lap_value_text(s.avg), col);
  }
}

void lap_report_rows(std::span<const Lap> laps, const ReportLayout& lay, PlotWindow& w,
                     const LapTable& stats, const Dataset& ds) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // At least as wide as the view, so that the blank space right of the last column also hovers and
  // clicks.
  const float width = std::max(line_width(w.curves.size()), ImGui::GetContentRegionAvail().x);
  // Only the rows in view are laid out and drawn.
  ImGuiListClipper clipper;
  // No row height is given, so the clipper measures the first row and places the others from it:
  // the rows must all have the same height.
  clipper.Begin(static_cast<int>(laps.size()));
  while (clipper.Step())
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const auto i = static_cast<std::size_t>(r);
      const ImVec2 start = ImGui::GetCursorScreenPos();
      // The button has the same name in each row; the index makes its ID unique.
      ImGui::PushID(static_cast<int>(i));
      // The button comes first because it takes the row's input and advances the layout; the cells
      // are then painted over it from the saved `start`. Its hover and click states are read at
      // once, since they refer to the last item submitted.
      ImGui::InvisibleButton("lap_row", ImVec2(width, kRowH),
                             ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
      const bool hovered = ImGui::IsItemHovered();
      const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
      const bool right = ImGui::IsItemClicked(ImGuiMouseButton_Right);
      if (hovered)
        dl->AddRectFilled(start, ImVec2(start.x + width, start.y + kRowH),
                          to_u32(Rgba{150, 160, 175, 14}));
      lap_report_row_cells(dl, start, laps[i], i, lay, w, stats);
      // In the whole-file case this lap spans the recording, so the click asks for the full range.
      if (clicked) w.zoom_all_request = XRange{laps[i].start, laps[i].end};
      const ScreenRect row{start.x, start.y, start.x + ImGui::GetContentRegionAvail().x,
                           start.y + kRowH};
      // With touch input the hovered row alone makes this call; otherwise each drawn row does,
      // passing its own right click.
      if (!w.touch_input || hovered)
        touch_gear_button("lap_report_menu", row, right, w.touch_input,
                          [&] { lap_report_menu(w, ds); });
      ImGui::PopID();
    }
}

}  // namespace

void lap_report_ui(const BodyContext& ctx) {
  PlotWindow& w = ctx.window;
  const Dataset& ds = ctx.ds;
  // A copy, because a substitute lap may be added below while the context's laps stay as they are.
  std::vector<Lap> laps(ctx.laps.begin(), ctx.laps.end());
  const bool whole_file = laps.empty();
  if (whole_file) {
    // The negated comparison also refuses a single sample (front equals back) and NaN times.
    if (ds.time.empty() || !(ds.time.front() < ds.time.back())) {
      centered_hint(tr("Aucune donnée.", "No data."));
      return;
    }
    laps.push_back(Lap{1, ds.time.front(), ds.time.back()});
  }
  // Null while no table of this shape is ready; the headers are drawn all the same and the body
  // shows the hint.
  const LapTable* stats = lap_statistics(w, ds, laps);

  const ThemeColors& theme = theme_colors();
  ReportLayout lay;
  lay.normal = to_u32(theme.muted);
  lay.highlight = to_u32(theme.accent);
  lay.whole_file = whole_file;
  // A single lap would trivially be the best, so none is marked. The strict comparison keeps the
  // earliest of equals: durations 92.1, 90.4 and 90.4 mark index 1.
  if (laps.size() >= 2) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < laps.size(); ++i)
      if (laps[i].end - laps[i].start < laps[best].end - laps[best].start) best = i;
    lay.best = best;
  }

  if (whole_file) {  // wrapped to the window's width
    ImGui::PushStyleColor(ImGuiCol_Text, lay.highlight);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(
        ui_text(tr("Aucun lap défini — Outils ▸ Laps… (le rapport couvre tout le "
                   "fichier).",
                   "No laps defined — Tools ▸ Laps… (the report covers the whole "
                   "file)."))
            .c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
  lap_report_names_header(w, ds);
  lap_report_columns_header(w, lay.normal);
  ImGui::Separator();
  const std::string id = "lap_rep" + std::to_string(w.id);
  if (ImGui::BeginChild(id.c_str(), ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar)) {
    if (stats)
      lap_report_rows(laps, lay, w, *stats, ds);
    else
      centered_hint(tr("Préparation…", "Preparing…"));
  }
  // ImGui wants EndChild even when BeginChild returned false, so it stays outside the condition.
  ImGui::EndChild();
}

// The card of the window carousel.
void lap_report_miniature(const Miniature& m) {
  miniature::grid_lines(m, 5, 0);
  ImFont* font = ui_font(12.0f);
  const std::string flag = ui_text("\xF0\x9F\x8F\x81");
  m.dl->AddText(font, 12.0f, ImVec2(m.r.Min.x + 3, m.r.Min.y + 10), miniature::col(m.tc.muted), flag.c_str());
}

}  // namespace tv

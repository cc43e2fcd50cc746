/*
 * Computes and draws a table of statistics for a window's curves. Each frame min_max_window asks
 * minmax_rows for the cached rows, which are made again when the span or the All choice changes.
 * The functions that draw the table only collect clicks in a MinMaxRequests, which min_max_window
 * applies after the window has ended. The header list, the text export and the grid share one
 * column order, which has to be changed in all three together.
 */
#include "plot/minmax_window.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/lang.h"
#include "platform/clipboard.h"
#include "platform/fonts.h"
#include "plot_model/ranges.h"

namespace tv {

XRange minmax_span(const PlotWindow& w, XRange domain) { return w.minmax_all ? domain : w.x_range; }

namespace {
// Compares bit patterns, so a NaN bound equals itself and does not force new rows on every frame;
// 0.0 and -0.0 count as different.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
}  // namespace

bool minmax_waiting(const PlotWindow& w) {
  return w.minmax_cache.work.rows.running() ||
         std::any_of(w.curves.begin(), w.curves.end(),
                     [](const PlotCurve& c) { return !c.hidden && c.values_pending; });
}

// The cached rows come back at once while the key fits. Otherwise the work goes to refresh, and
// the cache is marked filled only when nothing is pending, so this has to be called again until
// then. The reference points into the window's cache, whose content may change on the next call.
const std::vector<MinMaxRow>& minmax_rows(PlotWindow& w, const Dataset& ds, XRange domain) {
  const XRange span = minmax_span(w, domain);
  MinMaxCache& c = w.minmax_cache;
  if (c.filled && same_bits(c.range.first, span.first) && same_bits(c.range.second, span.second) &&
      c.all == w.minmax_all)
    return c.rows;
  // What the curves show is part of the worker's key: a curve whose values land meanwhile
  // is read again.
  std::uint64_t shown = 0;
  // Folds the generations and pending flags into one number that depends on curve order:
  // generations 3 and 5, the second pending, give 6, then 6 * 1000003 + 11 = 6000029. Overflow
  // just wraps, as the type is unsigned.
  for (const PlotCurve& curve : w.curves)
    shown = shown * 1'000'003u + curve.values_generation * 2u + (curve.values_pending ? 1u : 0u);
  const MinMaxWork::Key key{std::bit_cast<std::uint64_t>(span.first),
                            std::bit_cast<std::uint64_t>(span.second), w.minmax_all, ds.generation,
                            shown};
  std::vector<MinMaxSource> sources = minmax_sources(w, ds, span, w.minmax_all);
  std::size_t samples = 0;
  for (const MinMaxSource& s : sources) samples += s.last - s.first;
  const bool running = c.work.rows.refresh(
      key, samples, ds,
      [sources = std::move(sources)](const auto& stop) -> std::optional<std::vector<MinMaxRow>> {
        std::vector<MinMaxRow> rows;
        for (const MinMaxSource& s : sources) {
          // Checked between curves; an empty result abandons the job.
          if (stop()) return std::nullopt;
          // A source without a row is left out, so there can be fewer rows than sources.
          if (auto r = minmax_row_of(s)) rows.push_back(std::move(*r));
        }
        return rows;
      });
  if (running) return c.rows;  // those of the last range meanwhile
  if (const auto& rows = c.work.rows.value()) c.rows = *rows;
  // The range is recorded only along with its own rows. The return above leaves the key as it was,
  // so the next frame asks again.
  c.range = span;
  c.all = w.minmax_all;
  // Rows of a curve whose values are still being made are not kept: made again next frame.
  c.filled = !minmax_waiting(w);
  return c.rows;
}

std::vector<std::string> minmax_headers() {
  return {tr("Canal", "Channel"),   "Min", "Min X", "Max", "Max X", tr("Moy", "Avg"),
          tr("Moy |x|", "Avg |x|"), "σ",   "N"};
}

std::string minmax_tsv(const std::vector<MinMaxRow>& rows) {
  std::string out;
  const std::vector<std::string> headers = minmax_headers();
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i) out += '\t';
    out += headers[i];
  }
  out += '\n';
  // Values get six decimals and times three: a time of 12.3456 is written as 12.346.
  for (const MinMaxRow& r : rows)
    out += fmt::format("{}\t{:.6f}\t{:.3f}\t{:.6f}\t{:.3f}\t{:.6f}\t{:.6f}\t{:.6f}\t{}\n", r.label,
                       r.min, r.t_min, r.max, r.t_max, r.mean, r.mean_abs, r.std_dev, r.count);
  return out;
}

void min_max_table(XRange span, bool all, const std::vector<MinMaxRow>& rows, MinMaxRequests& out) {
  ImGui::TextUnformatted(
      fmt::format("T1 = {:.3f} s    T2 = {:.3f} s", span.first, span.second).c_str());
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
  const auto pair_entry = [&](const char* label, bool selected, bool value) {
    const std::string text = ui_text(label);
    // The width is that of the visible text, without the part after ##; a full-width entry would
    // leave no room for the next one on the line.
    if (ImGui::Selectable(text.c_str(), selected, 0,
                          ImGui::CalcTextSize(text.c_str(), nullptr, true)))
      out.all = value;
  };
  pair_entry(tr("Zone visible##visible", "Visible range##visible"), !all, false);
  ImGui::SameLine();
  pair_entry(tr("Tout##all", "All##all"), all, true);
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
  if (ImGui::Button(ui_text(tr("Copier##copy", "Copy##copy")).c_str()))
    out.clipboard = minmax_tsv(rows);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", ui_text(tr("Copier le tableau dans le presse-papiers",
                                       "Copy the table to the clipboard"))
                                .c_str());
}

void min_max_grid_rows(const std::vector<MinMaxRow>& rows, MinMaxRequests& out) {
  // The header in the strong text colour.
  const ImVec4 strong = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  for (const std::string& h : minmax_headers()) {
    ImGui::TableNextColumn();
    ImGui::TextColored(strong, "%s", ui_text(h).c_str());
  }
  const auto number = [](double v) {
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(fmt::format("{:.3f}", v).c_str());
  };
  const auto time_cell = [&](double t, int id) {
    ImGui::TableNextColumn();
    // Min X and Max X can show the same text in one row, so the id keeps the two cells apart.
    ImGui::PushID(id);
    const std::string text = fmt::format("{:.3f}", t);
    // A click hands over the full time, not the three decimals shown.
    if (ImGui::Selectable(text.c_str(), false, 0, ImGui::CalcTextSize(text.c_str())))
      out.cursor = t;
    ImGui::PopID();
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const MinMaxRow& r = rows[i];
    ImGui::TableNextRow();
    ImGui::PushID(static_cast<int>(i));
    ImGui::TableNextColumn();
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(
                           IM_COL32(r.colour[0], r.colour[1], r.colour[2], r.colour[3])),
                       "%s", ui_text(r.label).c_str());
    number(r.min);
    time_cell(r.t_min, 0);
    number(r.max);
    time_cell(r.t_max, 1);
    number(r.mean);
    number(r.mean_abs);
    number(r.std_dev);
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(fmt::format("{}", r.count).c_str());
    ImGui::PopID();
  }
}

void min_max_grid(std::uint64_t window_id, const std::vector<MinMaxRow>& rows,
                  MinMaxRequests& out) {
  const std::string id = fmt::format("mm_grid{}", window_id);
  // The 9 has to match the number of headers, since cells are placed only by moving to the next
  // column.
  if (ImGui::BeginTable(id.c_str(), 9, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    min_max_grid_rows(rows, out);
    ImGui::EndTable();
  }
}

void min_max_window(PlotWindow& w, const Dataset& ds, XRange domain, double& cursor) {
  const std::vector<MinMaxRow>& rows = minmax_rows(w, ds, domain);
  const XRange span = minmax_span(w, domain);
  MinMaxRequests req;
  const std::string title = fmt::format("Max & Min###maxmin_wnd{}", w.id);
  ImGui::SetNextWindowSize(ImVec2(620, 0), ImGuiCond_FirstUseEver);
  if (ImGui::Begin(title.c_str(), &w.minmax_window_open)) {
    min_max_table(span, w.minmax_all, rows, req);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGui::Separator();
    ImGui::PopStyleVar();
    // The grid scrolls once it passes 360 points.
    const float row_h = ImGui::GetTextLineHeightWithSpacing();
    // One line is added for the header: with 17-point lines, 5 rows take 6 * 17 + 8 = 110, while
    // 30 rows would take 535 and are held to 360.
    const float height = std::min(360.0f, row_h * static_cast<float>(rows.size() + 1) + 8.0f);
    if (ImGui::BeginChild("mm_scroll", ImVec2(0, height))) min_max_grid(w.id, rows, req);
    ImGui::EndChild();
    if (minmax_waiting(w))
      ImGui::TextDisabled("%s", ui_text(tr("Préparation…", "Preparing…")).c_str());
    ImFont* small = text_font(TextStyle::Small);
    if (small) ImGui::PushFont(small);
    ImGui::TextUnformatted(ui_text(tr("Clic sur Min X / Max X : placer le curseur.",
                                      "Click Min X / Max X to move the cursor."))
                               .c_str());
    if (small) ImGui::PopFont();
  }
  ImGui::End();
  // Applied after drawing, so one frame shows a single All choice throughout; the next frame's
  // rows follow the new one.
  if (req.all) w.minmax_all = *req.all;
  if (req.cursor) cursor = *req.cursor;
  if (req.clipboard) set_clipboard_text(*req.clipboard);
}

}  // namespace tv

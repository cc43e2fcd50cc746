// The numeric table: one row every 1/rate seconds over the recording, a time column and one
// column per curve, the cursor's row highlighted and followed; only the rows in view are drawn,
// with a scroll position of our own in double precision (two million rows are beyond what a
// float scroll offset reaches exactly).
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/lang.h"
#include "compute/numeric_table.h"
#include "data/dataset.h"
#include "editors/hints.h"
#include "editors/number_input.h"
#include "instruments/instrument_kind.h"
#include "instruments/series_menus.h"
#include "instruments/miniature.h"
#include "platform/colour.h"
#include "platform/fonts.h"
#include "platform/plot_theme.h"
#include "plot/time_plot_draw.h"
#include "plot_model/ranges.h"

namespace tv {

namespace {

constexpr float kRowH = 18.0f, kTimeW = 70.0f, kColW = 92.0f, kFont = 12.0f;
constexpr Rgba kCursorFill{245, 166, 35, 22};

// What the table keeps between frames. `last_cursor_row` lets following react to a cursor that
// moved, not to one that merely is somewhere, so the user can scroll away while it rests. A
// negative `grab` means that no drag is under way.
struct TableCache : BodyCache {
  bool follow = true;
  std::size_t last_cursor_row = 0;
  double offset = 0.0;    // vertical scroll in points
  float scroll_x = 0.0f;  // the body's horizontal scroll of the last frame, for the header
  double grab = -1.0;     // pointer offset into the thumb while it is dragged
};

// One column per curve in the curves' order: the header and the rows take the colour of column i
// from w.curves[i]. A curve whose channel is not in the dataset keeps its column, with no values.
std::vector<TableColumn> table_columns(const PlotWindow& w, const Dataset& ds) {
  std::vector<TableColumn> cols;
  cols.reserve(w.curves.size());
  for (const PlotCurve& c : w.curves)
    cols.push_back(TableColumn{
        curve_label(c, ds), series_times(c, ds),
        c.channel_index < ds.channels.size() ? curve_values(c, ds) : std::span<const double>{},
        c.shift_x});
  return cols;
}

// Leaves the position alone, so the caller steps to the next column itself.
void cell_text(ImDrawList* dl, ImVec2 at, float width, const std::string& text,
               std::uint32_t colour) {
  add_clipped_text(dl, ui_font(kFont, true), kFont, at.x + 2.0f, at.y + 2.0f, colour, text,
                   {at.x, at.y, at.x + width - 2.0f, at.y + kRowH});
}

float table_width(std::size_t columns) { return kTimeW + kColW * static_cast<float>(columns); }

// "t (s)" and the column names in the curves' colours, shifted with the body's horizontal
// scroll.
void table_header_row(const PlotWindow& w, std::span<const TableColumn> cols, float scroll_x,
                      const ThemeColors& theme) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The line is clipped and reserved at the visible width, not the table's, so many columns do not
  // widen the window. The names slide under the clip instead.
  const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  dl->PushClipRect(start, ImVec2(start.x + avail, start.y + kRowH), true);
  ImVec2 at(start.x - scroll_x, start.y);
  cell_text(dl, at, kTimeW, "t (s)", to_u32(theme.muted));
  at.x += kTimeW;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    cell_text(dl, at, kColW, cols[i].name, to_u32(curve_rgba(w.curves[i])));
    at.x += kColW;
  }
  dl->PopClipRect();
  ImGui::Dummy(ImVec2(avail, kRowH));
}

// One row at `at`: its highlight on the cursor row, the time cell and one value cell per curve.
void table_value_row(ImDrawList* dl, ImVec2 at, bool cursor_row, const TableModel& m,
                     std::size_t row, const PlotWindow& w, std::span<const TableColumn> cols,
                     const ThemeColors& theme) {
  // Computed from the row number, so any row can be drawn without those before it. Each value cell
  // then looks its curve up at this time, which is work done just for the rows drawn.
  const double t = m.row_time(row);
  // The fill goes first so that the text lies over it.
  if (cursor_row)
    dl->AddRectFilled(ImVec2(at.x - 2.0f, at.y - 1.0f),
                      ImVec2(at.x + table_width(cols.size()) + 2.0f, at.y + kRowH + 1.0f),
                      to_u32(kCursorFill), 2.0f);
  cell_text(dl, at, kTimeW, fmt::format("{:.{}f}", t, m.time_decimals),
            to_u32(cursor_row ? theme.accent : theme.muted));
  at.x += kTimeW;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const Rgba c = curve_rgba(w.curves[i]);
    cell_text(dl, at, kColW, table_cell_text(table_value(cols[i], t)),
              to_u32(cursor_row ? c : scale_colour(c, 0.75f)));
    at.x += kColW;
  }
}

// Offers the curves' own sampling rates, grouped, as choices for the table's rate. The free field
// below appears when no group came out, for instance with no curve on a known channel.
void rate_buttons(const PlotWindow& w, double& table_hz, const Dataset& ds) {
  std::vector<ChannelRate> rates;
  for (const PlotCurve& c : w.curves)
    if (c.channel_index < ds.channels.size())
      rates.push_back(
          ChannelRate{estimate_sample_rate(ds, ds.channels[c.channel_index]), curve_label(c, ds)});
  const std::vector<RateGroup> groups = channel_rate_groups(rates);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(ui_text(rate_group_label(groups[i])).c_str(),
                          rate_group_selected(table_hz, groups[i].rate),
                          ImGuiSelectableFlags_DontClosePopups))
      table_hz = groups[i].rate;
    ImGui::PopID();
  }
  if (!groups.empty()) return;
  ImGui::SetNextItemWidth(120.0f);
  // DragScalar takes the bounds by address, so they need storage of their own.
  static constexpr double kLo = WindowSettings::table_hz_used.lo,
                          kHi = WindowSettings::table_hz_used.hi;
  ImGui::DragScalar("##table_hz", ImGuiDataType_Double, &table_hz, 0.1f, &kLo, &kHi, "%.3f Hz",
                    ImGuiSliderFlags_AlwaysClamp);
  // Runs in each frame that shows the field, so the stored rate has been through table_rate
  // whether or not it was dragged.
  table_hz = table_rate(table_hz);
}

// Shown in the popup of numeric_table_ui. `m` was made at the start of the frame, so a rate chosen
// here reaches the rows, and a copy, from the next frame on.
void table_settings_ui(PlotWindow& w, TableCache& cache, const Dataset& ds, const TableModel& m,
                       std::optional<CalEditRequest>& cal_slot) {
  ImGui::TextDisabled("%s", ui_text(tr("Table numérique", "Numeric table")).c_str());
  ImGui::TextDisabled(
      "%s", ui_text(tr("Fréquence (cadences des canaux)", "Frequency (channel rates)")).c_str());
  rate_buttons(w, w.table_hz, ds);
  ImGui::Checkbox(ui_text(tr("Suivre le curseur", "Follow cursor")).c_str(), &cache.follow);
  if (ImGui::Button(ui_text(tr("Copier (presse-papiers)", "Copy (clipboard)")).c_str())) {
    const std::vector<TableColumn> cols = table_columns(w, ds);
    ImGui::SetClipboardText(table_copy_text(m, cols).c_str());
    ImGui::CloseCurrentPopup();
  }
  ImGui::Separator();
  curve_submenus(w, ds, cal_slot, true, true);
}

// Our own vertical scrollbar at the right edge of the body; true while it takes the pointer.
bool table_scrollbar(TableScroll& s, TableCache& cache, ImVec2 top_right, float height,
                     std::uint64_t id) {
  // When all rows fit, or the track is too short to use, there is no bar and a drag under way is
  // dropped.
  if (!(s.content_h() > s.view_h) || height < 8.0f) {
    cache.grab = -1.0;
    return false;
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  const float sb_w = style.ScrollbarSize;
  const ImVec2 p0(top_right.x - sb_w, top_right.y);
  const double min_thumb = style.GrabMinSize;
  ImGui::SetCursorScreenPos(p0);
  ImGui::InvisibleButton(fmt::format("tbl_sb##{}", id).c_str(), ImVec2(sb_w, height));
  const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
  const double mouse = ImGui::GetIO().MousePos.y - p0.y;
  TableScroll::Thumb th = s.thumb(height, min_thumb);
  // Pressing the thumb holds it where it was touched; pressing the track brings the thumb's middle
  // to the pointer. With a thumb at 40 of length 20, a press at 45 gives 5, and a press at 100
  // gives 10, which puts the top at 90, limits aside.
  if (ImGui::IsItemActivated())
    cache.grab =
        (mouse >= th.top && mouse <= th.top + th.length) ? mouse - th.top : th.length / 2.0;
  // The thumb is read again after the move so that it is drawn at its new place in this same
  // frame.
  if (active && cache.grab >= 0.0) {
    s.set_from_thumb(mouse - cache.grab, height, min_thumb);
    th = s.thumb(height, min_thumb);
  }
  if (!active) cache.grab = -1.0;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p0, ImVec2(top_right.x, top_right.y + height),
                    ImGui::GetColorU32(ImGuiCol_ScrollbarBg));
  const ImGuiCol grab_col = active    ? ImGuiCol_ScrollbarGrabActive
                            : hovered ? ImGuiCol_ScrollbarGrabHovered
                                      : ImGuiCol_ScrollbarGrab;
  dl->AddRectFilled(ImVec2(p0.x + 2.0f, p0.y + static_cast<float>(th.top)),
                    ImVec2(top_right.x - 2.0f, p0.y + static_cast<float>(th.top + th.length)),
                    ImGui::GetColorU32(grab_col), style.ScrollbarRounding);
  return active || hovered;
}

}  // namespace

// Draws the header, then the rows, the click area and the scrollbar inside a child window. The
// scroll offset is loaded from the cache, changed by following, wheel and thumb in turn, and
// stored at the end.
void numeric_table_ui(const BodyContext& ctx) {
  PlotWindow& w = ctx.window;
  const Dataset& ds = ctx.ds;
  if (w.curves.empty()) {
    table_empty_hint();
    return;
  }
  auto& cache = cache_of<TableCache>(w);
  const ThemeColors& theme = theme_colors();
  const TableModel m = table_model(ds.time, w.table_hz);
  const std::size_t c = table_cursor_row(m, ctx.cursor);
  const std::vector<TableColumn> cols = table_columns(w, ds);

  // Drawn before the child window exists, so it uses the horizontal scroll recorded in the last
  // frame and trails a scroll by one frame.
  table_header_row(w, cols, cache.scroll_x, theme);
  ImGui::Separator();

  // The distance from one row to the next. The scroll arithmetic, the drawing and the wheel must
  // share it, or clicks would land on other rows than those seen.
  const float pitch = kRowH + ImGui::GetStyle().ItemSpacing.y;
  const std::string area_id = fmt::format("tbl##{}", w.id);
  // The extra width lets the last column scroll clear of the vertical bar drawn over the body.
  const float content_w = table_width(cols.size()) + ImGui::GetStyle().ScrollbarSize + 4.0f;
  // The content is only as high as one point: the vertical scroll is ours, not the toolkit's.
  ImGui::SetNextWindowContentSize(ImVec2(content_w, 1.0f));
  // Declared outside the child window so that a request made in the menu survives until the end of
  // the function.
  std::optional<CalEditRequest> slot;
  if (ImGui::BeginChild(
          area_id.c_str(), ImVec2(0, 0), false,
          ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    ImGuiIO& io = ImGui::GetIO();
    const ImRect inner = ImGui::GetCurrentWindow()->InnerRect;
    const float view_w = std::max(inner.GetWidth(), 1.0f);
    const float view_h = std::max(inner.GetHeight(), 1.0f);
    const float top = inner.Min.y;
    // Horizontal scroll moves the rows' origin; the vertical position comes from TableScroll
    // alone.
    const ImVec2 origin(inner.Min.x - ImGui::GetScrollX(), top);
    cache.scroll_x = ImGui::GetScrollX();

    // Clamped at once, because a new rate, recording or window height may have left the stored
    // offset beyond the end.
    TableScroll s{m.row_count, pitch, view_h, cache.offset};
    s.clamp();
    // Follows on a change of row. Storing the row even with following off means that switching it
    // on does not jump until the cursor next moves.
    if (cache.follow && c != cache.last_cursor_row) s.follow(c);
    cache.last_cursor_row = c;

    const bool hovered_area = ImGui::IsWindowHovered();
    if (hovered_area && io.MouseWheel != 0.0f) {
      // Three rows per wheel step: with a spacing of 4 the pitch is 22, so 66 points. Wheel up is
      // positive and lowers the offset.
      s.offset -= static_cast<double>(io.MouseWheel) * 3.0 * pitch;
      s.clamp();
    }
    // ImGui applies the new scroll at the window's next begin, so this frame's rows keep the
    // origin taken above.
    if (hovered_area && io.MouseWheelH != 0.0f)
      ImGui::SetScrollX(ImGui::GetScrollX() - io.MouseWheelH * 3.0f * kColW);

    // Rows first (the scrollbar drawn over them), then the click area and the scrollbar.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const TableScroll::Visible vis = s.visible();
    for (std::size_t k = 0; k < vis.count; ++k) {
      const std::size_t row = vis.first + k;
      // `vis.top` is the first drawn row's place in the view, and k stays small. The sum is
      // therefore small enough for a float even far down a long table.
      const float y = top + static_cast<float>(vis.top + static_cast<double>(k) * pitch);
      table_value_row(dl, ImVec2(origin.x, y), row == c, m, row, w, cols, theme);
    }

    // The click area stops short of the scrollbar. ImGui gives overlapping items to the one
    // submitted first, so a full-width area would take the bar's presses.
    const float sb_w = s.content_h() > s.view_h ? ImGui::GetStyle().ScrollbarSize : 0.0f;
    const float bg_w = std::max(view_w - sb_w, 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(inner.Min.x, top));
    ImGui::InvisibleButton(fmt::format("tbl_bg##{}", w.id).c_str(), ImVec2(bg_w, view_h),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool secondary = ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
      // The click becomes a row, and the shared cursor takes that row's time rather than the
      // pointer's exact place. The rows of this frame are already drawn, so the highlight moves in
      // the next one.
      const std::size_t j = s.row_at(static_cast<double>(io.MousePos.y - top));
      ctx.cursor = m.row_time(j);
    }
    table_scrollbar(s, cache, ImVec2(inner.Max.x, top), view_h, w.id);
    // Must follow the scrollbar, the last to change the offset; an earlier store would lose the
    // drag.
    cache.offset = s.offset;

    const ScreenRect area{inner.Min.x, top, inner.Max.x, inner.Max.y};
    touch_gear_button(fmt::format("tbl_menu{}", w.id).c_str(), area, secondary, w.touch_input,
                      [&] { table_settings_ui(w, cache, ds, m, slot); });
  }
  // Called whatever BeginChild returned, as ImGui requires.
  ImGui::EndChild();
  // Handed over when the menu made a request, so an empty slot does not wipe one already waiting
  // in the window.
  if (slot) w.cal_edit_request = std::move(slot);
}

// The card of the window carousel.
void numeric_table_miniature(const Miniature& m) {
  // Two columns at least and five at most: an empty window shows 2 and one with eight curves 5,
  // which keeps the card legible.
  miniature::grid_lines(m, 6, std::clamp<int>(static_cast<int>(m.w.curves.size()), 2, 5));
}

}  // namespace tv

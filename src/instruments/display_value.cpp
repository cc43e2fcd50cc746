// The display value: each curve's value at the cursor in big digits, one band per curve, with
// the difference to the reference time and the compare traces' values on a second line.
#include <imgui.h>

#include <cfloat>
#include <string>

#include <fmt/format.h>
#include <vector>

#include "base/lang.h"
#include "compute/cursor_readouts.h"
#include "editors/curve_menu.h"
#include "editors/hints.h"
#include "editors/small_editors.h"
#include "instruments/cursor_readout.h"
#include "instruments/instrument_kind.h"
#include "instruments/miniature.h"
#include "platform/colour.h"
#include "platform/fonts.h"
#include "platform/plot_theme.h"
#include "plot_model/ranges.h"
#include "plot/time_plot_draw.h"

namespace tv {

namespace {

// The third parameter is unused; what is edited here is the window's curve list.
void value_settings_ui(PlotWindow& w, const Dataset& ds, const ScreenRect&) {
  small_dim_text(tr("Affichage de valeurs", "Display value"));
  channels_list_section(w, ds);
}

}  // namespace

void display_value_ui(const BodyContext& ctx) {
  PlotWindow& w = ctx.window;
  const Dataset& ds = ctx.ds;
  // An empty window returns before the click area is made, so it has no settings menu.
  if (w.curves.empty()) {
    centered_hint(tr("Glissez des canaux ici : valeur au curseur en gros chiffres.",
                     "Drop channels here: value at cursor in big digits."));
    return;
  }
  const ReadoutArea area = readout_area("value_bg", w.id);
  const ScreenRect& r = area.rect;
  const ThemeColors& theme = theme_colors();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::size_t n = w.curves.size();
  // The band height and the three text sizes all come from the number of curves and the height of
  // the area, so more curves mean smaller bands rather than scrolling.
  const ValueBands b = value_bands(n, r.height());
  const float q = static_cast<float>(b.band);
  for (std::size_t j = 0; j < n; ++j) {
    const PlotCurve& c = w.curves[j];
    // Bands are stacked from the top: with r.y0 = 100 and q = 80, the third one (j = 2) runs from
    // 260 to 340.
    const float top = r.y0 + static_cast<float>(j) * q, bottom = top + q;
    const Rgba colour = curve_rgba(c);
    const double v = readout_value(c, ds, ctx.cursor);
    readout_text(dl, static_cast<float>(b.title_size), false, r.x0 + 10.0f, top + 0.16f * q, 0.0f,
                 0.0f, to_u32(scale_colour(colour, 0.8f)), curve_label(c, ds));
    // Anchored by its right edge and middle, so the number grows to the left and its end stays in
    // place as digits are added.
    readout_text(dl, static_cast<float>(b.value_size), true, r.x1 - 12.0f, top + q / 2.0f, 1.0f,
                 0.5f, to_u32(colour), value_with_unit(v, readout_unit(c, ds)));
    // Stays empty when no reference time is set, which is different from a reference time at which
    // the curve has no value: that one gives NaN.
    std::optional<double> ref;
    if (w.reference_time) ref = readout_value(c, ds, *w.reference_time);
    // The compare values are read at the same cursor as v, so the second line describes the same
    // moment as the big number.
    const std::vector<CompareValue> compares =
        readout_compare_values(c, ds, ctx.traces, ctx.cursor);
    // An empty line means that there is nothing to add, and nothing is drawn for it.
    const std::string line = value_second_line(v, ref, compares);
    if (!line.empty())
      readout_text(dl, static_cast<float>(b.line_size), true, r.x1 - 12.0f, bottom - 4.0f, 1.0f,
                   1.0f, to_u32(scale_colour(colour, 0.65f)), line);
    // The line separates a band from the next one, so the last band has none.
    if (j + 1 < n)
      dl->AddLine(ImVec2(r.x0 + 6.0f, bottom), ImVec2(r.x1 - 6.0f, bottom),
                  to_u32(theme.grid_minor), 1.0f);
  }
  // Run after the loop, because the menu can change the curve list that the loop refers to.
  readout_menu(area, w, [&] { value_settings_ui(w, ds, r); });
}

// The card of the window carousel.
void display_value_miniature(const Miniature& m) {
  using namespace miniature;
  const ImRect& r = m.r;
  // This dash remains when the window has no curve or the value at the cursor is not finite; in
  // the second case it still takes the curve's colour.
  std::string text = "\xE2\x80\x94";
  ImU32 c = col(m.tc.accent);
  if (!m.w.curves.empty()) {
    // The card has room for one number, so it shows the first curve only.
    const double v = value_at_cursor(m.w.curves.front(), m.ds, m.cursor);
    if (std::isfinite(v)) text = fmt::format("{:.3f}", v);
    c = col(m.w.curves.front().color);
  }
  // The text size follows the card's height, 32 px for a card of 100, and never drops below 1 so
  // that it stays a valid font size.
  const float size = std::max(0.32f * r.GetHeight(), 1.0f);
  ImFont* font = ui_font(size, true);
  const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
  m.dl->AddText(font, size, ImVec2(r.GetCenter().x - ts.x / 2, r.GetCenter().y - ts.y / 2), c, text.c_str());
}

}  // namespace tv

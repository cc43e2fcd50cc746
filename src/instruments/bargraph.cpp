// The bargraph: one vertical bar per curve filled up to its value at the cursor, with the
// channel's minimum and maximum over the followed period (or the recording) as marks.
#include <imgui.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/lang.h"
#include "compute/cursor_readouts.h"
#include "editors/curve_menu.h"
#include "editors/hints.h"
#include "editors/small_editors.h"
#include "instruments/cursor_readout.h"
#include "instruments/instrument_kind.h"
#include "instruments/instrument_work.h"
#include "instruments/miniature.h"
#include "instruments/series_menus.h"
#include "data/in_place_value.h"
#include "platform/colour.h"
#include "platform/fonts.h"
#include "platform/occlusion.h"
#include "platform/plot_theme.h"
#include "plot/time_plot_draw.h"
#include "plot_model/ranges.h"

namespace tv {

namespace {

// What a curve's extremes over a period were found from; the period's bounds as bits.
struct ExtremesKey {
  // Two keys are equal when both generations, both sample addresses with their counts and both
  // ends of the period are equal, so a check costs a few comparisons and reads no sample.
  std::uint64_t dataset = 0, values = 0;
  const double *t = nullptr, *v = nullptr;
  std::size_t nt = 0, nv = 0;
  // Compared as doubles, a NaN bound would differ from itself and the key would look new in each
  // frame; as bits it equals itself.
  std::uint64_t a = 0, b = 0;
  bool operator==(const ExtremesKey&) const = default;
};

using Extremes = std::optional<std::pair<double, double>>;

// Each curve's extremes, kept while its values and the period stay the same: over a whole
// long recording they cost a pass over every sample, made on a worker (the marks show once
// it lands).
struct BarsCache : BodyCache {
  // One entry per curve, by its place in the window's curve list; bargraph_ui sets the length
  // before it draws.
  std::vector<InPlaceValue<ExtremesKey, Extremes>> extremes;
};

// Asks for the extremes under the current key and returns what is there now, without waiting. An
// empty result means either that no value is ready or that the period gave none; draw_bar treats
// both alike and leaves the marks out.
Extremes kept_extremes(InPlaceValue<ExtremesKey, Extremes>& kept, const Dataset& ds,
                       const PlotCurve& c, std::span<const double> times,
                       std::span<const double> values, std::pair<double, double> period) {
  const ExtremesKey key{ds.generation,
                        c.values_generation,
                        times.data(),
                        values.data(),
                        times.size(),
                        values.size(),
                        std::bit_cast<std::uint64_t>(period.first),
                        std::bit_cast<std::uint64_t>(period.second)};
  // The spans own no samples, so the work carries a copy of c.display_values beside them, though
  // its body never reads it. Everything is captured by value because the work can outlast this
  // call.
  kept.refresh(key, std::min(times.size(), values.size()), ds,
               [times, values, period, keep = c.display_values](auto&&) {
                 return std::optional<Extremes>(
                     period_extremes(times, values, period.first, period.second));
               });
  return kept.value() ? *kept.value() : Extremes{};
}

ImVec2 at(double x, double y) { return ImVec2(static_cast<float>(x), static_cast<float>(y)); }

// The checkbox writes w.bars_follow, which bargraph_ui passes to bars_period. The menu is run
// after the bars are drawn, so a change shows in the next frame.
void bargraph_settings_ui(PlotWindow& w, const Dataset& ds, const ScreenRect&) {
  small_dim_text("Bargraph");
  ImGui::Checkbox(
      ui_text(tr("Repères min/max sur la période zoomée", "Min/max marks over the zoomed period"))
          .c_str(),
      &w.bars_follow);
  ImGui::Separator();
  channels_list_section(w, ds);
}

// Paints from back to front: background, outline, fill, extreme marks, zero line, then the two
// texts. The order matters, since the fill would hide marks or a zero line drawn before it.
void draw_bar(ImDrawList* dl, const PlotCurve& c, const Dataset& ds, const BarSlot& s,
              double cursor, const Extremes& ext, const ScreenRect& r, const ThemeColors& theme) {
  // The fill, the marks and the zero line all go through s.y_of with this one pair, which keeps
  // them comparable within the bar.
  const auto [lo, hi] = readout_scale(c.y_mode, c.value_min, c.value_max);
  const double v = readout_value(c, ds, cursor);
  const Rgba colour = curve_rgba(c);
  dl->AddRectFilled(at(s.bar_left, s.scale_top), at(s.bar_right, s.scale_bottom),
                    to_u32(theme.background), 3.0f);
  // Opaque inside its rounded corners: nothing under it shows there.
  if (theme.background.a == 255) {
    // The corners have a radius of 3 px, so the area reported as opaque is drawn in by 4 px on
    // each side: a bar from x = 10 to 40 reports 14 to 36.
    const ImVec2 a = at(s.bar_left, s.scale_top), b = at(s.bar_right, s.scale_bottom);
    note_opaque_fill(dl, ImVec2(a.x + 4.0f, a.y + 4.0f), ImVec2(b.x - 4.0f, b.y - 4.0f));
  }
  dl->AddRect(at(s.bar_left, s.scale_top), at(s.bar_right, s.scale_bottom),
              to_u32(theme.grid_major), 3.0f, 0, 1.0f);
  // Without a finite value the bar stays empty and the text at the bottom becomes a dash; the
  // marks can still show.
  if (std::isfinite(v)) {
    // The fill spans from the base to the value. Screen y grows downwards and the value can lie on
    // either side of the base, so the two pixels are put in order with min and max below.
    const double yb = s.y_of(bar_base(lo, hi), lo, hi), yv = s.y_of(v, lo, hi);
    dl->AddRectFilled(at(s.bar_left + 2.0, std::min(yb, yv)),
                      at(s.bar_right - 2.0, std::max(yb, yv)), to_u32(scale_colour(colour, 0.85f)),
                      2.0f);
  }
  if (ext) {
    // The marks reach 4 px past the bar on both sides, so they can still be seen where the fill
    // has nearly the same colour.
    const std::uint32_t mark = to_u32(scale_colour(colour, 0.6f));
    for (double m : {ext->first, ext->second}) {
      const double y = s.y_of(m, lo, hi);
      dl->AddLine(at(s.bar_left - 4.0, y), at(s.bar_right + 4.0, y), mark, 1.2f);
    }
  }
  // Only a scale with zero strictly inside gets this line: -2 to 2 does, 0 to 10 does not, as zero
  // is then an end of the scale.
  if (lo < 0.0 && hi > 0.0) {
    const double y = s.y_of(0.0, lo, hi);
    dl->AddLine(at(s.bar_left, y), at(s.bar_right, y), to_u32(theme.secondary), 1.0f);
  }
  // Both texts are centred on the slot: the name hangs from 4 px below the top of the area, the
  // value stands 4 px above its bottom.
  const float mid = static_cast<float>(s.slot_left + s.slot_w / 2.0);
  readout_text(dl, 11.5f, false, mid, r.y0 + 4.0f, 0.5f, 0.0f, to_u32(colour), curve_label(c, ds));
  readout_text(dl, 12.0f, true, mid, r.y1 - 4.0f, 0.5f, 1.0f, to_u32(colour),
               std::isfinite(v) ? fmt::format("{:.3f}", v) : std::string("\u2014"));
}

}  // namespace

void bargraph_ui(const BodyContext& ctx) {
  PlotWindow& w = ctx.window;
  const Dataset& ds = ctx.ds;
  // Leaving here means that no click area is made and no settings menu can open while the window
  // is empty.
  if (w.curves.empty()) {
    centered_hint(tr("Glissez des canaux ici : une barre par canal (valeur au curseur).",
                     "Drop channels here: one bar per channel (value at cursor)."));
    return;
  }
  const ReadoutArea area = readout_area("bars_bg", w.id);
  const ScreenRect& r = area.rect;
  const ThemeColors& theme = theme_colors();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // One period serves all the bars of this frame, so their marks cover the same stretch of time.
  const auto period = bars_period(ds.time, w.bars_follow, w.followed_period);
  const std::size_t n = w.curves.size();
  auto& kept = cache_of<BarsCache>(w).extremes;
  // Entries belong to places, not to curves. After a removal or a reorder an entry can meet
  // another curve, and the generation and addresses in its key are what tell the two apart.
  kept.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const PlotCurve& c = w.curves[i];
    const Extremes ext =
        kept_extremes(kept[i], ds, c, series_times(c, ds), curve_values(c, ds), period);
    draw_bar(dl, c, ds, bar_slot(i, n, r.x0, r.y0, r.x1, r.y1), ctx.cursor, ext, r, theme);
  }
  // The menu receives the window as writable and may change the curve list, so it runs after the
  // loop, which holds references into that list.
  readout_menu(area, w, [&] { bargraph_settings_ui(w, ds, r); });
}

// Counts the curves whose extremes are still being worked out, among the entries left by the last
// draw.
std::size_t bargraph_extremes_preparing(PlotWindow& w) {
  std::size_t n = 0;
  for (const auto& e : cache_of<BarsCache>(w).extremes) n += e.running() ? 1 : 0;
  return n;
}

// Null means that the index has no entry or that no value is ready; a non-null pointer to an empty
// optional means that the period gave no extremes. The pointer leads into the window's cache, so
// use it before the next draw.
const std::optional<std::pair<double, double>>* bargraph_extremes_shown(PlotWindow& w,
                                                                       std::size_t curve) {
  const auto& kept = cache_of<BarsCache>(w).extremes;
  return curve < kept.size() && kept[curve].value() ? &*kept[curve].value() : nullptr;
}

// The card of the window carousel.
void bargraph_miniature(const Miniature& m) {
  using namespace miniature;
  const ImRect& r = m.r;
  // The card shows at most the first six curves. With none it stops before the division by k
  // below.
  const std::size_t k = std::min<std::size_t>(m.w.curves.size(), 6);
  if (k == 0) return;
  const float slot = r.GetWidth() / static_cast<float>(k);
  for (std::size_t i = 0; i < k; ++i) {
    const PlotCurve& c = m.w.curves[i];
    const double v = value_at_cursor(c, m.ds, m.cursor);
    // A value that is not finite gives a bar of no height. Otherwise the bar takes 90% of the card
    // at full range: halfway through the range, on a card 100 px high, it is 45 px tall.
    const float f = std::isfinite(v) ? clamp01(frac(v, range_of(c, 0.0, 1.0))) : 0.0f;
    const float x = r.Min.x + slot * static_cast<float>(i);
    // The bar covers the middle 56% of its slot: with a slot of 50 px it runs from 11 to 39 px.
    m.dl->AddRectFilled(ImVec2(x + 0.22f * slot, r.Max.y - r.GetHeight() * f * 0.9f),
                        ImVec2(x + 0.78f * slot, r.Max.y), col(scale_colour(rgba(c.color), 0.85f)), 2.0f);
  }
}

}  // namespace tv

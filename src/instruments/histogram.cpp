// The histogram window's body: the distribution of each curve's values in stacked or overlaid
// bands, each scaled to its own peak, with the cursor's bin marked; and its settings menu.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "base/lang.h"
#include "compute/spectral_view.h"
#include "editors/hints.h"
#include "instruments/instrument_kind.h"
#include "instruments/instrument_work.h"
#include "instruments/series_menus.h"
#include "data/in_place_value.h"
#include "instruments/miniature.h"
#include "platform/colour.h"
#include "platform/fonts.h"
#include "platform/plot_theme.h"
#include "editors/number_input.h"
#include "plot_model/ranges.h"

namespace tv {
namespace {

// Copies the bytes of a double into an integer so that HistKey compares range ends by their exact
// bits. Comparing doubles directly would make a NaN end differ from itself, and the key would then
// never match and the bars would be counted again each frame. The price is that 0.0 and -0.0 count
// as different, which costs at most one extra count.
std::uint64_t bits(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

// Identifies the inputs a histogram was counted from; refresh_entry builds a new one each frame.
// The data pointer and count reveal a series that was moved or resized. The percent and overlay
// settings are left out because they change only how the shares are drawn.
struct HistKey {
  std::size_t channel = 0, bins = 0;
  std::uint64_t start = 0, end = 0;  // the range's bits
  std::size_t count = 0;
  std::uint64_t generation = 0, dataset = 0;
  const double* data = nullptr;
  bool operator==(const HistKey&) const = default;
};

// One per curve, matched by position: entries[i] belongs to w.curves[i].
struct HistEntry {
  InPlaceValue<HistKey, Histogram> hist;
};

// Lives in the window's cache slot, so the counted bars outlast the frame. histogram_ui sizes it
// to the curves, and the two query functions below read it as the last draw left it.
struct HistCache : BodyCache {
  std::vector<HistEntry> entries;
};

// Has static lifetime, so shown() can return a reference to it while an entry has no result yet.
const Histogram kNoHistogram;

// The reference points into the entry, so it must not be used after the entry is refreshed or the
// cache is cleared.
const Histogram& shown(const HistEntry& e) {
  return e.hist.value() ? *e.hist.value() : kNoHistogram;
}

Rgba rgba_of(const CurveColor& c) { return Rgba{c[0], c[1], c[2], c[3]}; }

// A long series is counted on a worker reading it in place; the bars shown stay (or the band
// says "Preparing…") until it lands.
void refresh_entry(HistEntry& e, const PlotCurve& c, const Dataset& ds, std::size_t bins,
                   const FollowRange& range) {
  const std::span<const double> values = curve_values(c, ds);
  const HistKey key{c.channel_index,     bins,          bits(range.start), bits(range.end),
                    values.size(),       c.values_generation, ds.generation, values.data()};
  const std::span<const double> times = series_times(c, ds);
  const SampleSlice slice = follow_slice(times, range, c.shift_x);
  // Times and values may differ in length, so the slice is cut to the shorter. With 1000 times,
  // 800 values and a slice of 900 to 1200, end and first both become 800 and the size passed on is
  // 0. Without the second min, end - first would wrap to a huge unsigned number.
  const std::size_t end = std::min({slice.end, times.size(), values.size()});
  const std::size_t first = std::min(slice.first, end);
  // The closure captures by value because it may run on a worker after this function has returned;
  // a reference to a local would then dangle. The spans copy only a pointer and a length, not the
  // samples.
  e.hist.refresh(key, end - first, ds,
                 [times, values, bins, slice, keep = c.display_values](auto&&) {
                   return std::optional<Histogram>(compute_histogram(times, values, bins, slice));
                 });
}

void hist_bins_row(std::uint64_t& bins) {
  ImGui::TextUnformatted(ui_text(tr("bandes", "bins")).c_str());
  ImGui::SameLine();
  // The field shows the count actually used, while the stored setting is rewritten only when the
  // user edits it.
  int v = static_cast<int>(histogram_bin_count(bins));
  ImGui::SetNextItemWidth(90.0f);
  constexpr auto used = WindowSettings::hist_bins_used;
  const int lo = static_cast<int>(used.lo), hi = static_cast<int>(used.hi);
  // Clamping happens while v is still signed; a negative value cast to unsigned first would become
  // enormous.
  if (ImGui::DragInt("##hist_bins", &v, 1.0f, lo, hi, "%d", ImGuiSliderFlags_AlwaysClamp))
    bins = static_cast<std::uint64_t>(std::clamp(v, lo, hi));
}

void histogram_settings_ui(PlotWindow& w, HistCache& cache, const Dataset& ds,
                           std::optional<CalEditRequest>& cal_slot) {
  ImGui::TextDisabled("%s", ui_text(tr("Histogramme", "Histogram")).c_str());
  hist_bins_row(w.hist_bins);
  two_button_row("%", tr("secondes", "seconds"), w.hist_percent, true);
  two_button_row(tr("Empilés", "Stacked"), tr("Superposés", "Overlaid"), w.hist_overlay, false);
  follow_checkbox(tr("Suivre le zoom (période visible)", "Follow zoom (visible period)"),
                  w.hist_follow,
                  tr("Distribution calculée sur la période zoomée des fenêtres temps ;\n"
                     "décoché : sur toute la série.",
                     "Distribution computed over the time windows' zoomed period;\n"
                     "unchecked: over the whole series."));
  ImGui::Separator();
  // Clearing drops every counted result, and the next frame's resize and refresh build them again.
  // This is sound here because histogram_ui opens the menu after its drawing loop, when no
  // reference from shown() is still in use.
  if (curve_submenus(w, ds, cal_slot, true)) cache.entries.clear();
}

// The inner braces take the precision from d, so fixed(3.14159, 2) gives "3.14".
std::string fixed(double v, int d) { return fmt::format("{:.{}f}", v, d); }

}  // namespace

void histogram_ui(const BodyContext& ctx) {
  PlotWindow& w = ctx.window;
  const Dataset& ds = ctx.ds;
  if (w.curves.empty()) {
    drop_channels_hint();
    return;
  }
  auto& cache = cache_of<HistCache>(w);
  const std::size_t bins = histogram_bin_count(w.hist_bins);
  const FollowRange range = follow_range(w.hist_follow, w.followed_period);
  // Must come before the refresh loop, which indexes entries by curve. After a curve is removed
  // from the middle, the later ones meet a neighbour's entry, and the key mismatch has them
  // counted again.
  cache.entries.resize(w.curves.size());
  for (std::size_t i = 0; i < w.curves.size(); ++i)
    refresh_entry(cache.entries[i], w.curves[i], ds, bins, range);

  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // At least one pixel each way, since ImGui asserts on an invisible button of zero size.
  const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
  ImGui::InvisibleButton(fmt::format("hist_bg##{}", w.id).c_str(), size,
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const bool secondary = ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float left = p0.x, top = p0.y, right = p0.x + size.x, bottom = p0.y + size.y;
  paint_plot_background(dl, {left, top}, {right, bottom});
  const ThemeColors& theme = theme_colors();

  const std::size_t n = w.curves.size();
  // A single curve is drawn stacked even when overlay is set, so it keeps its range labels under
  // the bars.
  const bool overlay = w.hist_overlay && n >= 2;
  const float alpha = overlay ? 0.5f : 0.85f;
  // Overlaid captions take one 15-pixel row per curve, so the bars give up that height: 30 pixels
  // for three curves.
  const float extra = overlay ? static_cast<float>(n - 1) * 15.0f : 0.0f;
  const float bw = size.x / static_cast<float>(bins);
  for (std::size_t i = 0; i < n; ++i) {
    const PlotCurve& c = w.curves[i];
    const Histogram& h = shown(cache.entries[i]);
    const float band_h = overlay ? size.y : size.y / static_cast<float>(n);
    const float T = overlay ? top : top + band_h * static_cast<float>(i);
    const float U = T + band_h;
    float peak = 0.0f;
    for (float s : h.shares) peak = std::max(peak, s);
    // The floor avoids dividing by zero when there are no bars or all shares are 0.
    const float S = std::max(peak, 1e-6f);
    const float y0 = U - 16.0f;
    // Leaves 16 pixels under the baseline for the range labels and 18 above for the caption. A
    // stacked band of 200 pixels gives H = 166, so the tallest bar ends at T + 18, where the
    // cursor mark also starts.
    const float H = std::max(band_h - 34.0f - extra, 8.0f);
    const Rgba colour = rgba_of(c.color);
    const ImU32 bar = to_u32(scale_colour(colour, alpha));
    for (std::size_t k = 0; k < h.shares.size(); ++k) {
      // Written as a negation so that a NaN share is skipped along with the zeros.
      if (!(h.shares[k] > 0.0f)) continue;
      // Half a pixel off each side leaves a gap between bars: with bw = 8, bar 2 runs from left +
      // 16.5 to left + 23.5.
      const float x0 = left + static_cast<float>(k) * bw + 0.5f;
      const float x1 = left + static_cast<float>(k + 1) * bw - 0.5f;
      dl->AddRectFilled(ImVec2(x0, y0 - h.shares[k] / S * H), ImVec2(x1, y0), bar);
    }
    if (!overlay || i == 0)
      dl->AddLine(ImVec2(left, y0), ImVec2(right, y0), to_u32(theme.muted), 1.0f);
    const int d = histogram_decimals(h.lo, h.hi);
    const float c_off = overlay ? 15.0f * static_cast<float>(i) : 0.0f;
    const std::string label = curve_label(c, ds);
    mono_text(
        dl, 12.0f, left + 6.0f, T + 3.0f + c_off, 0.0f, 0.0f, to_u32(colour),
        overlay ? fmt::format("{}   [{} … {}]", label, fixed(h.lo, d), fixed(h.hi, d)) : label);
    const std::string peak_word = tr("pic", "peak");
    // A share is a fraction of the duration: 0.25 of 80 s reads "25.0 %" or "20.0 s".
    const std::string peak_text =
        w.hist_percent ? fmt::format("{} {:.1f} %", peak_word, S * 100.0f)
                       : fmt::format("{} {:.1f} s", peak_word, static_cast<double>(S) * h.duration);
    mono_text(dl, 11.0f, right - 6.0f, T + 3.0f + c_off, 1.0f, 0.0f,
              to_u32(overlay ? scale_colour(colour, 0.9f) : theme.muted), peak_text);
    if (h.shares.empty() && cache.entries[i].hist.running()) {
      const std::string text = ui_text(tr("Préparation…", "Preparing…"));
      mono_text(dl, 12.0f, (left + right) * 0.5f, overlay ? (T + U) * 0.5f : (T + y0) * 0.5f, 0.5f,
                0.5f, to_u32(theme.muted), text);
    }
    if (!overlay) {
      const ImU32 dim = to_u32(scale_colour(colour, 0.8f));
      mono_text(dl, 11.0f, left + 6.0f, U - 2.0f, 0.0f, 1.0f, dim, fixed(h.lo, d));
      mono_text(dl, 11.0f, right - 6.0f, U - 2.0f, 1.0f, 1.0f, dim, fixed(h.hi, d));
    }
    // The shift is subtracted to bring the cursor back to the curve's own time: a cursor at 12 s
    // with a shift of 2 s looks up 10 s.
    const double v = value_near(series_times(c, ds), curve_values(c, ds), ctx.cursor - c.shift_x);
    if (std::isfinite(v) && !h.shares.empty()) {
      const std::size_t b = histogram_bin(v, h.lo, h.hi, bins);
      const float x = left + (static_cast<float>(b) + 0.5f) * bw;
      const ImU32 mark = to_u32(overlay ? colour : theme.accent);
      dl->AddLine(ImVec2(x, T + 18.0f + extra), ImVec2(x, y0), mark, 1.4f);
      // The bars shown may still be an older count with fewer bins while b uses the current
      // number. Bin 70 of 100 against 50 old shares would read past the end, so it shows 0.
      const float share = b < h.shares.size() ? h.shares[b] : 0.0f;
      const std::string t = w.hist_percent
                                ? fmt::format("{:.1f} %", share * 100.0f)
                                : fmt::format("{:.1f} s", static_cast<double>(share) * h.duration);
      const float ty = overlay ? T + 16.0f + extra + 13.0f * static_cast<float>(i) : T + 16.0f;
      mono_text(dl, 11.0f, histogram_share_text_x(x, left, right), ty, 0.5f, 0.0f, mark, t);
    }
    if (!overlay && i + 1 < n)
      dl->AddLine(ImVec2(left, U), ImVec2(right, U), to_u32(theme.grid_major), 1.0f);
  }

  std::optional<CalEditRequest> slot;
  touch_gear_button(fmt::format("hist_menu{}", w.id).c_str(), ScreenRect{left, top, right, bottom},
                    secondary, w.touch_input, [&] { histogram_settings_ui(w, cache, ds, slot); });
  // Moved only when the menu filled it, so a request already waiting in the window is not
  // overwritten by an empty one.
  if (slot) w.cal_edit_request = std::move(slot);
}

std::size_t histograms_preparing(PlotWindow& w) {
  std::size_t n = 0;
  for (const HistEntry& e : cache_of<HistCache>(w).entries) n += e.hist.running() ? 1 : 0;
  return n;
}

// Null when the index is past the entries or nothing has been counted yet. The pointer lasts only
// until that entry is next refreshed or cleared.
const Histogram* histogram_shown(PlotWindow& w, std::size_t curve) {
  const auto& entries = cache_of<HistCache>(w).entries;
  return curve < entries.size() && entries[curve].hist.value() ? &*entries[curve].hist.value()
                                                                : nullptr;
}

// The card of the window carousel.
void histogram_miniature(const Miniature& m) {
  using namespace miniature;
  const ImRect& r = m.r;
  const Rgba base = m.w.curves.empty() ? m.tc.accent : rgba(m.w.curves.front().color);
  const ImU32 c = col(scale_colour(base, 0.85f));
  const float bw = r.GetWidth() / 14.0f;
  for (int j = 0; j < 14; ++j) {
    // Samples a bell curve centred slightly left of the middle: bar 0 has x = -0.45 and a height
    // of about 0.16, and bar 6 has x near -0.02 and almost 1, drawn at 92% of the card.
    const double x = static_cast<double>(j) / 14.0 - 0.45;
    const float height = static_cast<float>(std::exp(-(x * 3.0) * (x * 3.0)));
    m.dl->AddRectFilled(ImVec2(r.Min.x + bw * j + 0.5f, r.Max.y - r.GetHeight() * height * 0.92f),
                        ImVec2(r.Min.x + bw * (j + 1) - 0.5f, r.Max.y), c);
  }
}

}  // namespace tv

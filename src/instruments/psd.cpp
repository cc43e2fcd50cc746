// The PSD window's body: Welch spectra of its curves as lines over frequency, its settings
// menu and the legend.
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "base/lang.h"
#include "compute/spectral_view.h"
#include "editors/curve_menu.h"
#include "editors/hints.h"
#include "instruments/instrument_kind.h"
#include "instruments/series_menus.h"
#include "data/in_place_value.h"
#include "instruments/miniature.h"
#include "platform/colour.h"
#include "platform/fonts.h"
#include "platform/plot_theme.h"
#include "platform/plot_widget.h"
#include "editors/number_input.h"
#include "plot_model/ranges.h"

namespace tv {
namespace {

// What an estimate was made from; doubles compared bitwise.
struct PsdKey {
  std::size_t channel = 0;
  std::size_t nfft = 0;
  PsdWindow window = PsdWindow::Hann;
  double start = 0.0, end = 0.0;
  std::size_t count = 0;
  std::uint64_t generation = 0, dataset = 0;
  // Compared as an address only and never read through, so a key may outlive the samples it names.
  // A buffer that moved counts as a change even if its length is the same.
  const double* data = nullptr;
  // Comparing the bits lets a NaN bound equal itself; with plain ==, such a key would never match
  // and the estimate would never count as current. The price is that 0.0 and -0.0 differ, which
  // costs at most one more estimate.
  bool same(const PsdKey& o) const {
    auto bits = [](double d) {
      std::uint64_t u;
      std::memcpy(&u, &d, sizeof u);
      return u;
    };
    return channel == o.channel && nfft == o.nfft && window == o.window &&
           bits(start) == bits(o.start) && bits(end) == bits(o.end) && count == o.count &&
           generation == o.generation && dataset == o.dataset && data == o.data;
  }
  bool operator==(const PsdKey& o) const { return same(o); }
};

struct PsdEntry {
  InPlaceValue<PsdKey, PsdEstimate> estimate;
};

const PsdEstimate kNoEstimate;

// Never fails: an entry without a value gives the shared empty estimate. Callers therefore test
// freqs.empty(), which covers both "nothing yet" and "the computation gave nothing".
const PsdEstimate& shown(const PsdEntry& e) {
  return e.estimate.value() ? *e.estimate.value() : kNoEstimate;
}

// Entries pair with the window's curves by index alone. If the curves shift, the channel in each
// key no longer matches and the entry is estimated again.
struct PsdCache : BodyCache {
  std::vector<PsdEntry> entries;
};

void psd_fft_length_menu(std::uint64_t& nfft) {
  // ImGui wants EndMenu only after a BeginMenu that returned true, hence the early return.
  if (!ImGui::BeginMenu(
          ui_text(fmt::format("{} : {}", tr("Longueur FFT", "FFT length"), nfft)).c_str()))
    return;
  for (std::uint64_t n : {256u, 512u, 1024u, 2048u, 4096u, 8192u})
    if (ImGui::MenuItem(std::to_string(n).c_str(), nullptr, nfft == n)) nfft = n;
  ImGui::EndMenu();
}

const char* window_name(PsdWindow w);

void psd_window_menu(PsdWindow& window) {
  if (!ImGui::BeginMenu(
          ui_text(fmt::format("{} : {}", tr("Fenêtre", "Window"), window_name(window))).c_str()))
    return;
  for (PsdWindow k : {PsdWindow::Hann, PsdWindow::Hamming, PsdWindow::Rect})
    if (ImGui::MenuItem(window_name(k), nullptr, window == k)) window = k;
  ImGui::EndMenu();
}

const char* window_name(PsdWindow w) {
  switch (w) {
    case PsdWindow::Hann:
      return "Hann";
    case PsdWindow::Hamming:
      return "Hamming";
    case PsdWindow::Rect:
      return "Rectangulaire";
  }
  return "Hann";
}

// A long series is estimated on a worker reading it in place; the estimate shown stays until
// the worker's lands.
void refresh_entry(PsdEntry& e, const PlotCurve& c, const Dataset& ds, std::size_t nfft,
                   PsdWindow window, const FollowRange& range) {
  const std::span<const double> values = curve_values(c, ds);
  const PsdKey key{c.channel_index,     nfft,          window, range.start, range.end, values.size(),
                   c.values_generation, ds.generation, values.data()};
  // A curve may name a channel the dataset doesn't have; its rate is then passed as 0 instead of
  // indexing past the end.
  const bool has = c.channel_index < ds.channels.size();
  const std::span<const double> times = series_times(c, ds);
  const SampleSlice s = follow_slice(times, range, c.shift_x);
  // The slice is clamped to each series separately, as their lengths may differ. Clamping first to
  // the clamped end keeps the subtraction from wrapping: for a slice 400 to 500 over 300 values,
  // ve and vf are both 300, giving an empty span rather than one out of range.
  const std::size_t te = std::min(s.end, times.size()), tf = std::min(s.first, te);
  const std::size_t ve = std::min(s.end, values.size()), vf = std::min(s.first, ve);
  const double rate = has ? estimate_sample_rate(ds, ds.channels[c.channel_index]) : 0.0;
  const std::span<const double> ts = times.subspan(tf, te - tf), vs = values.subspan(vf, ve - vf);
  // The size given is that of the slice, not of the whole series. The spans own no samples, so the
  // callable carries c.display_values along with it.
  e.estimate.refresh(key, vs.size(), ds,
                     [ts, vs, rate, nfft, window, keep = c.display_values](auto&&) {
                       // A failed computation is stored as an empty estimate, so it counts as a
                       // result for this key and the legend can tell it from one still running.
                       return std::optional<PsdEstimate>(
                           compute_welch_psd(ts, vs, rate, nfft, window).value_or(PsdEstimate{}));
                     });
}

// Runs after the frame's estimates and lines are done, so a setting changed here takes effect at
// the next psd_ui call.
void psd_settings_ui(PlotWindow& w, PsdCache& cache, const Dataset& ds,
                     std::optional<CalEditRequest>& cal_slot) {
  ImGui::TextDisabled("%s", ui_text(tr("Analyse PSD (Welch)", "PSD analysis (Welch)")).c_str());
  std::string period = tr("toute la série", "whole series");
  if (w.psd_follow && w.followed_period)
    period =
        fmt::format("{:.1f} s – {:.1f} s", w.followed_period->first, w.followed_period->second);
  ImGui::TextUnformatted(ui_text(fmt::format("{} {}", tr("Période :", "Period:"), period)).c_str());
  follow_checkbox(tr("Suivre le zoom (période visible)", "Follow zoom (visible period)"),
                  w.psd_follow,
                  tr("PSD calculée sur la période zoomée des fenêtres temps ;\n"
                     "décoché : sur toute la série.",
                     "PSD computed over the time windows' zoomed period;\n"
                     "unchecked: over the whole series."));
  psd_fft_length_menu(w.psd_nfft);
  psd_window_menu(w.psd_window);
  two_button_row("dB", tr("linéaire", "linear"), w.psd_db, true);
  ImGui::Separator();
  // Safe to empty here only because nothing later in psd_ui indexes the entries; the next call
  // resizes and refills them.
  if (curve_submenus(w, ds, cal_slot, true)) cache.entries.clear();
}

// One line per shown curve with an estimate, inside the open plot.
void psd_plot_lines(const std::vector<PlotCurve>& curves, const PsdCache& cache, bool db,
                    const Dataset& ds) {
  for (std::size_t i = 0; i < curves.size() && i < cache.entries.size(); ++i) {
    const PlotCurve& c = curves[i];
    const PsdEstimate& e = shown(cache.entries[i]);
    // A hidden curve loses its line but keeps its legend row, since the legend doesn't test this
    // flag.
    if (c.hidden || e.freqs.empty()) continue;
    const auto pts = psd_plot_points(e.freqs, e.power, {0, e.freqs.size()}, db);
    plot_line(curve_label(c, ds), pts,
              PlotLineStyle{to_u32(Rgba{c.color[0], c.color[1], c.color[2], c.color[3]}), 1.5f});
  }
}

}  // namespace

void psd_ui(const BodyContext& ctx) {
  PlotWindow& w = ctx.window;
  const Dataset& ds = ctx.ds;
  if (w.curves.empty()) {
    drop_channels_hint();
    return;
  }
  auto& cache = cache_of<PsdCache>(w);
  const FollowRange range = follow_range(w.psd_follow, w.followed_period);
  const std::size_t nfft = psd_fft_length(w.psd_nfft);
  // Must precede the loops below, which index entries by curve number. New curves get empty
  // entries, and surplus ones are dropped.
  cache.entries.resize(w.curves.size());
  for (std::size_t i = 0; i < w.curves.size(); ++i)
    refresh_entry(cache.entries[i], w.curves[i], ds, nfft, w.psd_window, range);

  const unsigned theme_index = UI_THEME.load();
  const Theme theme = theme_from_index(theme_index);
  const ThemeColors& colours = theme_colors();
  const bool themed = theme == Theme::Oscilloscope || theme == Theme::Lab || theme == Theme::Draft;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // Draw lists paint in call order, so the background has to go in before the plot. These themes
  // also turn the plot's own grid off.
  if (themed) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    paint_plot_background(ImGui::GetWindowDrawList(), {p.x, p.y}, {p.x + avail.x, p.y + avail.y});
  }
  PlotOptions opt;
  opt.grid = !themed;
  opt.axis_color = to_u32(colours.muted);
  const bool db = w.psd_db;
  opt.label_formatter = [db](std::string_view, PlotXY v) { return psd_hover_label(db, v.x, v.y); };
  const std::string id = fmt::format("psd##{}", w.id);
  begin_plot(id.c_str(), avail.x, std::max(avail.y, 1.0f), opt);
  psd_plot_lines(w.curves, cache, db, ds);
  // The plot's rectangle is known only once the plot is closed; the legend and the gear button are
  // both placed from it.
  const PlotResponse resp = end_plot();
  const ScreenRect& r = resp.transform.rect;

  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (std::size_t i = 0; i < w.curves.size(); ++i) {
    const PlotCurve& c = w.curves[i];
    std::string line = curve_label(c, ds);
    // An older estimate still on show while a new one runs gets no suffix; "computing" appears
    // only when there is nothing to draw.
    if (!shown(cache.entries[i]).freqs.empty()) {
    } else if (cache.entries[i].estimate.running()) {
      line += tr(" — calcul…", " — computing…");
    } else {
      line += tr(" — série trop courte / cadence inconnue", " — series too short / unknown rate");
    }
    // Rows are 15 units apart, starting 4 below the plot's top: the third curve (i = 2) sits at
    // 34.
    mono_text(dl, 12.0f, r.x0 + 56.0f, r.y0 + 4.0f + 15.0f * static_cast<float>(i), 0.0f, 0.0f,
              to_u32(Rgba{c.color[0], c.color[1], c.color[2], c.color[3]}), line);
  }

  std::optional<CalEditRequest> slot;
  touch_gear_button(fmt::format("psd_menu{}", w.id).c_str(), r, resp.secondary_clicked,
                    w.touch_input, [&] { psd_settings_ui(w, cache, ds, slot); });
  // Moved only when the menu filled it, so a request already waiting in the window isn't wiped by
  // a frame without one.
  if (slot) w.cal_edit_request = std::move(slot);
}

// The card of the window carousel.
void psd_miniature(const Miniature& m) {
  miniature::time_curves(m);
}

}  // namespace tv

// The rainfall window's body: one spectrogram image per curve, placed on the time scale of the
// followed range (or of the whole recording), with the shared cursor; a click moves the cursor.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "base/lang.h"
#include "compute/spectral_view.h"
#include "data/in_place_value.h"
#include "editors/hints.h"
#include "editors/number_input.h"
#include "instruments/instrument_kind.h"
#include "instruments/miniature.h"
#include "instruments/series_menus.h"
#include "platform/colour.h"
#include "platform/fonts.h"
#include "platform/gpu/gpu.h"
#include "platform/input.h"
#include "platform/occlusion.h"
#include "platform/plot_theme.h"
#include "plot_model/ranges.h"

namespace tv {
namespace {

struct RainKey {
  std::size_t channel = 0, nfft = 0;
  std::uint32_t range_bits = 0;
  std::size_t count = 0;
  std::uint64_t generation = 0, dataset = 0;
  const double* data = nullptr;
  bool operator==(const RainKey&) const = default;
};

// A spectrogram's picture and where it lies; made on a worker for long series.
struct RainImage {
  RgbaImage image;
  double rate = 0.0, t_first = 0.0, t_last = 0.0;
  double latest_stamp = 0.0;  // the largest time stamp in magnitude, for the rate's digits
};

struct RainEntry {
  std::shared_ptr<ToolkitTexture> texture;  // released with the entry
  double rate = 0.0, t_first = 0.0, t_last = 0.0, latest_stamp = 0.0;
  // The picture of what was last tried (none: the series gave none), taken into the texture.
  InPlaceValue<RainKey, std::optional<RainImage>> image;
};

struct RainCache : BodyCache {
  std::vector<RainEntry> entries;
};

// Shortens the cache to n entries, releasing the textures of the dropped ones.
void rainfall_cache_truncate(std::vector<RainEntry>& entries, std::size_t n) {
  if (entries.size() > n) entries.resize(n);
}

RgbaImage rainfall_image(const SpectrogramLevels& lv) {
  RgbaImage img;
  img.width = static_cast<std::uint32_t>(lv.width);
  img.height = static_cast<std::uint32_t>(lv.height);
  img.pixels.resize(lv.width * lv.height * 4);
  for (std::size_t i = 0; i < lv.levels.size(); ++i) {
    const Rgba c = fade_colour(lv.levels[i]);
    img.pixels[4 * i] = c.r;
    img.pixels[4 * i + 1] = c.g;
    img.pixels[4 * i + 2] = c.b;
    img.pixels[4 * i + 3] = c.a;
  }
  return img;
}

std::optional<RainImage> rain_image(std::span<const double> times, std::span<const double> values,
                                    double rate, std::size_t nfft, float range_db) {
  const auto s = compute_spectrogram(times, values, rate, nfft, 4096, PsdWindow::Hann);
  if (!s || s->columns.empty()) return std::nullopt;
  const double latest =
      times.empty() ? 0.0 : std::max(std::fabs(times.front()), std::fabs(times.back()));
  return RainImage{rainfall_image(spectrogram_levels(*s, range_db)), s->fs, s->t_first, s->t_last,
                   latest};
}

// The texture is made here, on the user-interface thread.
void show_image(RainEntry& e, std::optional<RainImage> img) {
  e.texture.reset();
  if (!img) return;
  auto tex = create_toolkit_texture(img->image);
  if (!tex) return;
  e.texture = std::move(*tex);
  e.rate = img->rate;
  e.t_first = img->t_first;
  e.t_last = img->t_last;
  e.latest_stamp = img->latest_stamp;
}

// A long series is analysed on a worker reading it in place; the picture shown stays until
// the worker's lands. An entry whose series gave no image is not tried again until its inputs
// change.
void refresh_entry(RainEntry& e, const PlotCurve& c, const Dataset& ds, std::size_t nfft,
                   float range_db) {
  const std::span<const double> values = curve_values(c, ds);
  std::uint32_t rb;
  std::memcpy(&rb, &range_db, sizeof rb);
  const RainKey key{c.channel_index,     nfft,          rb,           values.size(),
                    c.values_generation, ds.generation, values.data()};
  const bool has = c.channel_index < ds.channels.size();
  const double rate = has ? estimate_sample_rate(ds, ds.channels[c.channel_index]) : 0.0;
  const std::span<const double> times = series_times(c, ds);
  e.image.refresh(key, values.size(), ds,
                  [times, values, rate, nfft, range_db, keep = c.display_values](auto&&) {
                    return std::optional<std::optional<RainImage>>(
                        rain_image(times, values, rate, nfft, range_db));
                  });
  if (auto img = e.image.take()) show_image(e, std::move(*img));
}

void rainfall_fft_length_menu(std::uint64_t& nfft) {
  if (!ImGui::BeginMenu(
          ui_text(fmt::format("{} : {}", tr("Longueur FFT", "FFT length"), nfft)).c_str()))
    return;
  for (std::uint64_t n : {128u, 256u, 512u, 1024u, 2048u})
    if (ImGui::MenuItem(std::to_string(n).c_str(), nullptr, nfft == n)) nfft = n;
  ImGui::EndMenu();
}

void rain_range_row(float& db) {
  ImGui::TextUnformatted(ui_text(tr("plage dynamique", "dynamic range")).c_str());
  ImGui::SameLine();
  float v = rainfall_range_db(db);
  ImGui::SetNextItemWidth(90.0f);
  if (ImGui::DragFloat("##rain_db", &v, 1.0f, 20.0f, 140.0f, "%.0f dB",
                       ImGuiSliderFlags_AlwaysClamp))
    db = rainfall_range_db(v);
}

void rainfall_settings_ui(PlotWindow& w, RainCache& cache, const Dataset& ds,
                          std::optional<CalEditRequest>& cal_slot) {
  ImGui::TextDisabled("%s",
                      ui_text(tr("Rainfall (spectrogramme)", "Rainfall (spectrogram)")).c_str());
  rainfall_fft_length_menu(w.rain_nfft);
  rain_range_row(w.rain_db);
  follow_checkbox(tr("Suivre le zoom des fenêtres temps", "Follow time-window zoom"), w.rain_follow,
                  nullptr);
  ImGui::Separator();
  if (curve_submenus(w, ds, cal_slot, false)) cache.entries.clear();
}

// The top frequency as a person writes it: to the digits that time stamps up to `latest`
// (in magnitude) support, a rate estimated from one step between two of them being good to
// about two of their units in the last place, six significant digits at most, without
// trailing zeros ("50 Hz", not "50.000000000045475 Hz").
std::string top_frequency(double f, double latest) {
  if (!(f > 0.0) || !std::isfinite(f)) return {};
  const double stamp = std::fabs(latest);
  const double ulp = std::isfinite(stamp) ? std::nextafter(stamp, HUGE_VAL) - stamp : 0.0;
  // f = 1 / (2 · step): an error e on the step is 2f² · e on the frequency.
  const double error = 2.0 * f * f * (2.0 * ulp);
  const int integer_digits = f >= 1.0 ? static_cast<int>(std::floor(std::log10(f))) + 1 : 0;
  int decimals = std::max(0, 6 - integer_digits);
  if (error > 0.0 && std::isfinite(error))
    decimals = std::min(decimals, std::max(0, static_cast<int>(std::floor(-std::log10(error)))));
  std::string s = fmt::format("{:.{}f}", f, decimals);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s + " Hz";
}

}  // namespace

void rainfall_ui(const BodyContext& ctx) {
  PlotWindow& w = ctx.window;
  const Dataset& ds = ctx.ds;
  auto& cache = cache_of<RainCache>(w);
  if (w.curves.empty()) {
    cache.entries.clear();  // the last curve gone: its textures go too
    drop_channels_hint();
    return;
  }
  double t0 = 0.0, t1 = 1.0;
  if (!ds.time.empty() && ds.time.back() > ds.time.front()) {
    t0 = ds.time.front();
    t1 = ds.time.back();
  }
  if (w.rain_follow && w.followed_period && w.followed_period->second > w.followed_period->first) {
    t0 = w.followed_period->first;
    t1 = w.followed_period->second;
  }
  const double span = std::max(t1 - t0, 2.220446049250313e-16);
  const std::size_t nfft = rainfall_fft_length(w.rain_nfft);
  const float range_db = rainfall_range_db(w.rain_db);
  if (cache.entries.size() < w.curves.size()) cache.entries.resize(w.curves.size());
  rainfall_cache_truncate(cache.entries, w.curves.size());
  for (std::size_t i = 0; i < w.curves.size(); ++i)
    refresh_entry(cache.entries[i], w.curves[i], ds, nfft, range_db);

  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
  ImGui::InvisibleButton(fmt::format("rain_bg##{}", w.id).c_str(), size,
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  const bool secondary = ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
  const float left = p0.x, top = p0.y, right = p0.x + size.x, bottom = p0.y + size.y;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(ImVec2(left, top), ImVec2(right, bottom), true);
  dl->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), to_u32(Rgba{16, 19, 25, 255}));
  note_opaque_fill(dl, ImVec2(left, top), ImVec2(right, bottom));  // nothing under it shows
  const ThemeColors& theme = theme_colors();
  const std::size_t n = w.curves.size();
  const float band = size.y / static_cast<float>(n);
  auto x_of = [&](double t) { return left + static_cast<float>((t - t0) / span) * size.x; };
  for (std::size_t i = 0; i < n; ++i) {
    const RainEntry& e = cache.entries[i];
    const float bt = top + band * static_cast<float>(i), bb = bt + band;
    if (e.texture) {
      const auto id =
          reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(e.texture->handle()));
      dl->AddImage(id, ImVec2(x_of(e.t_first), bt), ImVec2(x_of(e.t_last), bb));
      mono_text(dl, 11.0f, left + 6.0f, bt + 18.0f, 0.0f, 0.0f, to_u32(theme.muted),
                top_frequency(e.rate / 2.0, e.latest_stamp));
      mono_text(dl, 11.0f, left + 6.0f, bb - 4.0f, 0.0f, 1.0f, to_u32(theme.muted), "0 Hz");
    } else {
      mono_text(dl, 11.0f, 0.5f * (left + right), 0.5f * (bt + bb), 0.5f, 0.5f, to_u32(theme.muted),
                e.image.running()
                    ? tr("Calcul…", "Computing…")
                    : tr("Série trop courte / cadence inconnue", "Series too short / unknown rate"));
    }
    const CurveColor& c = w.curves[i].color;
    mono_text(dl, 12.0f, left + 6.0f, bt + 3.0f, 0.0f, 0.0f, to_u32(Rgba{c[0], c[1], c[2], c[3]}),
              curve_label(w.curves[i], ds));
    if (i + 1 < n) dl->AddLine(ImVec2(left, bb), ImVec2(right, bb), to_u32(theme.grid_major), 1.0f);
  }
  const float cx = x_of(std::clamp(ctx.cursor, t0, t1));
  dl->AddLine(ImVec2(cx, top), ImVec2(cx, bottom), to_u32(theme.accent), 1.4f);
  dl->PopClipRect();
  if (clicked) {
    const float mx = ImGui::GetIO().MousePos.x;
    ctx.cursor =
        t0 + std::clamp(static_cast<double>(mx - left) / std::max(size.x, 1.0f), 0.0, 1.0) * span;
    frame_input().request_repaint_after(0);  // the other windows follow the cursor at once
  }

  std::optional<CalEditRequest> slot;
  touch_gear_button(fmt::format("rain_menu{}", w.id).c_str(), ScreenRect{left, top, right, bottom},
                    secondary, w.touch_input, [&] { rainfall_settings_ui(w, cache, ds, slot); });
  if (slot) w.cal_edit_request = std::move(slot);
}

// The card of the window carousel.
void rainfall_miniature(const Miniature& m) {
  const ImRect& r = m.r;
  const float h = r.GetHeight();
  for (int j = 0; j < 18; ++j) {
    const float y = r.Min.y + h * static_cast<float>(j) / 18.0f;
    m.dl->AddRectFilled(ImVec2(r.Min.x, y), ImVec2(r.Max.x, y + h / 18.0f + 0.5f),
                        miniature::col(fade_colour((1.0f - static_cast<float>(j) / 17.0f) * 0.85f)));
  }
}

}  // namespace tv

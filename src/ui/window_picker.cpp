#include "ui/window_picker.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "app/app.h"
#include "app/tabs.h"
#include "base/lang.h"
#include "compute/xy_maths.h"
#include "geo/ui/map_window.h"
#include "platform/fonts.h"
#include "platform/input.h"
#include "platform/plot_theme.h"
#include "platform/theme.h"
#include "platform/window_loop.h"

namespace tv {

namespace {

ImU32 col(Rgba c) { return to_u32(c); }
ImU32 col(const RgbaBytes& c) { return IM_COL32(c[0], c[1], c[2], c[3]); }
Rgba rgba(const RgbaBytes& c) { return Rgba{c[0], c[1], c[2], c[3]}; }

bool exact_mods(bool ctrl, bool shift) {
  const ImGuiIO& io = ImGui::GetIO();
  return io.KeyCtrl == ctrl && io.KeyShift == shift && !io.KeyAlt && !io.KeySuper;
}

// A key press with exactly these modifiers, taken so that no widget sees it.
bool take(int scancode, bool ctrl, bool shift) {
  if (!exact_mods(ctrl, shift) || !ImGui::IsKeyPressed(scancode, true)) return false;
  return frame_input().take_key(scancode, true);
}

// ---- miniatures -----------------------------------------------------------------------------------

struct Series {
  std::span<const double> v, t;
  std::size_t n = 0;
};

Series series_of(const PlotCurve& c, const Dataset& ds) {
  Series s;
  s.v = curve_values(c, ds);
  s.t = curve_times(c, ds);
  s.n = std::min(s.v.size(), s.t.size());
  return s;
}

std::pair<double, double> range_of(const PlotCurve& c, double dlo, double dhi) {
  const double lo = c.value_min, hi = c.value_max;
  if (std::isfinite(lo) && std::isfinite(hi)) {
    if (lo < hi) return {lo, hi};
    if (lo == hi) {
      const double m = std::max(std::abs(lo) * 0.05, 0.5);
      return {lo - m, lo + m};
    }
  }
  return {dlo, dhi};
}

double frac(double v, std::pair<double, double> r) { return (v - r.first) / (r.second - r.first); }
float clamp01(double f) { return static_cast<float>(std::clamp(f, 0.0, 1.0)); }

double value_at_cursor(const PlotCurve& c, const Dataset& ds, double cursor) {
  const Series s = series_of(c, ds);
  if (s.t.empty()) return NAN;
  const double t = cursor - c.shift_x;
  const auto it = std::lower_bound(s.t.begin(), s.t.end(), t);
  std::size_t i = static_cast<std::size_t>(it - s.t.begin());
  if (i >= s.t.size()) i = s.t.size() - 1;
  else if (i > 0 && !(std::abs(s.t[i] - t) < std::abs(t - s.t[i - 1]))) i -= 1;
  return i < s.v.size() ? s.v[i] : NAN;
}

void grid_lines(ImDrawList* dl, const ImRect& r, int rows, int cols, const ThemeColors& tc) {
  const float w = r.GetWidth(), h = r.GetHeight();
  dl->AddRectFilled(r.Min, ImVec2(r.Max.x, r.Min.y + 7), col(scale_colour(tc.muted, 0.55f)), 1.0f);
  for (int i = 1; i <= rows; ++i) {
    const float y = r.Min.y + 7 + (h - 7) * static_cast<float>(i) / static_cast<float>(rows);
    dl->AddLine(ImVec2(r.Min.x, y), ImVec2(r.Max.x, y), col(tc.grid_minor), 0.8f);
  }
  for (int i = 1; i <= cols; ++i) {
    const float x = r.Min.x + w * static_cast<float>(i) / static_cast<float>(cols + 1);
    dl->AddLine(ImVec2(x, r.Min.y), ImVec2(x, r.Max.y), col(tc.grid_minor), 0.8f);
  }
}

void time_miniature(ImDrawList* dl, const PlotWindow& w, const Dataset& ds, const ImRect& r) {
  int drawn = 0;
  for (const PlotCurve& c : w.curves) {
    if (c.hidden) continue;
    if (drawn++ >= 4) break;
    const Series s = series_of(c, ds);
    if (s.n < 2) continue;
    const auto rg = range_of(c, 0.0, 1.0);
    const double t0 = s.t[0], t1 = s.t[s.n - 1];
    if (!(t1 > t0)) continue;
    std::vector<ImVec2> pts;
    for (std::size_t j = 0; j < 120; ++j) {
      const std::size_t i = (s.n - 1) * j / 119;
      if (!std::isfinite(s.v[i]) || !std::isfinite(s.t[i])) continue;
      pts.emplace_back(static_cast<float>(r.Min.x + r.GetWidth() * (s.t[i] - t0) / (t1 - t0)),
                       r.Max.y - r.GetHeight() * clamp01(frac(s.v[i], rg)));
    }
    if (pts.size() >= 2) dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), col(c.color), 0, 1.2f);
  }
}

void xy_miniature(ImDrawList* dl, const PlotWindow& w, const Dataset& ds, const ImRect& r) {
  if (w.xy_x_curves.empty() || w.curves.empty()) return;
  const PlotCurve& xc = w.xy_x_curves.front();
  const PlotCurve& yc = w.curves.front();
  const Series xs = series_of(xc, ds), ys = series_of(yc, ds);
  // Y on X's samples, as the X/Y window pairs them.
  const auto resampled = xy_resampled_y(xs.t, ys.t, ys.v);
  const std::span<const double> yv = resampled ? std::span<const double>(*resampled) : ys.v;
  const std::size_t n = std::min(xs.v.size(), yv.size());
  const auto rx = range_of(xc, 0.0, 1.0), ry = range_of(yc, 0.0, 1.0);
  const std::size_t step = n / 220 >= 2 ? n / 220 : 1;
  for (std::size_t i = 0; i < n; i += step) {
    if (!std::isfinite(xs.v[i]) || !std::isfinite(yv[i])) continue;
    const ImVec2 p(r.Min.x + r.GetWidth() * clamp01(frac(xs.v[i], rx)),
                   r.Max.y - r.GetHeight() * clamp01(frac(yv[i], ry)));
    dl->AddRectFilled(ImVec2(p.x - 0.8f, p.y - 0.8f), ImVec2(p.x + 0.8f, p.y + 0.8f), col(yc.color));
  }
}

void cube(ImDrawList* dl, const ImRect& r, const ThemeColors& tc) {
  const float s = 0.28f * r.GetHeight();
  const ImVec2 c = r.GetCenter();
  const ImVec2 b[4] = {{c.x - s, c.y + 0.6f * s}, {c.x, c.y + s}, {c.x + s, c.y + 0.6f * s}, {c.x, c.y + 0.2f * s}};
  ImVec2 t[4];
  for (int i = 0; i < 4; ++i) t[i] = ImVec2(b[i].x, b[i].y - 1.1f * s);
  dl->AddPolyline(b, 4, col(tc.muted), ImDrawFlags_Closed, 1.0f);
  dl->AddPolyline(t, 4, col(tc.muted), ImDrawFlags_Closed, 1.0f);
  for (int i = 0; i < 4; ++i) dl->AddLine(b[i], t[i], col(tc.muted), 1.0f);
}

void histogram_miniature(ImDrawList* dl, const PlotWindow& w, const ImRect& r, const ThemeColors& tc) {
  const Rgba base = w.curves.empty() ? tc.accent : rgba(w.curves.front().color);
  const ImU32 c = col(scale_colour(base, 0.85f));
  const float bw = r.GetWidth() / 14.0f;
  for (int j = 0; j < 14; ++j) {
    const double x = static_cast<double>(j) / 14.0 - 0.45;
    const float height = static_cast<float>(std::exp(-(x * 3.0) * (x * 3.0)));
    dl->AddRectFilled(ImVec2(r.Min.x + bw * j + 0.5f, r.Max.y - r.GetHeight() * height * 0.92f),
                      ImVec2(r.Min.x + bw * (j + 1) - 0.5f, r.Max.y), c);
  }
}

void rainfall_miniature(ImDrawList* dl, const ImRect& r) {
  const float h = r.GetHeight();
  for (int j = 0; j < 18; ++j) {
    const float y = r.Min.y + h * static_cast<float>(j) / 18.0f;
    dl->AddRectFilled(ImVec2(r.Min.x, y), ImVec2(r.Max.x, y + h / 18.0f + 0.5f),
                      col(fade_colour((1.0f - static_cast<float>(j) / 17.0f) * 0.85f)));
  }
}

void gg_miniature(ImDrawList* dl, const PlotWindow& w, const Dataset& ds, const ImRect& r,
                  const ThemeColors& tc) {
  const float rad = 0.42f * std::min(r.GetWidth(), r.GetHeight());
  const ImVec2 c = r.GetCenter();
  for (float k : {1.0f, 2.0f / 3.0f, 1.0f / 3.0f}) dl->AddCircle(c, rad * k, col(tc.grid_minor), 0, 1.0f);
  dl->AddLine(ImVec2(c.x - rad, c.y), ImVec2(c.x + rad, c.y), col(tc.muted), 1.0f);
  dl->AddLine(ImVec2(c.x, c.y - rad), ImVec2(c.x, c.y + rad), col(tc.muted), 1.0f);
  if (w.curves.size() >= 2) {
    const PlotCurve &xc = w.curves[0], &yc = w.curves[1];
    const Series xs = series_of(xc, ds), ys = series_of(yc, ds);
    const std::size_t n = std::min(xs.n, ys.n);
    const auto rx = range_of(xc, -1.0, 1.0), ry = range_of(yc, -1.0, 1.0);
    const std::size_t step = n / 200 >= 2 ? n / 200 : 1;
    for (std::size_t i = 0; i < n; i += step) {
      if (!std::isfinite(xs.v[i]) || !std::isfinite(ys.v[i])) continue;
      dl->AddCircleFilled(ImVec2(c.x + 2 * rad * static_cast<float>(frac(xs.v[i], rx) - 0.5),
                                 c.y - 2 * rad * static_cast<float>(frac(ys.v[i], ry) - 0.5)),
                          1.6f, col(yc.color));
    }
    return;
  }
  const ImVec2 dots[] = {{0.3f, -0.5f}, {-0.4f, -0.2f}, {0.15f, 0.55f}, {-0.2f, 0.4f}, {0.5f, 0.1f}};
  for (const ImVec2& d : dots) dl->AddCircleFilled(ImVec2(c.x + rad * d.x, c.y + rad * d.y), 1.8f, col(tc.accent));
}

void bars_miniature(ImDrawList* dl, const PlotWindow& w, const Dataset& ds, double cursor, const ImRect& r) {
  const std::size_t k = std::min<std::size_t>(w.curves.size(), 6);
  if (k == 0) return;
  const float slot = r.GetWidth() / static_cast<float>(k);
  for (std::size_t i = 0; i < k; ++i) {
    const PlotCurve& c = w.curves[i];
    const double v = value_at_cursor(c, ds, cursor);
    const float f = std::isfinite(v) ? clamp01(frac(v, range_of(c, 0.0, 1.0))) : 0.0f;
    const float x = r.Min.x + slot * static_cast<float>(i);
    dl->AddRectFilled(ImVec2(x + 0.22f * slot, r.Max.y - r.GetHeight() * f * 0.9f),
                      ImVec2(x + 0.78f * slot, r.Max.y), col(scale_colour(rgba(c.color), 0.85f)), 2.0f);
  }
}

void gauge_miniature(ImDrawList* dl, const PlotWindow& w, const Dataset& ds, double cursor, const ImRect& r,
                     const ThemeColors& tc) {
  const ImVec2 g(r.GetCenter().x, r.GetCenter().y + 0.12f * r.GetHeight());
  const float rad = 0.4f * std::min(r.GetWidth(), r.GetHeight());
  std::vector<ImVec2> arc;
  for (const PlotPoint& p : gauge_arc_points(PlotPoint{g.x, g.y}, rad, 0, 40)) arc.emplace_back(p.x, p.y);
  dl->AddPolyline(arc.data(), static_cast<int>(arc.size()), col(tc.muted), 0, 3.0f);
  double angle = 2.115339;
  ImU32 needle = col(tc.accent);
  if (!w.curves.empty()) {
    const PlotCurve& c = w.curves.front();
    const double v = value_at_cursor(c, ds, cursor);
    const float f = std::isfinite(v) ? clamp01(frac(v, range_of(c, 0.0, 1.0))) : 0.0f;
    angle = (210.0 - 240.0 * f) * M_PI / 180.0;
    needle = col(c.color);
  }
  dl->AddLine(g, ImVec2(g.x + 0.8f * rad * static_cast<float>(std::cos(angle)),
                        g.y - 0.8f * rad * static_cast<float>(std::sin(angle))),
              needle, 2.0f);
  dl->AddCircleFilled(g, 2.5f, col(tc.muted));
}

void value_miniature(ImDrawList* dl, const PlotWindow& w, const Dataset& ds, double cursor, const ImRect& r,
                     const ThemeColors& tc) {
  std::string text = "\xE2\x80\x94";
  ImU32 c = col(tc.accent);
  if (!w.curves.empty()) {
    const double v = value_at_cursor(w.curves.front(), ds, cursor);
    if (std::isfinite(v)) text = fmt::format("{:.3f}", v);
    c = col(w.curves.front().color);
  }
  const float size = std::max(0.32f * r.GetHeight(), 1.0f);
  ImFont* font = ui_font(size, true);
  const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
  dl->AddText(font, size, ImVec2(r.GetCenter().x - ts.x / 2, r.GetCenter().y - ts.y / 2), c, text.c_str());
}

void trend_miniature(ImDrawList* dl, const PlotWindow& w, const ImRect& r, const ThemeColors& tc) {
  const float f[] = {0.4f, 0.55f, 0.35f, 0.7f, 0.6f, 0.85f};
  const ImU32 c = w.curves.empty() ? col(tc.accent) : col(w.curves.front().color);
  ImVec2 pts[6];
  for (int j = 0; j < 6; ++j)
    pts[j] = ImVec2(r.Min.x + r.GetWidth() * (static_cast<float>(j) + 0.5f) / 6.0f,
                    r.Max.y - 0.9f * r.GetHeight() * f[j]);
  dl->AddPolyline(pts, 6, c, 0, 1.4f);
  for (const ImVec2& p : pts) dl->AddCircleFilled(p, 2.2f, c);
}

}  // namespace

void paint_window_miniature(ImDrawList* dl, const PlotWindow& w, const Dataset& ds, double cursor,
                            const ImRect& r) {
  const ThemeColors& tc = theme_colors();
  switch (w.kind) {
    case WindowKind::Time:
    case WindowKind::Psd: time_miniature(dl, w, ds, r); break;
    case WindowKind::Xy: xy_miniature(dl, w, ds, r); break;
    case WindowKind::Xyz:
      xy_miniature(dl, w, ds, r);
      cube(dl, r, tc);
      break;
    case WindowKind::Table:
      grid_lines(dl, r, 6, std::clamp<int>(static_cast<int>(w.curves.size()), 2, 5), tc);
      break;
    case WindowKind::Histogram: histogram_miniature(dl, w, r, tc); break;
    case WindowKind::Rainfall: rainfall_miniature(dl, r); break;
    case WindowKind::Gg: gg_miniature(dl, w, ds, r, tc); break;
    case WindowKind::Bars: bars_miniature(dl, w, ds, cursor, r); break;
    case WindowKind::Gauge: gauge_miniature(dl, w, ds, cursor, r, tc); break;
    case WindowKind::Value: value_miniature(dl, w, ds, cursor, r, tc); break;
    case WindowKind::LapReport: {
      grid_lines(dl, r, 5, 0, tc);
      ImFont* font = ui_font(12.0f);
      const std::string flag = ui_text("\xF0\x9F\x8F\x81");
      dl->AddText(font, 12.0f, ImVec2(r.Min.x + 3, r.Min.y + 10), col(tc.muted), flag.c_str());
      break;
    }
    case WindowKind::Trend: trend_miniature(dl, w, r, tc); break;
  }
}

// ---- keys and easing ------------------------------------------------------------------------------

CarouselKeys read_carousel_keys() {
  CarouselKeys k;
  k.next = take(SDL_SCANCODE_TAB, false, false) | take(SDL_SCANCODE_RIGHT, false, false);
  k.previous = take(SDL_SCANCODE_TAB, false, true) | take(SDL_SCANCODE_LEFT, false, false);
  k.activate = take(SDL_SCANCODE_RETURN, false, false) | take(SDL_SCANCODE_KP_ENTER, false, false);
  k.close = take(SDL_SCANCODE_ESCAPE, false, false);
  return k;
}

CarouselEase carousel_ease(float scroll, std::size_t index, std::size_t n, float dt) {
  if (n == 0) return {0.0f, false};
  const float fn = static_cast<float>(n);
  float d = std::fmod(static_cast<float>(index) - scroll, fn);
  if (d < 0.0f) d += fn;
  if (d > fn / 2.0f) d -= fn;
  float s = scroll + std::min(12.0f * dt, 1.0f) * d;
  s = std::fmod(s, fn);
  if (s < 0.0f) s += fn;
  return {s, std::abs(d) > 0.002f};
}

// ---- overlay --------------------------------------------------------------------------------------

void window_picker_overlay(const PickerInputs& in, PickerOutputs out) {
  const ImRect R = in.rect;
  const float W = R.GetWidth(), H = R.GetHeight();
  if (in.n == 0 || W < 1.0f || H < 1.0f) return;
  ImGui::SetNextWindowPos(R.Min, ImGuiCond_Always);
  ImGui::SetNextWindowSize(R.GetSize(), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoNav;
  const bool shown = ImGui::Begin("##window_picker", nullptr, flags);
  ImGui::PopStyleVar();
  if (!shown) {
    ImGui::End();
    return;
  }
  // Over the windows when it opens; a dialog opened while it is open comes above it.
  if (ImGui::GetCurrentWindow()->Appearing)
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImGui::SetCursorScreenPos(R.Min);
  ImGui::InvisibleButton("##picker_area", R.GetSize());
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ThemeColors& tc = theme_colors();
  const bool dark = is_dark_theme(theme_from_index(UI_THEME.load()));
  dl->AddRectFilled(R.Min, R.Max, IM_COL32(0, 0, 0, dark ? 170 : 110));

  const float fn = static_cast<float>(in.n);
  std::vector<std::pair<float, std::size_t>> items;
  for (std::size_t i = 0; i < in.n; ++i) {
    float k = std::fmod(static_cast<float>(i) - in.scroll, fn);
    if (k < 0.0f) k += fn;
    items.emplace_back(k, i);
  }
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  const ImVec2 C = R.GetCenter();
  const ImVec2 B(C.x - 0.09f * W, C.y + 0.07f * H);
  std::vector<std::pair<std::size_t, ImRect>> cards;
  for (const auto& [k, i] : items) {
    if (k > 6.5f) continue;
    const float s = std::pow(0.86f, k);
    const ImVec2 P(B.x + 0.085f * W * k, B.y - 0.06f * H * k);
    const ImRect card(P.x - 0.22f * W * s, P.y - 0.25f * H * s, P.x + 0.22f * W * s, P.y + 0.25f * H * s);
    dl->AddRectFilled(ImVec2(card.Min.x + 7 * s, card.Min.y + 9 * s), ImVec2(card.Max.x + 7 * s, card.Max.y + 9 * s),
                      IM_COL32(0, 0, 0, 70), 8.0f);
    const float b = 0.025f * H * s;
    const ImVec2 face[4] = {{card.Min.x, card.Min.y - b},
                            {card.Max.x, card.Min.y + 0.35f * b},
                            {card.Max.x, card.Max.y - 0.35f * b},
                            {card.Min.x, card.Max.y + b}};
    dl->AddConvexPolyFilled(face, 4, col(tc.background));
    if (k < 0.5f)
      dl->AddPolyline(face, 4, col(tc.accent), ImDrawFlags_Closed, 2.0f);
    else
      dl->AddPolyline(face, 4, col(tc.grid_major), ImDrawFlags_Closed, 1.0f);
    ImRect inner = card;
    inner.Expand(-6.0f);
    dl->PushClipRect(card.Min, card.Max, true);
    if (i < in.windows.size()) {
      if (in.ds) paint_window_miniature(dl, in.windows[i], *in.ds, in.cursor, inner);
    } else if (in.map) {
      paint_track_thumbnail(*in.map, dl, card);
    }
    dl->PopClipRect();
    if (k > 0.05f) {
      const auto a = static_cast<std::uint8_t>(std::min(0.16f * k, 0.6f) * 255.0f);
      dl->AddRectFilled(ImVec2(card.Min.x - 2, card.Min.y - 2), ImVec2(card.Max.x + 2, card.Max.y + 2),
                        dark ? IM_COL32(0, 0, 0, a) : IM_COL32(a, a, a, a), 4.0f);
    }
    cards.emplace_back(i, card);
  }

  // Caption and hint under the front card.
  const std::size_t sel = std::min(out.index, in.n - 1);
  const std::string caption =
      sel < in.windows.size() ? in.windows[sel].title : std::string(tr("Carte GPS", "GPS map"));
  auto centred = [&](const std::string& text, float size, float top, ImU32 c) {
    ImFont* font = ui_font(size);
    const std::string t = ui_text(text);
    const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.c_str());
    dl->AddText(font, size, ImVec2(B.x - ts.x / 2, top), c, t.c_str());
  };
  centred(caption, 16.0f, B.y + 0.25f * H + 24, IM_COL32(0xF2, 0xF5, 0xFA, 255));
  centred(tr("Tab / molette : parcourir · Entrée / clic : activer · Échap : fermer",
             "Tab / wheel: browse · Enter / click: activate · Esc: close"),
          11.5f, B.y + 0.25f * H + 46, IM_COL32(0x9A, 0xA4, 0xB2, 255));

  if (clicked && ImGui::IsMousePosValid()) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    std::optional<std::size_t> hit;
    for (auto it = cards.rbegin(); it != cards.rend(); ++it)
      if (m.x >= it->second.Min.x && m.x <= it->second.Max.x && m.y >= it->second.Min.y &&
          m.y <= it->second.Max.y) {
        hit = it->first;
        break;
      }
    if (!hit)
      out.close = true;
    else if (*hit == out.index)
      out.activate = true;
    else
      out.index = *hit;
  }
  ImGui::End();
}

// ---- the step -------------------------------------------------------------------------------------

namespace {

void close_carousel(App& app) {
  app.carousel_open = false;
  app.carousel_hold = false;
}

// Makes the pane the shown tab of every tab group above it.
void show_pane(PaneTree& tree, const Pane& pane) {
  const auto t = tree.find_pane(pane);
  if (!t) return;
  tiles::TileId child = *t;
  while (const auto parent = tree.layout.parent_of(child)) {
    if (tiles::Container* c = tree.layout.container(*parent); c && c->kind == tiles::ContainerKind::Tabs)
      c->active = child;
    child = *parent;
  }
}

void activate(App& app, std::size_t index) {
  const bool is_window = index < app.windows.size();
  if (!is_window && !app.map) return;
  if (app.mode == LayoutMode::Tiles) {
    if (app.active_tab >= app.tabs.size()) return;
    if (auto& tree = tab_tiles(app, app.active_tab))
      show_pane(*tree, is_window ? Pane{0, app.windows[index].id} : Pane{1, 0});
    return;
  }
  const std::string name = is_window ? fmt::format("###plot_window{}", app.windows[index].id)
                                     : fmt::format("###gps_map_window{}", app.map->id);
  if (ImGuiWindow* w = ImGui::FindWindowByName(name.c_str())) ImGui::FocusWindow(w);
}

}  // namespace

void window_carousel(App& app) {
  const std::size_t n = app.windows.size() + (app.map ? 1 : 0);
  const bool usable = n >= 2 && app.dataset.has_value();
  // 1. The shortcut.
  const bool fwd = take(SDL_SCANCODE_TAB, true, false);
  const bool back = take(SDL_SCANCODE_TAB, true, true);
  if (usable && (fwd || back)) {
    if (!app.carousel_open) {
      app.carousel_open = true;
      app.carousel_index = 0;
      app.carousel_scroll = 0.0f;
      app.carousel_hold = true;
    }
    if (fwd) app.carousel_index = (app.carousel_index + 1) % n;
    if (back) app.carousel_index = (app.carousel_index + n - 1) % n;
  }
  if (!app.carousel_open) return;
  // 2.
  if (n == 0 || !app.dataset) {
    close_carousel(app);
    return;
  }
  // 3–5. Keys and wheel.
  app.carousel_index = std::min(app.carousel_index, n - 1);
  CarouselKeys k = read_carousel_keys();
  const float wheel = ImGui::GetIO().MouseWheel;
  if (wheel < -0.3f) k.next = true;
  if (wheel > 0.3f) k.previous = true;
  if (k.next) app.carousel_index = (app.carousel_index + 1) % n;
  if (k.previous) app.carousel_index = (app.carousel_index + n - 1) % n;
  // 6.
  if (app.carousel_hold && !ImGui::GetIO().KeyCtrl) k.activate = true;
  // 7.
  const float dt = std::min(ImGui::GetIO().DeltaTime, 0.05f);
  const CarouselEase e = carousel_ease(app.carousel_scroll, app.carousel_index, n, dt);
  app.carousel_scroll = e.scroll;
  if (e.more)
    if (WindowLoop* loop = frame_loop()) loop->request_repaint();
  // 8.
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImRect rect(vp->WorkPos, ImVec2(vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y));
  if (app.central_rect) {
    const auto& c = *app.central_rect;
    rect = ImRect(c[0], c[1], c[2], c[3]);  // min and max corners
  }
  PickerInputs in;
  in.rect = rect;
  in.n = n;
  in.windows = app.windows;
  in.map = app.map ? &*app.map : nullptr;
  in.cursor = app.cursor;
  in.ds = app.source();
  in.scroll = app.carousel_scroll;
  window_picker_overlay(in, PickerOutputs{app.carousel_index, k.activate, k.close});
  // 9.
  if (k.activate) {
    activate(app, app.carousel_index);
    close_carousel(app);
  } else if (k.close) {
    close_carousel(app);
  }
}

}  // namespace tv

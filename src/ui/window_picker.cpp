/*
 * Shows the windows, with the GPS map as the last entry when there is one, as a stack of cards and
 * brings the chosen one forward. In each frame window_carousel turns the shortcut, keys and wheel
 * into a selected index, eases the scroll position towards it, has the overlay draw the cards for
 * that scroll, and finally activates or closes. Index, scroll, open and hold flags live in App, so
 * they last between frames and other code, such as the View menu, can open the carousel by setting
 * them.
 */
#include "ui/window_picker.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "app/app.h"
#include "app/requests.h"
#include "app/tabs.h"
#include "base/lang.h"
#include "geo/ui/map_window.h"
#include "instruments/instrument_kind.h"
#include "platform/fonts.h"
#include "platform/input.h"
#include "platform/plot_theme.h"
#include "platform/theme.h"
#include "platform/window_loop.h"

namespace tv {

namespace {

ImU32 col(Rgba c) { return to_u32(c); }

bool exact_mods(bool ctrl, bool shift) {
  const ImGuiIO& io = ImGui::GetIO();
  return io.KeyCtrl == ctrl && io.KeyShift == shift && !io.KeyAlt && !io.KeySuper;
}

// A key press with exactly these modifiers, taken so that no widget sees it.
bool take(int scancode, bool ctrl, bool shift) {
  // The modifiers and the press are checked first, so a key with other modifiers is left for
  // others. Key repeat counts as a press, so a held key goes on browsing.
  if (!exact_mods(ctrl, shift) || !ImGui::IsKeyPressed(scancode, true)) return false;
  return frame_input().take_key(scancode, true);
}

}  // namespace

void paint_window_miniature(ImDrawList* dl, const PlotWindow& w, const Dataset& ds, double cursor,
                            const ImRect& r) {
  if (MiniaturePainter paint = instrument_kind(w.kind).miniature)
    paint(Miniature{dl, w, ds, cursor, r, theme_colors()});
}

// ---- keys and easing
// ------------------------------------------------------------------------------

CarouselKeys read_carousel_keys() {
  CarouselKeys k;
  // The single | is deliberate: || would skip the second take once the first succeeded and leave
  // that key for a widget.
  k.next = take(SDL_SCANCODE_TAB, false, false) | take(SDL_SCANCODE_RIGHT, false, false);
  k.previous = take(SDL_SCANCODE_TAB, false, true) | take(SDL_SCANCODE_LEFT, false, false);
  k.activate = take(SDL_SCANCODE_RETURN, false, false) | take(SDL_SCANCODE_KP_ENTER, false, false);
  k.close = take(SDL_SCANCODE_ESCAPE, false, false);
  return k;
}

// Moves scroll a share of the way to index, by the shorter way round a ring of n. With n = 5,
// scroll 4.5 and index 0, d starts at -4.5 and wraps to 0.5, so the stack moves forward over the
// end. With scroll 0.5 and index 4, d is 3.5, above 2.5, and becomes -1.5.
CarouselEase carousel_ease(float scroll, std::size_t index, std::size_t n, float dt) {
  if (n == 0) return {0.0f, false};
  const float fn = static_cast<float>(n);
  float d = std::fmod(static_cast<float>(index) - scroll, fn);
  if (d < 0.0f) d += fn;
  if (d > fn / 2.0f) d -= fn;
  // The share is capped at 1, so a long frame lands on the target instead of passing it. With dt =
  // 0.016 it is 0.192 of the distance.
  float s = scroll + std::min(12.0f * dt, 1.0f) * d;
  s = std::fmod(s, fn);
  if (s < 0.0f) s += fn;
  return {s, std::abs(d) > 0.002f};
}

// ---- overlay
// --------------------------------------------------------------------------------------

void window_picker_overlay(const PickerInputs& in, PickerOutputs out) {
  const ImRect R = in.rect;
  const float W = R.GetWidth(), H = R.GetHeight();
  // Leaves before Begin, so no End is owed. The n - 1 further down also relies on n being at least
  // 1.
  if (in.n == 0 || W < 1.0f || H < 1.0f) return;
  ImGui::SetNextWindowPos(R.Min, ImGuiCond_Always);
  ImGui::SetNextWindowSize(R.GetSize(), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoNav;
  const bool shown = ImGui::Begin("##window_picker", nullptr, flags);
  // Popped right after Begin, ahead of the early return, so both paths leave the style stack
  // balanced.
  ImGui::PopStyleVar();
  if (!shown) {
    ImGui::End();
    return;
  }
  // Over the windows when it opens; a dialog opened while it is open comes above it.
  if (ImGui::GetCurrentWindow()->Appearing)
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImGui::SetCursorScreenPos(R.Min);
  // One item over the whole area catches a click anywhere. Which card was hit is worked out after
  // the cards are laid out.
  ImGui::InvisibleButton("##picker_area", R.GetSize());
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ThemeColors& tc = theme_colors();
  const bool dark = is_dark_theme(theme_from_index(UI_THEME.load()));
  dl->AddRectFilled(R.Min, R.Max, IM_COL32(0, 0, 0, dark ? 170 : 110));

  const float fn = static_cast<float>(in.n);
  std::vector<std::pair<float, std::size_t>> items;
  for (std::size_t i = 0; i < in.n; ++i) {
    // k is the depth of a card behind the front, from 0 up to n. With n = 5 and scroll 1, entry 1
    // is in front at 0 and entry 0 is last at 4. Between two entries k is fractional, which makes
    // the cards glide.
    float k = std::fmod(static_cast<float>(i) - in.scroll, fn);
    if (k < 0.0f) k += fn;
    items.emplace_back(k, i);
  }
  // Deepest first, so that nearer cards are painted over farther ones.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  const ImVec2 C = R.GetCenter();
  const ImVec2 B(C.x - 0.09f * W, C.y + 0.07f * H);
  std::vector<std::pair<std::size_t, ImRect>> cards;
  for (const auto& [k, i] : items) {
    // With ten entries and the scroll at rest, the seven at depths 0 to 6 are drawn.
    if (k > 6.5f) continue;
    // Each step back shrinks a card to 0.86 and moves it right and up. At k = 2 the scale is about
    // 0.74, so the card is about 0.33 W wide, and its centre lies 0.17 W right of and 0.12 H above
    // the front card's.
    const float s = std::pow(0.86f, k);
    const ImVec2 P(B.x + 0.085f * W * k, B.y - 0.06f * H * k);
    const ImRect card(P.x - 0.22f * W * s, P.y - 0.25f * H * s, P.x + 0.22f * W * s,
                      P.y + 0.25f * H * s);
    dl->AddRectFilled(ImVec2(card.Min.x + 7 * s, card.Min.y + 9 * s),
                      ImVec2(card.Max.x + 7 * s, card.Max.y + 9 * s), IM_COL32(0, 0, 0, 70), 8.0f);
    // Makes the left edge taller than the right for a turned look. With H = 800 and scale 1, b is
    // 20: the left edge grows from 400 to 440 and the right one shrinks to 386.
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
    // Indices below the window count are windows; the one after them stands for the map. Without a
    // dataset a window's card stays empty.
    if (i < in.windows.size()) {
      if (in.ds) paint_window_miniature(dl, in.windows[i], *in.ds, in.cursor, inner);
    } else if (in.map) {
      paint_track_thumbnail(*in.map, dl, card);
    }
    dl->PopClipRect();
    if (k > 0.05f) {
      // The veil thickens with depth up to 0.6: k = 2 gives 0.32, or alpha 81, and from k = 3.75
      // on it stays at 153. The front card gets none.
      const auto a = static_cast<std::uint8_t>(std::min(0.16f * k, 0.6f) * 255.0f);
      dl->AddRectFilled(ImVec2(card.Min.x - 2, card.Min.y - 2),
                        ImVec2(card.Max.x + 2, card.Max.y + 2),
                        dark ? IM_COL32(0, 0, 0, a) : IM_COL32(a, a, a, a), 4.0f);
    }
    cards.emplace_back(i, card);
  }

  // Caption and hint under the front card.
  const std::size_t sel = std::min(out.index, in.n - 1);
  const std::string caption =
      sel < in.windows.size() ? in.windows[sel].title : std::string(tr("Carte GPS", "GPS map"));
  // Centres on the front card, which sits left of the middle of the area, and measures with the
  // same font and size it draws with.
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
    // The cards were stored from back to front, so the reverse walk finds the topmost one under
    // the pointer. The test uses the upright rectangle, not the slanted face.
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

// ---- the step
// -------------------------------------------------------------------------------------

namespace {

void close_carousel(App& app) {
  app.carousel_open = false;
  app.carousel_hold = false;
}

// Makes the pane the shown tab of every tab group above it.
void show_pane(PaneTree& tree, const Pane& pane) {
  // A pane that is not in this tree changes nothing.
  const auto t = tree.find_pane(pane);
  if (!t) return;
  tiles::TileId child = *t;
  // Climbs to the root, because the pane stays hidden if even one outer tab group shows another
  // child. Containers of other kinds are passed through unchanged.
  while (const auto parent = tree.layout.parent_of(child)) {
    if (tiles::Container* c = tree.layout.container(*parent);
        c && c->kind == tiles::ContainerKind::Tabs)
      c->active = child;
    child = *parent;
  }
}

void activate(App& app, std::size_t index) {
  const bool is_window = index < app.windows.size();
  // Past the windows the index means the map, which may be absent.
  if (!is_window && !app.map) return;
  if (app.mode == LayoutMode::Tiles) {
    if (app.active_tab >= app.tabs.size()) return;
    // In the tiled layout a pane is brought up through its tab groups, with Pane kind 0 plus the
    // id for a window and kind 1 for the map. Floating windows are focused by name instead.
    if (auto& tree = tab_tiles(app, app.active_tab))
      show_pane(*tree, is_window ? Pane{0, app.windows[index].id} : Pane{1, 0});
    return;
  }
  // ImGui hashes a name from "###" on, so this finds the window whatever title stands before it.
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
  // Both shortcuts are taken before usable is looked at, so they do not reach a widget even when
  // there is nothing to browse.
  const bool back = take(SDL_SCANCODE_TAB, true, true);
  if (usable && (fwd || back)) {
    if (!app.carousel_open) {
      app.carousel_open = true;
      app.carousel_index = 0;
      app.carousel_scroll = 0.0f;
      // Marks an opening by shortcut: letting go of Ctrl then activates the selection. The menu
      // clears this flag, so there the carousel stays open until a key or click.
      app.carousel_hold = true;
    }
    // Runs in the opening frame too, so the first press already moves off entry 0. With three
    // entries, Ctrl+Tab opens on 1 and Ctrl+Shift+Tab on (0 + 3 - 1) % 3 = 2. Adding n before
    // subtracting keeps the unsigned value from wrapping below zero.
    if (fwd) app.carousel_index = (app.carousel_index + 1) % n;
    if (back) app.carousel_index = (app.carousel_index + n - 1) % n;
  }
  if (!app.carousel_open) return;
  // 2.
  if (n == 0 || !app.dataset) {
    // The windows or the dataset can go away while the carousel is open. Leaving here also
    // protects the n - 1 and the modulo below from n = 0.
    close_carousel(app);
    return;
  }
  // 3–5. Keys and wheel.
  app.carousel_index = std::min(app.carousel_index, n - 1);
  // These keys require Ctrl to be up, so a Ctrl+Tab handled above does not step a second time.
  CarouselKeys k = read_carousel_keys();
  const float wheel = ImGui::GetIO().MouseWheel;
  // Small wheel movements up to 0.3 are ignored, and a larger one makes a single step per frame,
  // however far it turned.
  if (wheel < -0.3f) k.next = true;
  if (wheel > 0.3f) k.previous = true;
  if (k.next) app.carousel_index = (app.carousel_index + 1) % n;
  if (k.previous) app.carousel_index = (app.carousel_index + n - 1) % n;
  // 6.
  if (app.carousel_hold && !ImGui::GetIO().KeyCtrl) k.activate = true;
  // 7.
  const float dt = std::min(ImGui::GetIO().DeltaTime, 0.05f);
  // With dt held to 0.05, one frame covers at most 0.6 of the distance, so the movement stays
  // visible after a stall.
  const CarouselEase e = carousel_ease(app.carousel_scroll, app.carousel_index, n, dt);
  app.carousel_scroll = e.scroll;
  // Asks for another frame while the cards are still moving, so the motion does not depend on
  // further input.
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
    // Activation comes before closing and wins if both were asked for in one frame.
    activate(app, app.carousel_index);
    close_carousel(app);
  } else if (k.close) {
    close_carousel(app);
  }
}

}  // namespace tv

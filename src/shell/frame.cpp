// The per-frame update: language, theme and touch zoom; split keys; the main window's panels
// and windows in their fixed order; what they asked for; then the recomputations, polls and
// the autosave.
#include "shell/frame.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/aliases.h"
#include "app/app.h"
#include "app/autosave.h"
#include "app/channel_change.h"
#include "app/laps.h"
#include "app/merge_split.h"
#include "app/requests.h"
#include "app/tabs.h"
#include "base/lang.h"
#include "base/utf.h"
#include "compute/lap_selection.h"
#include "compute/vchan.h"
#include "compute/ui/vchan_window.h"
#include "data/merge.h"
#include "fusion/ui/fusion_window.h"
#include "instruments/instrument_kind.h"
#include "geo/ui/render_window.h"
#include "geo/ui/scene3d_window.h"
#include "gnss/ui/rtk_window.h"
#include "platform/fonts.h"
#include "platform/input.h"
#include "platform/placement.h"
#include "platform/theme.h"
#include "plot_model/prepare.h"
#include "shell/central_area.h"
#include "ui/about.h"
#include "ui/aliases_dialog.h"
#include "ui/channel_panel.h"
#include "ui/compare_panel.h"
#include "ui/glossary_dialog.h"
#include "ui/laps_dialog.h"
#include "ui/map_key_dialog.h"
#include "ui/menus.h"
#include "ui/merge_dialog.h"
#include "ui/split_dialog.h"
#include "ui/status_bar.h"
#include "ui/tab_bar.h"
#include "ui/window_picker.h"

namespace tv {

namespace {

float g_zoom = 1.0f;
std::function<void(const char*)> g_observer;

void step(const char* name) {
  if (g_observer) g_observer(name);
}

// What the panels leave of the main window, in screen points.
struct Area {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::array<float, 4> rect() const {
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
  }
};

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// A one-line panel along the bottom of the area.
template <class Body>
void bottom_panel(const char* id, Area& area, Body&& body) {
  const ImGuiStyle& st = ImGui::GetStyle();
  const float h = ImGui::GetFrameHeight() + st.WindowPadding.y * 2.0f;
  ImGui::SetNextWindowPos(ImVec2(area.x0, area.y1 - h));
  ImGui::SetNextWindowSize(ImVec2(area.x1 - area.x0, h));
  ImGui::Begin(id, nullptr, kPanelFlags | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar);
  body();
  ImGui::End();
  area.y1 -= h;
}

// A resizable panel along the left or right edge of the area.
template <class Body>
void side_panel(const char* id, Area& area, bool left, float default_w, float min_w, Body&& body) {
  const float h = std::max(1.0f, area.y1 - area.y0);
  float w = default_w;
  if (ImGuiWindow* win = ImGui::FindWindowByName(id)) w = std::max(min_w, win->Size.x);
  w = std::min(w, std::max(min_w, area.x1 - area.x0));
  ImGui::SetNextWindowPos(ImVec2(left ? area.x0 : area.x1 - w, area.y0));
  ImGui::SetNextWindowSize(ImVec2(w, h));
  ImGui::SetNextWindowSizeConstraints(ImVec2(min_w, h), ImVec2(FLT_MAX, h));
  ImGui::Begin(id, nullptr, kPanelFlags);
  body();
  w = ImGui::GetWindowWidth();
  ImGui::End();
  if (left)
    area.x0 += w;
  else
    area.x1 -= w;
}

// The central area, or the screen's work area before the area is known.
ImRect central_of(const App& app) {
  if (app.central_rect) {
    const auto& c = *app.central_rect;  // min and max corners
    return ImRect(c[0], c[1], c[2], c[3]);
  }
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return ImRect(vp->WorkPos,
                ImVec2(vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y));
}

// The place of a floating window that appears this frame: the first time centred on the
// central area, later where it was; in both cases moved off the place of a window already open
// there, so that it never hides one exactly. `name` is the window's full name.
void place_appearing(const App& app, const std::string& name) {
  const ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
  if (w && w->WasActive) return;
  const ImRect area = central_of(app);
  const std::vector<ImRect> open = open_window_rects(name.c_str());
  if (w) {
    const ImVec2 p = avoid_open_corners(w->Pos, w->Size, area, open);
    if (p.x != w->Pos.x || p.y != w->Pos.y) ImGui::SetNextWindowPos(p, ImGuiCond_Always);
    return;
  }
  // Its size is not known yet: centred, and stepped off the centre of an open window.
  ImVec2 centre = area.GetCenter();
  for (int i = 0; i < 16; ++i) {
    const bool taken = std::any_of(open.begin(), open.end(), [&](const ImRect& r) {
      return std::fabs(r.GetCenter().x - centre.x) < 2.0f &&
             std::fabs(r.GetCenter().y - centre.y) < 2.0f;
    });
    if (!taken) break;
    centre = ImVec2(centre.x + 24.0f, centre.y + 24.0f);
  }
  ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

// A window bound to an open flag: shown while set, its close button clears it. It first opens
// centred on the central area (on the screen before the area is known).
template <class Body>
void flag_window(const App& app, const std::string& title, const char* id, bool& open,
                 ImVec2 default_size, Body&& body) {
  if (!open) return;
  const std::string label = ui_text(title) + "###" + id;
  place_appearing(app, label);
  if (default_size.x > 0 && default_size.y > 0) {
    ImGui::SetNextWindowSize(default_size, ImGuiCond_FirstUseEver);
  } else if (default_size.x > 0) {
    // A default width and a height that follows the content (rows come and go).
    const ImGuiWindow* w = ImGui::FindWindowByName(label.c_str());
    ImGui::SetNextWindowSize(ImVec2(w ? w->Size.x : default_size.x, 0.0f), ImGuiCond_Always);
  }
  if (ImGui::Begin(label.c_str(), &open)) body();
  ImGui::End();
}

// ---- steps -----------------------------------------------------------------------------------

void language_and_theme(App& app) {
  UI_LANG = app.lang;
  UI_THEME = static_cast<unsigned char>(app.theme);
  if (app.applied_theme != static_cast<std::uint8_t>(app.theme)) {
    apply_theme(nullptr, app.theme);
    app.applied_theme = static_cast<std::uint8_t>(app.theme);
    step("apply_theme");
  }
}

void set_zoom(float z) {
  g_zoom = z;
  if (WindowLoop* loop = frame_loop()) loop->set_interface_zoom(z);
}

void touch_zoom(App& app) {
  if (app.touch_mode) {
    const float z = std::isfinite(app.touch_zoom) ? std::clamp(app.touch_zoom, 1.0f, 2.5f) : 1.0f;
    if (std::fabs(g_zoom - z) > 0.001f) set_zoom(z);
    app.touch_zoom_applied = true;
  } else if (app.touch_zoom_applied) {
    set_zoom(1.0f);
    app.touch_zoom_applied = false;
  }
}

// Escape closes every open menu and popup, and does nothing else in that frame.
void escape_closes_popups() {
  if (GImGui->OpenPopupStack.empty()) return;
  if (frame_input().take_key(SDL_SCANCODE_ESCAPE, true)) ImGui::ClosePopupToLevel(0, true);
}

void read_split_keys(App& app) {
  if (!app.split_mode || frame_input().text_field_focused()) return;
  FrameInput& in = frame_input();
  const bool esc = in.take_key(SDL_SCANCODE_ESCAPE, true);
  const bool l = in.take_key(SDL_SCANCODE_L, true);
  const bool enter =
      in.take_key(SDL_SCANCODE_RETURN, true) | in.take_key(SDL_SCANCODE_KP_ENTER, true);
  handle_split_keys(app, esc, l, enter);
}

std::string base_name_of(const App& app) {
  return app.dataset ? source_file_name(app.dataset->source) : "";
}

// While the gate is drawn on a map in a tile (which cannot move), the laps dialog stands
// beside the map rather than over it and its prompt.
void laps_dialog_beside_the_gate_map(const App& app) {
  if (!app.laps_open || app.mode != LayoutMode::Tiles || !app.map || !app.map->picking_gate ||
      !app.map->shown_rect)
    return;
  const char* name = "###laps_dialog";
  const ImGuiWindow* dialog = ImGui::FindWindowByName(name);
  if (!dialog || !dialog->WasActive) return;
  const auto& m = *app.map->shown_rect;
  const ImRect map(m[0], m[1], m[2], m[3]);
  if (!dialog->Rect().Overlaps(map)) return;
  const ImRect aside = place_beside(map, dialog->Size, central_of(app));
  ImGui::SetWindowPos(name, aside.Min, ImGuiCond_Always);
}

void laps_dialog_step(App& app) {
  if (!app.laps_open) return;
  LapsDialogResult r;
  flag_window(app, tr("🏁  Laps (découpe)", "🏁  Laps (split)"), "laps_dialog", app.laps_open,
              ImVec2(430, 0), [&] { r = laps_dialog(app); });
  laps_dialog_beside_the_gate_map(app);
  if (r.laps_changed) recompute_laps(app);
  if (r.zoom_to) zoom_time_windows_to(app, r.zoom_to->first, r.zoom_to->second);
}

void aliases_step(App& app) {
  if (!app.aliases_open) return;
  bool apply = false;
  flag_window(app, tr("🔗  Alias de canaux", "🔗  Channel aliases"), "aliases_dialog", app.aliases_open,
              ImVec2(560, 0),
              [&] { apply = aliases_dialog(app.dataset ? &*app.dataset : nullptr, app.aliases); });
  if (!apply) return;
  resolve_channel_aliases(app);  // one channel change, the windows bound again
  recompute_laps(app);
}

void split_confirm_step(App& app) {
  if (!app.split_confirm) return;
  const SplitDialogResult r = confirm_split_dialog(app.split_marks);
  if (r.apply)
    apply_split(app);
  else if (r.cancel)
    app.split_confirm = false;
}

void views3d_step(App& app) {
  const Dataset* src = app.source();
  if (!src) return;
  app.scene_view.maptiler_key = app.maptiler_key;
  app.scene_view.web = app.web;
  app.scene_view.http = app.http;
  app.scene_view.loop = frame_loop();
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const std::array<float, 4> screen{vp->WorkPos.x, vp->WorkPos.y, vp->WorkSize.x, vp->WorkSize.y};
  show_scene3d_window(app.scene_view, *src, app.cursor, screen);
  show_render_window(app.render_view, *src, app.cursor, screen);
}

void virtual_channels_step(App& app) {
  // The reference opens beside the virtual channels window it was asked from.
  if (app.function_reference.open) {
    const ImGuiWindow* parent = ImGui::FindWindowByName(kVirtualChannelsWindow);
    const ImGuiWindow* self = ImGui::FindWindowByName(kFunctionReferenceWindow);
    const ImVec2 size =
        self ? self->Size : ImVec2(kFunctionReferenceSize[0], kFunctionReferenceSize[1]);
    if (parent && parent->WasActive)
      open_beside(parent->Rect(), size, central_of(app), kFunctionReferenceWindow);
    else
      place_appearing(app, kFunctionReferenceWindow);
  }
  show_function_reference_window(app.function_reference);
  if (!app.vchan_editor.open || !app.dataset) return;
  place_appearing(app, kVirtualChannelsWindow);
  VirtualChannelChange change =
      show_virtual_channels_window(app.vchan_editor, app.function_reference, *app.dataset);
  if (!change) return;
  // A renamed channel keeps its curves: the change binds them by name.
  apply_channel_change(app, std::move(change.channels), RefitRanges::FormulaWindows);
}

void rtk_step(App& app) {
  if (!app.rtk_state.open || !app.dataset) return;
  RtkFrame frame{app.load_generation, nullptr, rtk_jobs(app.web, app.http)};
  if (WindowLoop* loop = frame_loop()) frame.repaint_after = [loop](int ms) { loop->request_repaint_after(ms); };
  place_appearing(app, rtk_window_title());
  auto channels = show_rtk_window(app.rtk_state, frame, *app.dataset);
  if (!channels) return;
  ChannelChange change;
  for (const DerivedChannel& d : *channels)
    change.added.push_back(derived_channel(d.name, d.values, d.time, d.unit));
  apply_channel_change(app, std::move(change));
  app.correction_channels = std::move(channels);  // kept through later fusion runs
}

}  // namespace

float interface_zoom() { return g_zoom; }

void set_frame_step_observer(std::function<void(const char*)> observer) {
  g_observer = std::move(observer);
}

void merge_window_step(App& app) {
  if (!app.merge_open) return;
  MergeRequests req;
  const std::string base = base_name_of(app);
  const std::optional<double> base_epoch = app.dataset ? app.dataset->epoch_utc : std::nullopt;
  bool open = true;
  flag_window(app, tr("🔗  Fusionner des fichiers", "🔗  Merge files"), "merge_dialog", open,
              ImVec2(560, 0), [&] { merge_dialog(app.merge_list, base, base_epoch, req); });
  if (req.remove_row && *req.remove_row < app.merge_list.size())
    app.merge_list.erase(app.merge_list.begin() + static_cast<std::ptrdiff_t>(*req.remove_row));
  if (req.add_file) add_merge_file(app);
  if (req.merge) run_merge(app);
  app.merge_open = (req.close || req.merge) ? false : open;
}

// Outside a toolkit frame (batch use of the application object) only the steps that draw
// nothing run: language and theme, the requests, recomputations, polls and the autosave.
static void update_without_drawing(App& app, WindowLoop* loop) {
  language_and_theme(app);
  serve_window_requests(app);
  apply_calibration_edits(app);
  run_fusion_step(app);
  poll_fusion_job(app, loop);
  poll_elevation(app, loop);
  autosave_layout(app);
}

void AppClient::update_frame(WindowLoop& loop) { tv::update_frame(*app_, &loop); }

void update_frame(App& app, WindowLoop* loop) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx || !ctx->WithinFrameScope) {
    update_without_drawing(app, loop);
    return;
  }
  set_frame_loop(loop);
  // 1. The frame's GPU render state and the shell's requests, for the 3D render window.
  app.render_view.shell = render_shell_of(loop);
  step("language_theme");
  language_and_theme(app);
  step("touch_zoom");
  touch_zoom(app);
  step("split_keys");
  escape_closes_popups();
  read_split_keys(app);

  step("menu_bar");
  show_menu_bar_panel(app);
  step("about");
  flag_window(app, about_title(), "about", app.about_open, ImVec2(0, 0),
              [&] { about_window_body(app.status); });
  step("merge");
  merge_window_step(app);

  const ImGuiViewport* vp = ImGui::GetMainViewport();
  Area area{vp->WorkPos.x, vp->WorkPos.y, vp->WorkPos.x + vp->WorkSize.x,
            vp->WorkPos.y + vp->WorkSize.y};
  step("status_bar");
  bottom_panel("##status_bar", area, [&] { show_banner_bar(app); });
  step("channel_panel");
  side_panel("##channel_panel", area, true, 200.0f, 96.0f, [&] { channel_panel(app); });
  if (app.compare_mode && app.dataset) {
    step("compare_panel");
    side_panel("##compare_panel", area, false, 260.0f, 96.0f, [&] { compare_panel(app); });
  }
  if (app.dataset && app.fusion) {
    step("fusion_window");
    if (app.fusion_open)
      side_panel("##fusion_panel", area, true, 380.0f, 96.0f, [&] {
        if (show_fusion_window(app.fusion_open, *app.dataset, *app.fusion,
                               app.fusion_job.has_value(), app.fusion_notes))
          app.fusion_requested = true;
      });
  }
  step("tab_bar");
  bottom_panel("##tab_bar", area, [&] { tab_bar_step(app); });

  step("window_state");
  const bool in_selection = app.lap_selection.has_value();
  hand_window_state(app.windows, app.followed_period, in_selection ? app.selection_laps : app.laps,
                    app.split_marks, app.touch_mode);
  // What the curves' workers made lands before any window reads it.
  if (const Dataset* src = app.source()) land_window_values(app.windows, *src);
  prepare_plot_data(app.windows, app.source(), app.compare_mode, kind_prepare);
  step("central_area");
  {
    // The floating windows are windows of their own; this one only holds the tiles and sits
    // behind everything.
    const std::array<float, 4> rc = area.rect();
    const ImRect r(rc[0], rc[1], rc[0] + rc[2], rc[1] + rc[3]);
    ImGui::SetNextWindowPos(r.Min);
    ImGui::SetNextWindowSize(r.GetSize());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const bool shown =
        ImGui::Begin("##central_area", nullptr,
                     kPanelFlags | ImGuiWindowFlags_NoScrollbar |
                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    if (shown) show_central_area(app, r, loop);
    ImGui::End();
  }
  step("followed_period");
  app.followed_period = followed_period_after_draw(app.windows, app.followed_period);
  step("window_requests");
  serve_window_requests(app);

  step("laps_dialog");
  laps_dialog_step(app);
  step("aliases_dialog");
  aliases_step(app);
  step("glossary_dialog");
  flag_window(app, tr("📖  Glossaire des canaux", "📖  Channel glossary"), "glossary_dialog",
              app.glossary_open, ImVec2(560, 460), [&] {
                glossary_dialog(app.dataset ? &*app.dataset : nullptr, app.glossary,
                                app.glossary_search, app.status);
              });
  step("split_confirm");
  split_confirm_step(app);
  step("carousel");
  window_carousel(app);
  step("views3d");
  views3d_step(app);
  step("key_dialog");
  flag_window(app, tr("🔑  Clé MapTiler", "🔑  MapTiler key"), "key_dialog", app.key_open, ImVec2(440, 0),
              [&] { maptiler_key_dialog(app.maptiler_key); });

  step("calibration_edits");
  apply_calibration_edits(app);
  step("virtual_channels");
  virtual_channels_step(app);
  step("rtk");
  rtk_step(app);
  step("fusion_run");
  run_fusion_step(app);
  poll_fusion_job(app, loop);
  step("elevation_poll");
  poll_elevation(app, loop);
  step("autosave");
  // A window's frame leaves the write to the layout writer; headless frames write in place.
  if (loop)
    autosave_layout_in_background(app);
  else
    autosave_layout(app);
  set_frame_loop(nullptr);
}

}  // namespace tv

/*
 * Draws the 3D replay window with Dear ImGui: rows of controls on top, then a view with the model,
 * the GPS track, the car and an overlay. RenderView holds the state that lasts between frames, and
 * nearly all functions here read or change it. A chosen model is read by a job, and
 * show_render_window polls the jobs before it draws, so a finished model appears in the same
 * frame. render_view_ui then advances the replay, lets the rows edit the cursor and the placement,
 * moves the camera, and paints from back to front. Recording comes last: pictures requested in an
 * earlier frame are collected before a new one is requested.
 */
#include "geo/ui/render_window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/lang.h"
#include "base/number_text.h"
#include "compute/pixel_raster.h"
#include "data/dataset.h"
#include "geo/recorder.h"
#include "geo/scene_frame.h"
#include "geo/scene_model.h"
#include "geo/ui/mesh_gpu.h"
#include "geo/ui/scene3d_paint.h"
#include "geo/ui/splat_draw_gpu.h"
#include "platform/file_dialog.h"
#include "platform/fonts.h"
#include "platform/occlusion.h"
#include "platform/window_loop.h"

namespace tv {

namespace {

constexpr double kPi = std::numbers::pi;

ImU32 rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

// Used both for the fill behind the view and as the background colour handed to draw_splats, so
// the two cannot drift apart.
constexpr ImU32 kViewBackground = IM_COL32(16, 18, 22, 255);

// Picks the string for the current language and passes it through ui_text, ready for ImGui.
// anchored_text calls ui_text itself, so its callers pass plain tr strings instead.
std::string txt(const char* fr, const char* en) { return ui_text(tr(fr, en)); }

// Refers to the last item submitted, so the call must directly follow the widget it describes. The
// text goes through "%s", so a percent sign in it is not read as a format.
void tooltip(const char* fr, const char* en) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", txt(fr, en).c_str());
}

// Rows that continue on the next line when the next item does not fit.
class RowWrap {
 public:
  // Before an item about `width` points wide (0: as wide as its text `label`).
  void next(float width) {
    // The first item starts where the layout cursor already stands. A SameLine here would attach
    // the row to whatever was drawn before it.
    if (first_) {
      first_ = false;
      return;
    }
    // GetItemRectMax is in screen coordinates while the content region is relative to the window,
    // hence the added window position.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // ImGui starts a new line unless SameLine is called. With the last item ending at 600, a
    // spacing of 8 and a width of 70, the next one would end at 678: it stays on the line if the
    // right edge is 680 and wraps if it is 670.
    if (ImGui::GetItemRectMax().x + spacing + width <= right) ImGui::SameLine();
  }
  void next_text(const std::string& label) {
    // A button is its text plus the frame padding on both sides. The true argument leaves out what
    // follows "##", which ImGui does not show either.
    next(ImGui::CalcTextSize(label.c_str(), nullptr, true).x +
         ImGui::GetStyle().FramePadding.x * 2);
  }

 private:
  bool first_ = true;
};

bool toggle_button(const std::string& label, bool on) {
  // The push and the pop test the same by-value flag. Callers flip their own state only after the
  // return, so the style stack stays balanced on a click.
  if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  const bool clicked = ImGui::Button(label.c_str());
  if (on) ImGui::PopStyleColor();
  return clicked;
}


// Text anchored at a point: ax, ay 0 = left/top, 0.5 = centre, 1 = right/bottom.
void anchored_text(ImDrawList* dl, const ImVec2& at, float ax, float ay, float size, bool mono,
                   ImU32 col, const std::string& text) {
  ImFont* font = ui_font(size, mono);
  if (!font) font = ImGui::GetFont();
  // Converted before measuring, so that the size used for anchoring is that of the string really
  // drawn.
  const std::string shown = ui_text(text);
  const ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, 0, shown.c_str());
  // The anchor fraction shifts the text back by that part of its size: with ax 0.5, a text 40 wide
  // anchored at x = 100 starts at 80.
  dl->AddText(font, size, ImVec2(at.x - s.x * ax, at.y - s.y * ay), col, shown.c_str());
}

// repaint_after is empty when the shell was made without a window loop, and the request is then
// dropped. With ms left at 0 the next frame is wanted without delay.
void repaint(const RenderView& rv, int ms = 0) {
  if (rv.shell.repaint_after) rv.shell.repaint_after(ms);
}

std::string axes_short_text(int axes) {
  switch (axes) {
    case 2:
      return "Z↑";
    case 3:
      return "Y↑";
    default:
      return tr("Y bas", "Y down");
  }
}

std::string folder_of_model(const RenderView& rv) {
  const auto p = model_path(rv);
  return p ? p->parent_path().string() : std::string{};
}

// Uses the known metadata file if there is one, otherwise asks for it. taken_from_metadata is set
// only on success and is left alone on a cancel or a failed read. render_view_ui uses it to keep
// the new note, which it would otherwise clear because the placement changed.
void apply_metadata(RenderView& rv, bool& taken_from_metadata) {
  std::filesystem::path file;
  if (rv.metadata_path) {
    file = *rv.metadata_path;
  } else {
    FileDialogRequest req;
    req.title = tr("metadata.xml", "metadata.xml");
    req.filters = {FileFilter{"XML", {"xml"}}};
    req.file_name = "metadata.xml";
    req.folder = folder_of_model(rv);
    auto picked = file_dialogs().open_file(req);
    // A cancelled dialog changes nothing: the placement, the note and an earlier error all stay.
    if (!picked) return;
    file = *picked;
  }
  auto m = read_metadata_xml(file);
  if (!m) {
    rv.load_error = m.error();
    rv.georef_note.reset();
    return;
  }
  rv.georef = georef_from_metadata(*m, rv.track_alt0);
  recentre_on_model(rv);
  std::string note = fmt::format("📐 {} {:.7f}° / {:.7f}° — {}", tr("origine ENU", "ENU origin"),
                                 m->lat, m->lon, tr("Z haut, échelle 1", "Z up, scale 1"));
  if (rv.track_alt0)
    note += fmt::format(", {} {:.1f} m", tr("zéro vertical au 1er fix", "vertical zero at 1st fix"),
                        *rv.track_alt0);
  rv.georef_note = std::move(note);
  rv.load_error.reset();
  // Once the file is remembered, the next click on the button reads it again without a dialog, and
  // the button loses its "…".
  rv.metadata_path = file;
  taken_from_metadata = true;
}

bool drag_double(const char* id, double& v, float speed, const char* format, double lo = 0,
                 double hi = 0) {
  ImGui::SetNextItemWidth(80);
  // The defaults 0 and 0 mean no bounds, since lo < hi is then false. With bounds, AlwaysClamp
  // also holds values typed in by keyboard, not just dragged ones.
  const bool clamp = lo < hi;
  return ImGui::DragScalar(id, ImGuiDataType_Double, &v, speed, clamp ? &lo : nullptr,
                           clamp ? &hi : nullptr, format, clamp ? ImGuiSliderFlags_AlwaysClamp : 0);
}

void label_then(RowWrap& row, const std::string& label, float width) {
  // Reserves room for the label, the gap and the widget together, so a label is not left at the
  // end of a line without its field. A label 40 wide, a field of 80 and a gap of 8 ask for 128.
  // The caller must submit the widget next.
  row.next(ImGui::CalcTextSize(label.c_str()).x + width + ImGui::GetStyle().ItemSpacing.x);
  ImGui::TextUnformatted(label.c_str());
  ImGui::SameLine();
}

}  // namespace

// A null loop gives a shell whose functions are empty, which is why they are tested before each
// call here. The lambdas keep the raw pointer, so the loop must outlive the shell and its copies.
RenderShell render_shell_of(WindowLoop* loop) {
  RenderShell s;
  if (!loop) return s;
  s.gpu = loop->gpu_render_state();
  s.gpu_error = loop->gpu_error();
  s.repaint_after = [loop](int ms) { loop->request_repaint_after(ms); };
  s.request_screenshot = [loop] { loop->request_screenshot(); };
  s.collect_screenshots = [loop] { return loop->collect_screenshots(); };
  return s;
}

// ---- load jobs ---------------------------------------------------------------------------

namespace {
const char* load_failed_text() {
  return tr("Échec du chargement (fichier corrompu ou format inattendu).",
            "Load failed (corrupt file or unexpected format).");
}
}  // namespace

// Runs inside a job. Exceptions become an ordinary failed result, so poll_one sees them as a Ready
// job holding an error rather than as a worker that died. The mesh is moved, not copied, into a
// shared const object that the view and its paint callbacks can hold together.
MeshLoadResult load_mesh_thread(const std::filesystem::path& path) {
  try {
    auto m = load_obj_mesh(path);
    if (!m) return fail(std::move(m).error());
    return std::shared_ptr<const ObjMesh>(std::make_shared<ObjMesh>(std::move(*m)));
  } catch (...) {
    return fail(load_failed_text());
  }
}

// Same contract as load_mesh_thread: an error or an exception comes back as a failed result, and
// the cloud is moved into shared const ownership.
SplatLoadResult load_splats_thread(const std::filesystem::path& path) {
  try {
    auto c = read_splat_file(path, 2500000);
    if (!c) return fail(std::move(c).error());
    return std::shared_ptr<const SplatCloud>(std::make_shared<SplatCloud>(std::move(*c)));
  } catch (...) {
    return fail(load_failed_text());
  }
}

// Returns as soon as the job has started; poll_load_jobs picks up the result in a later frame. The
// model on screen is not touched here, so it stays visible while the new one is read. The lambdas
// copy the path because they run after this call has returned.
void start_model_load(RenderView& rv, const std::filesystem::path& path) {
  rv.load_error.reset();
  std::string ext = path.extension().string();
  // extension() includes the dot, so ".OBJ" becomes "OBJ" here and "obj" after the next step.
  if (!ext.empty()) ext.erase(0, 1);
  // Lowers A to Z only, without the locale, so other bytes pass through unchanged.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
  if (ext == "obj") {
    auto job = Job<MeshLoadResult>::start([path](JobContext&) { return load_mesh_thread(path); });
    if (!job) {
      rv.load_error = job.error();
      return;
    }
    // Meshes and splats have separate slots, so one of each can be loading at the same time. A
    // second load of the same kind takes over the slot of the first.
    rv.mesh_rx = std::move(*job);
  } else {
    // Whatever is not "obj" comes here, a path without an extension included, so it is
    // read_splat_file that meets unknown file types.
    auto job =
        Job<SplatLoadResult>::start([path](JobContext&) { return load_splats_thread(path); });
    if (!job) {
      rv.load_error = job.error();
      return;
    }
    rv.splat_rx = std::move(*job);
  }
}

namespace {
// Returns true only while the job is still running. Once it has ended, well or badly, the slot is
// emptied, so a result is handled once.
template <class T, class Apply>
bool poll_one(RenderView& rv, std::optional<Job<T>>& slot, Apply apply) {
  if (!slot) return false;
  switch (slot->poll()) {
    case JobState::Pending:
      return true;
    case JobState::Failed:
      // A worker that ended without its message: what it left is worth showing.
      if (!slot->error().empty()) rv.load_error = slot->error();
      slot.reset();
      return false;
    case JobState::Ready: {
      // Taken out before the reset, which destroys the job that holds it.
      T r = slot->take();
      slot.reset();
      // A Ready job can still carry a failed load, for example an error returned by load_obj_mesh.
      // Only a good result reaches apply.
      if (!r)
        rv.load_error = r.error();
      else
        apply(std::move(*r));
      return false;
    }
  }
  return false;
}
}  // namespace

bool poll_load_jobs(RenderView& rv) {
  // Both polls are stored before being combined. Writing them directly around || would skip the
  // splat job for as long as a mesh is loading.
  const bool a = poll_one(rv, rv.mesh_rx,
                          [&](std::shared_ptr<const ObjMesh> m) { apply_mesh(rv, std::move(m)); });
  const bool b = poll_one(rv, rv.splat_rx, [&](std::shared_ptr<const SplatCloud> c) {
    apply_splats(rv, std::move(c));
  });
  return a || b;
}

// ---- the window --------------------------------------------------------------------------

void show_render_window(RenderView& rv, const Dataset& source, double& cursor,
                        const std::array<float, 4>& area) {
  if (!rv.open) return;
  // While a model loads, the window wakes about every 150 ms to poll again, which also keeps the
  // spinner turning without any input.
  if (poll_load_jobs(rv)) repaint(rv, 150);
  bool open = rv.open;
  // ImGui builds the window's identity from "###" and what follows only, so the visible title can
  // change without losing the saved size and position.
  const std::string label = ui_text("✨  3D Render") + "###render_window";
  // A size or place the caller already set for the next window wins.
  const ImGuiNextWindowDataFlags set = ImGui::GetCurrentContext()->NextWindowData.Flags;
  if (!(set & ImGuiNextWindowDataFlags_HasSize))
    ImGui::SetNextWindowSize(ImVec2(720, 540), ImGuiCond_FirstUseEver);
  // area is x, y, width, height. In an area 1280 wide the window starts (1280 - 720) / 2 = 280
  // from the left; in one narrower than 720, max gives 0 and it starts at the area's edge.
  if (!(set & ImGuiNextWindowDataFlags_HasPos))
    ImGui::SetNextWindowPos(ImVec2(area[0] + std::max(0.0f, area[2] - 720) / 2,
                                   area[1] + std::max(0.0f, area[3] - 540) / 2),
                            ImGuiCond_FirstUseEver);
  if (ImGui::Begin(label.c_str(), &open,
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
    render_view_ui(rv, source, cursor);
  // ImGui wants End after each Begin, even when Begin returned false for a collapsed window.
  ImGui::End();
  rv.open = open;
  const auto now = Clock::now();
  // Outside the Begin test, so the step also runs when the window is collapsed and in the frame
  // that closes it.
  save_placement_step(rv, now);
  // With a save still waiting, a frame is requested 10 ms after the save interval, as there may be
  // no input by then to cause one.
  if (rv.georef_save_pending) repaint(rv, static_cast<int>(kSaveInterval * 1000) + 10);
}

// ---- rows --------------------------------------------------------------------------------

void render_view_import_ui(RenderView& rv, double& cursor, double start, double end) {
  // One wrapping row of import, replay and recording controls. The widgets write straight into rv
  // and the cursor, so what is drawn later in the same frame already uses the new values.
  RowWrap row;
  const std::string import = txt("📂 Importer…", "📂 Import…");
  row.next_text(import);
  if (ImGui::Button(import.c_str())) {
    FileDialogRequest req;
    req.title = tr("Importer un environnement 3D", "Import a 3D environment");
    req.filters = {FileFilter{tr("Modèle 3D", "3D model"), {"ply", "splat", "obj"}}};
    if (auto p = file_dialogs().open_file(req)) start_model_load(rv, *p);
  }
  tooltip("Environnement 3D : .ply (3DGS), .splat, ou .obj (maillage texturé + .mtl)",
          "3D environment: .ply (3DGS), .splat, or .obj (textured mesh + .mtl)");
  if (rv.sv.splats) {
    row.next(70);
    ImGui::SetNextItemWidth(70);
    if (ImGui::BeginCombo("##splat_budget", budget_label(rv.sv.splat_budget).c_str())) {
      for (std::uint64_t b : {100000ull, 300000ull, 600000ull, 1000000ull, 0ull})
        if (ImGui::Selectable(budget_label(b).c_str(), b == rv.sv.splat_budget))
          rv.sv.splat_budget = b;
      ImGui::EndCombo();
    }
    tooltip("Gaussiennes affichées (appliqué en direct)", "Displayed gaussians (applied live)");
    label_then(row, txt("taille", "size"), 90);
    ImGui::SetNextItemWidth(90);
    ImGui::SliderFloat("##splat_scale", &rv.sv.splat_scale, 0.5f, 2.0f, "%.2f");
    tooltip("Multiplicateur de la taille des taches (1 = fidèle)",
            "Splat size multiplier (1 = faithful)");
  }
  const std::string follow = txt("Suivre", "Follow");
  row.next_text(follow);
  if (toggle_button(follow, rv.follow)) rv.follow = !rv.follow;
  tooltip("Garder la voiture au centre (rejeu au curseur)",
          "Keep the car centered (cursor replay)");

  row.next_text("▶");
  // The flag is read once, at BeginDisabled, and EndDisabled is unconditional, so a click that
  // changes rv.playing in between cannot unbalance the pair.
  ImGui::BeginDisabled(rv.playing);
  if (ImGui::Button(ui_text("▶").c_str())) {
    // Play at the end starts over from the beginning. The 1e-9 margin catches a cursor that
    // rounding left just short of the end.
    if (cursor >= end - 1e-9) cursor = start;
    rv.playing = true;
    // Forgets the tick of an earlier run, so the new one does not measure from it.
    rv.last_tick.reset();
  }
  ImGui::EndDisabled();
  tooltip("Rejouer (temps réel)", "Play (real time)");
  row.next_text("⏸");
  ImGui::BeginDisabled(!rv.playing);
  if (ImGui::Button(ui_text("⏸").c_str())) rv.playing = false;
  ImGui::EndDisabled();
  tooltip("Pause", "Pause");

  row.next(56);
  ImGui::SetNextItemWidth(56);
  const std::string speed = "×" + shortest_decimal_text(rv.play_speed);
  if (ImGui::BeginCombo("##splat_speed", speed.c_str())) {
    // These speeds are all exact in binary, so comparing with == reliably marks the current one.
    for (double s : {0.25, 0.5, 1.0, 2.0, 4.0})
      if (ImGui::Selectable(("×" + shortest_decimal_text(s)).c_str(), s == rv.play_speed))
        rv.play_speed = s;
    ImGui::EndCombo();
  }
  tooltip("Vitesse de lecture", "Playback speed");

  row.next_text("HUD");
  if (toggle_button("HUD", rv.hud)) rv.hud = !rv.hud;
  tooltip("Surimpression : temps, compteur de vitesse, diagramme g-g",
          "Overlay: time, speedometer, g-g diagram");

  label_then(row, txt("lissage", "smoothing"), 90);
  ImGui::SetNextItemWidth(90);
  // AlwaysClamp keeps typed values within 0 to 2 s as well.
  ImGui::SliderFloat("##smoothing", &rv.smoothing_s, 0.0f, 2.0f, "%.2f s",
                     ImGuiSliderFlags_AlwaysClamp);
  tooltip(
      "Fenêtre de lissage de la trajectoire de rejeu : plus large = plus fluide, mais arrondit les "
      "épingles",
      "Replay trajectory smoothing window: wider = smoother, but rounds off hairpins");

  const std::string ground = txt("Sol 3D", "3D ground");
  row.next_text(ground);
  if (toggle_button(ground, rv.ground_3d)) {
    rv.ground_3d = !rv.ground_3d;
    if (rv.ground_3d) rv.ground_gen.reset();
  }
  tooltip("Poser la voiture (et la trace) sur le sol du modèle 3D, au lieu de l'altitude GPS",
          "Rest the car (and the track) on the 3D model's ground, instead of the GPS altitude");

  row.next_text("⏺");
  if (toggle_button(ui_text("⏺") + "##record", rv.recorder != nullptr)) {
    // One button both starts and stops. The exchange empties rv.recorder first, so after a stop
    // the view no longer records, whether or not stop_recorder succeeds. The local handle keeps
    // the recorder alive until its dropped frame count has been read.
    std::shared_ptr<RecorderHandle> h = std::exchange(rv.recorder, nullptr);
    if (!h) {
      FileDialogRequest req;
      req.title = tr("Enregistrer la vidéo", "Record the video");
      req.filters = {FileFilter{"MP4", {"mp4"}}};
      req.file_name = "brelix.mp4";
      if (auto p = file_dialogs().save_file(req)) {
        auto r = start_recorder(*p, 30);
        if (r) {
          rv.recorder = std::make_shared<RecorderHandle>(std::move(*r));
          // The summary of the previous recording goes away only once a new one has really
          // started; a cancelled dialog or a failed start leaves it.
          rv.rec_status.reset();
        } else {
          rv.load_error = r.error();
        }
      }
    } else {
      auto n = stop_recorder(*h);
      if (n)
        rv.rec_status = recording_summary(*n, h->frames_dropped);
      else
        rv.load_error = n.error();
    }
  }
  tooltip("Enregistrer la vue 3D en vidéo MP4 (H.264, 30 im/s)",
          "Record the 3D view as an MP4 video (H.264, 30 fps)");

  auto label = [&](const std::string& text) {
    const std::string shown = ui_text(text);
    row.next(ImGui::CalcTextSize(shown.c_str()).x);
    ImGui::TextUnformatted(shown.c_str());
  };
  // These texts come last in the row, so the buttons before them keep their places when a text
  // appears, changes length or vanishes.
  if (rv.rec_status) label(*rv.rec_status);
  if (rv.sv.splats)
    label(splat_stats_text(rv.sv.splat_budget, rv.sv.splats->size(), rv.sv.splats->total));
  if (rv.mesh) label(mesh_stats_text(*rv.mesh));
}

void time_row_ui(double& cursor, double start, double end) {
  ImGui::TextUnformatted(clock_text(cursor).c_str());
  ImGui::SameLine();
  // Leaves 64 points for the end time and the gap, but never makes the slider narrower than 80:
  // with 700 available it gets 636, with 100 it gets 80.
  ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 64));
  ImGui::SliderScalar("##render_time", ImGuiDataType_Double, &cursor, &start, &end, "%.2f s");
  ImGui::SameLine();
  ImGui::TextUnformatted(clock_text(end).c_str());
}

// shown is the convention in effect, as worked out by georef_axes, and may differ from the stored
// g.axes. A choice writes axes and z_up together so they agree: z_up is true for 2 and false for 1
// and 3.
void axes_choice_ui(int shown, GeoRef& g) {
  struct Item {
    std::uint8_t axes;
    bool z_up;
    const char* fr;
    const char* en;
  } items[] = {{1, false, "Y bas (3DGS)", "Y down (3DGS)"},
               {2, true, "Z haut", "Z up"},
               {3, false, "Y haut (OBJ)", "Y up (OBJ)"}};
  for (const Item& it : items)
    if (ImGui::Selectable(txt(it.fr, it.en).c_str(), shown == it.axes)) {
      g.axes = it.axes;
      g.z_up = it.z_up;
    }
}

// Edits rv.georef in place and raises no change flag: render_view_ui compares it with a copy made
// before the call. With a track, the position is shown as metres east and north of the track's
// origin; without one, as latitude and longitude.
void georef_panel_ui(RenderView& rv, bool& taken_from_metadata) {
  RowWrap row;
  GeoRef& g = rv.georef;
  const std::string title = txt("Géoréf", "Georef");
  row.next_text(title);
  ImGui::TextUnformatted(title.c_str());
  if (rv.track_origin) {
    const auto [lat0, lon0] = *rv.track_origin;
    auto en = local_offset(g.lat, g.lon, lat0, lon0);
    label_then(row, "E", 80);
    bool changed = drag_double("##georef_e", en[0], 0.5f, "%.2f m");
    label_then(row, "N", 80);
    // The |= makes the call run in each frame. With || the N field would not be drawn while E is
    // being dragged.
    changed |= drag_double("##georef_n", en[1], 0.5f, "%.2f m");
    if (changed) {
      // Latitude and longitude remain the stored form, and the metres are derived again each
      // frame. Writing back only after an edit keeps the rounding of the round trip from altering
      // the placement by itself.
      const auto ll = offset_to_lat_lon(en[0], en[1], lat0, lon0);
      g.lat = ll[0];
      g.lon = ll[1];
    }
    const std::string snap = txt("Poser sur la trace", "Snap to track");
    row.next_text(snap);
    if (ImGui::Button(snap.c_str())) {
      // Moves the origin horizontally only; altitude, angles and scale stay as they are.
      g.lat = lat0;
      g.lon = lon0;
      recentre_on_model(rv);
    }
    tooltip("Place l'origine du modèle sur le départ de la trace",
            "Put the model origin at the track start");
  } else {
    label_then(row, "lat", 80);
    // 1e-5 degree of latitude is about 1.1 m on the ground, so dragging by one point moves the
    // model by roughly a metre.
    drag_double("##georef_lat", g.lat, 1e-5f, "%.7f");
    label_then(row, "lon", 80);
    drag_double("##georef_lon", g.lon, 1e-5f, "%.7f");
  }
  const std::string meta = ui_text(rv.metadata_path ? "📐 metadata.xml" : "📐 metadata.xml…");
  row.next_text(meta);
  if (ImGui::Button(meta.c_str())) apply_metadata(rv, taken_from_metadata);
  if (rv.metadata_path)
    tooltip(
        "Replacer le modèle d'après le metadata.xml de l'export (repère ENU local : nord vrai, "
        "échelle métrique, Z "
        "haut). L'altitude se cale sur le premier fix GPS — corrigez « U » si les datums verticaux "
        "diffèrent.",
        "Reposition the model from the export's metadata.xml (local ENU frame: true north, metric "
        "scale, Z up). "
        "Altitude is tied to the first GPS fix — correct “U” if the vertical datums differ.");
  else
    tooltip(
        "Aucun metadata.xml trouvé près du modèle — cliquez pour le désigner (export MipMap ou "
        "ContextCapture).",
        "No metadata.xml found next to the model — click to pick one (MipMap or ContextCapture "
        "export).");
  label_then(row, "U", 80);
  drag_double("##georef_u", g.alt, 0.2f, "%.2f m");
  label_then(row, txt("lacet", "yaw"), 80);
  drag_double("##georef_yaw", g.yaw_deg, 0.5f, "%.1f°");
  label_then(row, txt("tang.", "pitch"), 80);
  drag_double("##georef_pitch", g.pitch_deg, 0.2f, "%.1f°");
  label_then(row, txt("roulis", "roll"), 80);
  drag_double("##georef_roll", g.roll_deg, 0.2f, "%.1f°");
  label_then(row, txt("échelle", "scale"), 80);
  // The only field of this panel with bounds; the lower one keeps the scale above zero.
  drag_double("##georef_scale", g.scale, 0.01f, "%.3f", 0.001, 1000.0);
  row.next(70);
  ImGui::SetNextItemWidth(70);
  const int shown = georef_axes(g);
  if (ImGui::BeginCombo("##splat_axes", ui_text(axes_short_text(shown)).c_str())) {
    axes_choice_ui(shown, g);
    ImGui::EndCombo();
  }
  tooltip("Convention d'axes du modèle source", "Source model axis convention");
  row.next_text("📏");
  if (toggle_button(ui_text("📏") + "##measure", rv.measuring)) {
    // Cleared when the tool is switched on as well as off, so a measurement starts without old
    // points.
    rv.measure_pts.clear();
    rv.measuring = !rv.measuring;
  }
  tooltip(
      "Étalonner l'échelle : cliquez 2 points du décor dont vous connaissez la distance réelle "
      "(largeur de route, "
      "longueur d'un bâtiment…)",
      "Calibrate the scale: click 2 points of the scene with a known real distance (road width, "
      "building "
      "length…)");
}

// The number of picked points is the state of the tool: none, one, or two with the distance to
// enter. The points themselves are added by render_view_ui, which stops at two.
void measure_tool_ui(RenderView& rv) {
  const ImVec4 orange(245 / 255.f, 166 / 255.f, 35 / 255.f, 1.f);
  if (rv.measure_pts.empty()) {
    ImGui::TextColored(
        orange, "%s",
        txt("📏 Cliquez le PREMIER point (Échap : annuler)", "📏 Click the FIRST point (Esc: cancel)")
            .c_str());
  } else if (rv.measure_pts.size() == 1) {
    ImGui::TextColored(orange, "%s",
                       txt("📏 Cliquez le SECOND point", "📏 Click the SECOND point").c_str());
  } else {
    const Vec3 a = rv.measure_pts[0], b = rv.measure_pts[1];
    // Straight-line distance in 3D, height included: (0, 0, 0) and (3, 4, 0) give 5.00 m.
    const double d = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    const std::string text = fmt::format("{} {:.2f} m — {}", tr("mesuré :", "measured:"), d,
                                         tr("distance réelle :", "real distance:"));
    ImGui::TextUnformatted(ui_text(text).c_str());
    ImGui::SameLine();
    // The lower bound of 0.1 keeps the entered distance above zero.
    drag_double("##measure_real", rv.measure_real_m, 0.1f, "%.2f m", 0.1, 10000.0);
    ImGui::SameLine();
    if (ImGui::Button(txt("Appliquer", "Apply").c_str())) apply_measured_scale(rv);
  }
  ImGui::SameLine();
  if (ImGui::Button(txt("Annuler", "Cancel").c_str())) {
    rv.measuring = false;
    rv.measure_pts.clear();
  }
}

// ---- overlay -----------------------------------------------------------------------------

void draw_hud(const RenderView& rv, ImDrawList* dl, const std::array<float, 4>& r,
              const Dataset& data, double t) {
  // r is left, top, right, bottom, unlike the area of show_render_window, which ends with a width
  // and a height. The dials are therefore placed back from r[2] and r[3].
  const ImU32 text = rgb(232, 238, 248), grey = rgb(120, 120, 120);
  const ImU32 panel =
      ImGui::ColorConvertFloat4ToU32(ImVec4(16 / 255.f, 20 / 255.f, 28 / 255.f, 175 / 255.f));
  anchored_text(dl, ImVec2(r[0] + 10, r[1] + 8), 0, 0, 18, true, text, clock_text(t));
  anchored_text(dl, ImVec2(r[2] - 10, r[1] + 8), 1, 0, 11, true, grey,
                fmt::format("{:.0f} img/s", rv.fps_ema));

  const ChannelLookup lookup = [&data](std::string_view name, double at) {
    return channel_value_at(data, name, at);
  };
  const auto kin = [&](double at) { return track_kinematics_at(rv.smooth_t, rv.smooth_xyz, at); };

  // Speedometer.
  const ImVec2 c(r[0] + 78, r[3] - 96);
  dl->AddCircleFilled(c, 62, panel, 48);
  // A point at angle a, in radians, around the dial's centre. Screen y grows downwards, so angles
  // increase clockwise: 0 is to the right and pi/2 is below.
  auto at = [&](double a, double rad) {
    return ImVec2(c.x + static_cast<float>(rad * std::cos(a)),
                  c.y + static_cast<float>(rad * std::sin(a)));
  };
  for (int v = 0; v <= 240; v += 40) {
    const double a = speed_dial_angle(v);
    dl->AddLine(at(a, 46), at(a, 52), grey, 1.5f);
  }
  const double speed = hud_speed_kmh(lookup, kin(t), t);
  ImVec2 arc[41];
  // 41 points make 40 short segments from zero to the current speed. At 120 km/h, point 20 stands
  // at the angle for 60.
  for (int k = 0; k <= 40; ++k) arc[k] = at(speed_dial_angle(speed * k / 40.0), 50);
  dl->AddPolyline(arc, 41, rgb(245, 166, 35), 0, 3.0f);
  anchored_text(dl, ImVec2(c.x, c.y - 4), 0.5f, 0.5f, 24, true, text, fmt::format("{:.0f}", speed));
  anchored_text(dl, ImVec2(c.x, c.y + 16), 0.5f, 0.5f, 11, false, grey, "km/h");

  // g-g diagram.
  const ImVec2 g(r[2] - 84, r[3] - 96);
  dl->AddCircleFilled(g, 64.32f, panel, 48);
  for (float rad : {18.0f, 36.0f, 54.0f})
    dl->AddCircle(g, rad, IM_COL32(72, 72, 72, 153), 48, 1.0f);
  dl->AddLine(ImVec2(g.x - 55.8f, g.y), ImVec2(g.x + 55.8f, g.y), IM_COL32(48, 48, 48, 102), 1.0f);
  dl->AddLine(ImVec2(g.x, g.y - 55.8f), ImVec2(g.x, g.y + 55.8f), IM_COL32(48, 48, 48, 102), 1.0f);
  // Labels the 36-point ring from just outside it, so these radii and the scale of gg_offset have
  // to change together.
  anchored_text(dl, ImVec2(g.x + 39, g.y - 10), 0, 0.5f, 10, false, grey, "1g");
  // Gives no point when there is no acceleration at that time, and the callers then draw nothing
  // for it.
  auto dot = [&](double when) -> std::optional<ImVec2> {
    const auto a = hud_accel(lookup, kin(when), when);
    if (!a) return std::nullopt;
    const auto o = gg_offset((*a)[0], (*a)[1]);
    return ImVec2(g.x + static_cast<float>(o[0]), g.y + static_cast<float>(o[1]));
  };
  // A trail of the last 1.5 s in steps of 0.1 s, drawn from the oldest so that newer dots lie on
  // top.
  for (int k = 15; k >= 1; --k)
    if (auto p = dot(t - 0.1 * k)) {
      // Older dots are fainter: k = 1 gives 0.9375 * 90, so alpha 84, and k = 15 gives 0.0625 *
      // 90, so alpha 5.
      const int alpha = std::min(255, static_cast<int>((1 - 0.0625 * k) * 90));
      dl->AddCircleFilled(*p, 2, rgb(230, 60, 50, alpha), 8);
    }
  if (auto p = dot(t)) {
    dl->AddCircleFilled(*p, 4.5f, rgb(230, 50, 50), 16);
    dl->AddCircle(*p, 4.5f, rgb(255, 255, 255), 16, 1.5f);
  }
}

// ---- the view ----------------------------------------------------------------------------

namespace {

// The replay track, lap after lap over the same path: the segments that would only paint
// again the pixels of the laps before are left out (those within a pixel of a path already
// drawn kTrackDepth times, whose soft edges are then as opaque as with any more laps).
constexpr int kTrackDepth = 8;
void paint_track(RenderView& rv, ImDrawList* dl, const ViewCamera& cam) {
  const std::size_t n = rv.smooth_xyz.size();
  if (n < 2) return;
  // The lifted points depend on the track and the ground but not on the camera. They are rebuilt
  // only when one of these values changes; a camera move just projects them again.
  const auto key =
      std::tuple{rv.tracks_made, rv.ground.has_value(), rv.ground_builds, rv.ground_3d};
  if (rv.track_points_key != key) {  // a new track or ground: its points on the ground
    rv.track_points_key = key;
    ++rv.track_points_made;
    // Thins long tracks: 10000 samples give a step of 2 and 5000 points. Below 8000 the integer
    // division gives at most 1, so all samples are kept.
    const std::size_t s = std::max<std::size_t>(1, n / 4000);
    rv.track_points.clear();
    rv.track_points.reserve(n / s + 1);
    for (std::size_t i = 0; i < n; i += s) {
      Vec3 p = rv.smooth_xyz[i];
      // The track's own height is passed along with the position, and the 0.15 keeps the line
      // slightly above the height that comes back.
      p[2] = sample_height_grid(rv, p[0], p[1], p[2]) + 0.15;
      rv.track_points.push_back(p);
    }
  }
  // Kept between frames to reuse their memory, so pts has to be emptied before it is filled.
  thread_local std::vector<RasterPoint> pts, kept;
  pts.clear();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  for (const Vec3& p : rv.track_points) {
    const auto sp = project_to_screen(cam, p);
    // A point that cannot be projected keeps its place as NaN. Leaving it out would join its two
    // neighbours with a line across the gap.
    pts.push_back(sp ? RasterPoint{sp->pos[0], sp->pos[1]} : RasterPoint{kNaN, kNaN});
  }
  const ImVec2 c0 = dl->GetClipRectMin(), c1 = dl->GetClipRectMax();
  uncovered_segments(pts, RasterClip{c0.x, c0.y, c1.x, c1.y}, 1.0f, 2.0f, kTrackDepth, kept);
  // kept holds separate segments as pairs of ends, (0, 1), (2, 3) and so on, not one continuous
  // line, hence the step of 2.
  for (std::size_t k = 0; k + 1 < kept.size(); k += 2)
    dl->AddLine(ImVec2(kept[k].x, kept[k].y), ImVec2(kept[k + 1].x, kept[k + 1].y),
                rgb(60, 156, 255), 2.0f);
}

void paint_vehicle(const RenderView& rv, ImDrawList* dl, const ViewCamera& cam, const Dataset& data,
                   double cursor) {
  constexpr double kDeg = kPi / 180;
  // The heading comes from fused_yaw if that channel has a value, else from gps_course, else from
  // car_yaw, else it is 0. The channels are in degrees and converted; car_yaw is already in
  // radians.
  double heading = rv.car_yaw.value_or(0.0);
  if (auto y = channel_value_at(data, "fused_yaw", cursor))
    heading = *y * kDeg;
  else if (auto c = channel_value_at(data, "gps_course", cursor))
    heading = *c * kDeg;
  const double pitch = channel_value_at(data, "fused_pitch", cursor).value_or(0.0) * kDeg;
  const double roll = channel_value_at(data, "fused_roll", cursor).value_or(0.0) * kDeg;
  std::vector<SceneFace> faces = build_vehicle_model(vehicle_attitude(heading, pitch, roll));
  const Vec3 at = rv.car_pos.value_or(Vec3{0, 0, 0});
  // The faces are built already turned, around the model's own origin. Moving them must come after
  // the rotation, or the car would swing around the scene's origin.
  for (SceneFace& f : faces)
    for (auto& p : f.points) p = {p[0] + at[0], p[1] + at[1], p[2] + at[2]};
  shade_scene_mesh(dl, cam, faces);
}

void paint_mesh(RenderView& rv, ImDrawList* dl, const ViewCamera& cam,
                const std::array<float, 4>& rect, const SplatPlacement& place) {
  const float w = rect[2] - rect[0], h = rect[3] - rect[1];
  // The renderer is made the first time a mesh is painted and then kept. A failure leaves it null,
  // so the next frame tries again and shows the latest error.
  if (!rv.mesh_renderer && rv.shell.gpu) {
    auto g = new_mesh_gpu(*rv.shell.gpu);
    if (g) {
      rv.mesh_renderer = std::make_shared<SharedMeshGpu>();
      rv.mesh_renderer->gpu = std::move(*g);
    } else {
      rv.mesh_gpu_error = g.error();
    }
  }
  if (!rv.mesh_renderer) {
    const std::string note =
        rv.shell.gpu
            ? rv.mesh_gpu_error
            : fmt::format("{} (OpenGL 3.3) {}", tr("Rendu maillage : GPU", "Mesh rendering: GPU"),
                          tr("requis.", "required."));
    anchored_text(dl, ImVec2((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2), 0.5f, 0.5f, 14,
                  false, rgb(160, 160, 160), note);
    return;
  }
  // The callback runs when the draw list is rendered, after this function has returned. It
  // therefore carries its own copy of the matrices and its own hold on the renderer and the mesh.
  auto cb = std::make_shared<MeshCallback>();
  cb->renderer = rv.mesh_renderer;
  cb->mesh = rv.mesh;
  cb->mesh_gen = rv.mesh_gen;
  cb->vp = mesh_view_projection(cam, w, h);
  for (int i = 0; i < 9; ++i) cb->m[i] = static_cast<float>(place.m[i]);
  cb->t = {static_cast<float>(place.t[0]), static_cast<float>(place.t[1]),
           static_cast<float>(place.t[2])};
  cb->light = kMeshLight;
  const float ppp = ImGui::GetIO().DisplayFramebufferScale.x;
  // Points become framebuffer pixels: 700 points at a scale of 2 give 1400. The max matters
  // because converting a negative float to an unsigned type is undefined.
  cb->target_size = {static_cast<std::uint32_t>(std::max(0.0f, w * ppp)),
                     static_cast<std::uint32_t>(std::max(0.0f, h * ppp))};
  add_paint_callback(dl, rect, std::move(cb));
}

// A model being read, or splats being made ready for the GPU: a spinner and its word in the
// middle of the view. Not in the rows: a word that comes and goes there can wrap them onto
// one line more or less and resize the view, which the splats then take for a moving camera.
void paint_view_status(const RenderView& rv, ImDrawList* dl, const std::array<float, 4>& rect) {
  // A model being read, or splats being made ready for the GPU.
  const bool loading = rv.mesh_rx || rv.splat_rx;
  // A long recording's first track, or the one the splats' first picture waits for.
  const bool first_track = rv.track_job.running() && rv.follow && !rv.splats_drawn;
  // Nothing is drawn unless a model is loading, a track is being prepared or present splats are
  // still waiting. Loading takes precedence in the label.
  if (!loading && !replay_track_preparing(rv) && !(rv.sv.splats && (rv.sv.gpu_preparing || first_track))) return;
  const std::string label =
      loading ? txt("Chargement…", "Loading…") : txt("Préparation…", "Preparing…");
  const ImVec2 size = ImGui::CalcTextSize(label.c_str());
  const float r = ImGui::GetTextLineHeight() * 0.4f, gap = 8;
  // Centres the spinner, gap and word as one block: with r = 6, a gap of 8 and a word 80 wide the
  // block is 100, so in a view from 0 to 700 it starts at 300.
  const float x0 = (rect[0] + rect[2] - (2 * r + gap + size.x)) / 2;
  const float y = (rect[1] + rect[3]) / 2;
  // Turns at 6 radians per second, about one turn a second. fmod keeps the angle small, so it does
  // not lose precision as a float after a long run.
  const float a0 = static_cast<float>(std::fmod(ImGui::GetTime() * 6.0, 2 * kPi));
  const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
  dl->PathArcTo(ImVec2(x0 + r, y), r, a0, a0 + 4.5f, 16);
  dl->PathStroke(col, 0, 2.0f);
  dl->AddText(ImVec2(x0 + 2 * r + gap, y - size.y / 2), col, label.c_str());
}

void paint_measure_points(const RenderView& rv, ImDrawList* dl, const ViewCamera& cam) {
  std::vector<ImVec2> shown;
  for (const Vec3& p : rv.measure_pts)
    if (auto s = project_to_screen(cam, p)) {
      const ImVec2 at(s->pos[0], s->pos[1]);
      dl->AddCircleFilled(at, 5, rgb(245, 166, 35), 16);
      dl->AddCircle(at, 5, rgb(255, 255, 255), 16, 1.5f);
      shown.push_back(at);
    }
  // The line needs both ends on screen coordinates; if either point cannot be projected, only the
  // other's dot is shown.
  if (shown.size() == 2) dl->AddLine(shown[0], shown[1], rgb(245, 166, 35), 2.0f);
}

void capture_frames(RenderView& rv, const std::array<float, 4>& rect) {
  std::vector<Screenshot> shots;
  // Collected before the recorder test, so pictures that arrive after a recording has stopped are
  // taken and dropped instead of piling up for the next one.
  if (rv.shell.collect_screenshots) shots = rv.shell.collect_screenshots();
  if (!rv.recorder) return;
  const auto now = Clock::now();
  for (const Screenshot& s : shots) {
    // A screenshot covers more than the view, so the view's rectangle is converted from points to
    // pixels of that picture and cut out. A crop that gives no frame is skipped.
    const auto px = crop_rect_pixels(rect, s.pixels_per_point, s.width, s.height);
    auto frame = crop_rgba_to_frame(s.rgba, s.width, s.height, px[0], px[1], px[2], px[3]);
    if (frame) send_recorder_picture(*rv.recorder, std::move(*frame), now);
  }
}

}  // namespace

void render_view_ui(RenderView& rv, const Dataset& data, double& cursor) {
  // A long recording's track is made on a worker (its end wakes the loop); the view shows the
  // track it had (none the first time) until it lands.
  const bool track_whole = update_replay_track(rv, data, kReplayTrackWorkerSamples);
  const auto [start, end] = time_span(data);
  const auto now = Clock::now();
  // Runs before the rows, so the slider and the clock already show the advanced cursor.
  replay_step(rv, cursor, end, now);
  // The replay moves without any input, so each frame has to ask for the next.
  if (rv.playing) repaint(rv);

  render_view_import_ui(rv, cursor, start, end);
  time_row_ui(cursor, start, end);
  const bool model = rv.mesh || rv.sv.splats;
  if (!model && !rv.mesh_rx && !rv.splat_rx)
    ImGui::TextWrapped(
        "%s",
        txt("Importez un environnement 3D — .ply (3DGS), .splat, ou .obj texturé — puis placez-le "
            "géographiquement : la trace GPS et la voiture (curseur) se rejouent dedans.",
            "Import a 3D environment — .ply (3DGS), .splat, or a textured .obj — then georeference "
            "it: the GPS track and the car (cursor) replay inside.")
            .c_str());
  if (model) {
    // Comparing with this copy catches changes from the whole panel and from the measuring tool
    // alike, without each widget having to report them.
    const GeoRef before = rv.georef;
    bool kept_note = false;
    georef_panel_ui(rv, kept_note);
    if (rv.measuring) {
      measure_tool_ui(rv);
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        rv.measuring = false;
        rv.measure_pts.clear();
      }
    }
    if (rv.georef_note) ImGui::TextUnformatted(ui_text(*rv.georef_note).c_str());
    if (!same_placement(before, rv.georef)) {
      rv.georef_save = true;
      ++rv.georef_gen;
      rv.georef_edited = now;
      // The note describes the placement read from the metadata, so an edit by hand makes it out
      // of date. It stays only when the metadata itself caused the change.
      if (!kept_note) rv.georef_note.reset();
    }
  }
  if (rv.load_error)
    ImGui::TextColored(ImVec4(1.0f, 0.5f, 0.5f, 1.0f), "%s", ui_text(*rv.load_error).c_str());
  if (rv.sv.splats) {
    // Why the splats are drawn on the processor, and why they have no depth order.
    if (const std::string note = splat_cpu_note(rv.sv.cpu_reason); !note.empty())
      ImGui::TextColored(ImVec4(0.63f, 0.63f, 0.63f, 1.0f), "%s", ui_text(note).c_str());
    for (const std::string& note : splat_error_notes(rv.sv))
      ImGui::TextColored(ImVec4(1.0f, 0.5f, 0.5f, 1.0f), "%s", ui_text(note).c_str());
  }

  // The view.
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The view gets what the rows leave over. Under 40 points either way nothing below runs, neither
  // the camera nor the painting.
  if (avail.x < 40 || avail.y < 40) return;
  // Claims the left and right buttons over the view, so that a drag turns the camera instead of
  // moving the ImGui window. The two queries below refer to this item and must come before another
  // one is submitted.
  ImGui::InvisibleButton("##render_view", avail,
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const std::array<float, 4> rect{p0.x, p0.y, p0.x + avail.x, p0.y + avail.y};
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();

  update_ground_grid(rv, now);
  const ImGuiIO& io = ImGui::GetIO();
  // The bounds keep a stall from counting as one big step and avoid a division by zero below. A 2
  // s pause counts as 0.1 s, that is 10 frames per second.
  const double dt = std::clamp(static_cast<double>(io.DeltaTime), 0.001, 0.1);
  // A running average in which the new frame weighs 8 %: at 1/60 s it adds 4.8, and a steady value
  // of 60 stays 0.92 * 60 + 4.8 = 60.
  rv.fps_ema = static_cast<float>(0.92 * rv.fps_ema + 0.08 / dt);
  bool moving = false;
  // During replay the pose is taken 0.12 s of real time ahead of the cursor, so 0.24 s of
  // recording at ×2. When paused it is taken at the cursor itself.
  const bool pose =
      update_vehicle_pose(rv, dt, rv.playing ? cursor + rv.play_speed * 0.12 : cursor, moving);
  if (moving) repaint(rv);

  // Tests active rather than hovered, so a drag begun in the view continues when the pointer
  // leaves it.
  if (active && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
    const bool pan = io.KeyShift || ImGui::IsMouseDown(ImGuiMouseButton_Right);
    orbit_drag(rv, io.MouseDelta.x, io.MouseDelta.y, pan);
  }
  if (hovered && io.MouseWheel != 0) orbit_wheel(rv, io.MouseWheel * 50.0);  // a notch ≈ 50 points
  // Made after the pose, the drag and the wheel, so this frame shows their effect. Picking and
  // painting share this one camera, so a click hits what is drawn under it.
  const ViewCamera cam = orbit_camera(rv, rect);

  if (rv.measuring && rv.measure_pts.size() < 2 && hovered &&
      ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsMousePosValid())
    if (auto hit = pick_ground_point(rv, cam, io.MousePos.x, io.MousePos.y))
      rv.measure_pts.push_back(*hit);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Keeps all painting inside the view. There must be no return between here and PopClipRect, or
  // the clip would stay on the window's draw list.
  dl->PushClipRect(p0, ImVec2(rect[2], rect[3]), true);
  dl->AddRectFilled(p0, ImVec2(rect[2], rect[3]), kViewBackground);
  note_opaque_fill(dl, p0, ImVec2(rect[2], rect[3]));  // the window's background under it is hidden
  // Computed after the panel, so the mesh and the splats both follow an edit in the frame it is
  // made.
  const SplatPlacement place = model_placement(rv);
  if (rv.mesh) paint_mesh(rv, dl, cam, rect, place);
  // A camera that follows the car moves to it once the track is whole: the splats' first
  // picture waits for it (the view says "Preparing…"); a track built again later does not hide
  // them.
  if (rv.sv.splats && (track_whole || !rv.follow || rv.splats_drawn)) {
    // Stays set from here on, which is what lets later frames pass the test above while the track
    // is being rebuilt.
    rv.splats_drawn = true;
    const RepaintAfter later = [&rv](int ms) { repaint(rv, ms); };
    update_kept_list(rv.sv);
    poll_order(rv.sv);  // the sorter's end wakes the loop
    request_order(rv.sv, cam, place, rv.cam_dist);
    // On the GPU the splats' image is made over the background and covers the view.
    const ImVec4 bg = ImGui::ColorConvertU32ToFloat4(kViewBackground);
    if (draw_splats(rv.sv, dl, cam, rect, place, rv.shell.gpu, later,
                    std::array<float, 3>{bg.x, bg.y, bg.z}))
      note_opaque_callback(dl, p0, ImVec2(rect[2], rect[3]));
  }
  paint_track(rv, dl, cam);
  if (pose) paint_vehicle(rv, dl, cam, data, cursor);
  if (rv.measuring) paint_measure_points(rv, dl, cam);
  if (rv.hud && !rv.smooth_t.empty()) draw_hud(rv, dl, rect, data, cursor);
  paint_view_status(rv, dl, rect);
  anchored_text(dl, ImVec2(rect[0] + 6, rect[3] - 6), 0, 1, 11, false, rgb(140, 140, 140),
                tr("glisser : orbite — Maj/droit : déplacer — molette : distance",
                   "drag: orbit — Shift/right: pan — wheel: distance"));
  if (rv.recorder) {
    // A recording needs a steady supply of frames even when nothing in the view moves.
    repaint(rv);
    dl->AddCircleFilled(ImVec2(rect[0] + 16, rect[1] + 44), 5, rgb(224, 64, 56), 16);
    anchored_text(dl, ImVec2(rect[0] + 26, rect[1] + 37), 0, 0, 13, true, rgb(224, 64, 56),
                  rec_text(std::chrono::duration<double>(now - rv.recorder->started_at).count()));
  }
  dl->PopClipRect();
  // The pictures asked for last frame first, then the next one once its slot has begun.
  capture_frames(rv, rect);
  // The frame is marked as requested only when a screenshot has really been asked for; a shell
  // without request_screenshot leaves the recorder's timing alone.
  if (rv.recorder && recorder_frame_due(*rv.recorder, now) && rv.shell.request_screenshot) {
    rv.shell.request_screenshot();
    recorder_frame_requested(*rv.recorder, now);
  }
}

}  // namespace tv

/*
 * Runs the 3D replay view: each frame it draws the toolbar, advances playback, finds the vehicle's
 * attitude and position at the cursor, steps the map jobs and paints the scene. SceneView holds
 * everything that outlives a frame: settings, running jobs, downloaded layers, the smoothed track
 * and the painted ribbon. The step functions first collect a finished job and then decide whether
 * another is needed, so a layer has at most one job held at a time. Old data stays in use until
 * its replacement arrives or a reset drops it. Drawing goes back to front, because the 2D painter
 * has no depth test.
 */
#include "geo/ui/scene3d_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/lang.h"
#include "base/utf.h"
#include "data/dataset.h"
#include "geo/elevation.h"
#include "geo/map_fetch.h"
#include "geo/scene_frame.h"
#include "geo/ui/scene3d_paint.h"
#include "platform/fonts.h"
#include "platform/gpu/gpu.h"
#include "platform/occlusion.h"
#include "platform/window_loop.h"

namespace tv {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The ribbon's samples at least this far apart: on a bend of 10 m radius the chord strays about
// a millimetre from the curve.
constexpr double kRibbonStepM = 0.3;

ImTextureID texture_id(std::uint64_t handle) {
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(handle));
}

// Text whose box point (ax, ay) — (0, 0) top-left, (1, 1) bottom-right — lies at p.
void anchored_text(ImDrawList* dl, float size, bool mono, ImVec2 p, float ax, float ay,
                   ImU32 colour, const std::string& text) {
  const std::string shown = ui_text(text);
  ImFont* f = ui_font(size, mono);
  ImVec2 box(0, 0);
  // Without a font the box stays zero, which makes p the top-left corner whatever anchor was asked
  // for.
  if (f) box = f->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str());
  dl->AddText(f, size, ImVec2(p.x - box.x * ax, p.y - box.y * ay), colour, shown.c_str());
}

std::shared_ptr<HttpClient> job_client(const SceneView& view) {
  // A client set on the view is shared by the layers; otherwise each call makes a new one, limited
  // by the view's web settings or by the default ones.
  return view.http ? view.http : make_curl_client(http_limits(view.web.value_or(WebSettings{})));
}

std::string trimmed_key(const SceneView& view) {
  return std::string(trim_unicode(view.maptiler_key));
}

// Delivers a layer's one message, if it arrived.
template <class T, class Take>
void poll_layer(std::optional<Job<Result<T>>>& job, std::optional<std::string>& error, Take take) {
  // The job is dropped before its outcome is handled, so a finished or failed layer is free to
  // request again. A failure leaves the layer's previous data untouched and just records the
  // message.
  if (!job) return;
  switch (job->poll()) {
    case JobState::Pending:
      return;
    case JobState::Failed:
      job.reset();
      error = "tâche interrompue";
      return;
    case JobState::Ready: {
      Result<T> r = job->take();
      job.reset();
      if (!r) {
        error = r.error();
        return;
      }
      // Cleared before take runs, not after: the imagery step's take may set this same error when
      // the upload fails, and that message must survive.
      error.reset();
      take(std::move(*r));
      return;
    }
  }
}

// A started job, or the message of a worker that could not start as the layer's error.
template <class H>
void keep_started(Result<H> started, std::optional<H>& job, std::optional<std::string>& error) {
  // A failed start leaves job empty, so the layer's step may try again once its own request limit
  // allows.
  if (started)
    job = std::move(*started);
  else
    error = started.error();
}

bool toolbar_row_fits(float width) {
  // Both sides are screen coordinates. The measure starts from the last submitted item, so this
  // must be called right after that item and before SameLine.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  return ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right;
}

// Places the next toolbar item on the row when it fits, else on the next line.
void next_item(bool& first, float width) {
  // The toolkit puts a new item on a new line by default, so wrapping is simply the absence of
  // SameLine. The first item has no neighbour to measure against.
  if (!first && toolbar_row_fits(width)) ImGui::SameLine();
  first = false;
}

float text_width(const std::string& s) {
  // A button is wider than its text by the frame padding on both sides, which the fit test has to
  // include.
  return ImGui::CalcTextSize(s.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
}

void vertical_separator(bool& first) {
  next_item(first, 8.0f);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
}

void toolbar_label(bool& first, const std::string& text) {
  next_item(first, ImGui::CalcTextSize(text.c_str()).x);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text.c_str());
}

// A drag (or slider) on a double kept within [lo, hi].
bool toolbar_number(bool& first, const char* id, double& value, double lo, double hi,
                    const char* format, float width, float drag_step) {
  next_item(first, width);
  ImGui::SetNextItemWidth(width);
  // A step above zero gives a drag field and zero a slider. AlwaysClamp also applies the limits to
  // values typed in by keyboard.
  if (drag_step > 0)
    return ImGui::DragScalar(id, ImGuiDataType_Double, &value, drag_step, &lo, &hi, format,
                             ImGuiSliderFlags_AlwaysClamp);
  return ImGui::SliderScalar(id, ImGuiDataType_Double, &value, &lo, &hi, format,
                             ImGuiSliderFlags_AlwaysClamp);
}

void hover_text(const std::string& text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui_text(text).c_str());
}

}  // namespace

// ---- jobs ---------------------------------------------------------------------------------

const SceneJobEnv& default_scene_job_env() {
  // Built once and shared. Going through this table for the clock, the job starts and the upload
  // lets a caller of the step functions substitute its own.
  static const SceneJobEnv env{
      [] { return std::chrono::steady_clock::now(); },
      [](ImageryJob j) { return start_imagery_job(std::move(j)); },
      [](TerrainJob j) { return start_terrain_job(std::move(j)); },
      [](BuildingsJob j) { return start_buildings_job(std::move(j)); },
      [](const RgbaImage& image) -> Result<GroundTexture> {
        auto tex = create_toolkit_texture(image);
        if (!tex) return fail(std::move(tex).error());
        GroundTexture g;
        // The handle is read while the texture is still owned by tex; the next line moves it out.
        // Position, zoom and kind are left for scene_imagery_step to fill in.
        g.handle = (*tex)->handle();
        g.texture = std::move(*tex);
        return g;
      },
  };
  return env;
}

void scene_imagery_reset(SceneView& view) {
  // Drops the image as well as the job, so the old kind or zoom is not shown meanwhile. Forgetting
  // the request time lets the next step ask at once instead of waiting out the four seconds.
  view.ground_texture.reset();
  view.imagery_job.reset();
  view.imagery_error.reset();
  view.imagery_requested_at.reset();
}

void scene_terrain_restart(SceneView& view) {
  // A job still running was started for the old key or setting: dropping it ends its transfer.
  view.terrain_job.reset();
  // Forgetting the last place and time lifts the request limit. The terrain grid itself is kept,
  // so the relief stays drawn until a new grid replaces it.
  view.terrain_anchor.reset();
  view.terrain_requested_at.reset();
  view.terrain_error.reset();
}

void scene_buildings_restart(SceneView& view) {
  // Unlike the terrain, a running job is kept: it does not depend on the key, and its result is
  // still collected by the next step.
  view.buildings_anchor.reset();
  view.buildings_requested_at.reset();
  view.buildings_error.reset();
}

void scene_imagery_step(SceneView& view, const SceneJobEnv& env, double lat, double lon) {
  poll_layer(view.imagery_job, view.imagery_error, [&](GroundImage img) {
    // Runs within the poll, on the thread that draws. A failed upload keeps the previous ground
    // texture and reports the reason.
    auto tex = env.upload(img.image);
    if (!tex) {
      view.imagery_error = std::move(tex).error();
      return;
    }
    tex->lat = img.lat;
    tex->lon = img.lon;
    tex->centre_x = img.centre_x;
    tex->centre_y = img.centre_y;
    tex->metres_per_pixel = img.metres_per_pixel;
    tex->zoom = img.zoom;
    tex->kind = img.kind;
    view.ground_texture = std::move(*tex);
  });
  // The delay counts from the request, not from its outcome. A request made at 10 s that fails at
  // 11 s is not repeated until after 14 s, which keeps a failing server from being asked every
  // frame.
  const auto now = env.now();
  const bool allowed =
      !view.imagery_requested_at || age_seconds(*view.imagery_requested_at, now) > 4;
  if (view.imagery_job || !allowed) return;
  // A new image is wanted when there is none, when its kind or zoom differs from the setting, or
  // when the vehicle has moved too far from its position. The allowed distance depends on the
  // image's metres per pixel.
  const auto& g = view.ground_texture;
  const bool want =
      !g || g->kind != view.imagery || g->zoom != view.zoom ||
      local_distance_m(lat, lon, g->lat, g->lon) > imagery_refetch_distance_m(g->metres_per_pixel);
  if (!want) return;
  // Stamped before the start is attempted, so that a worker that cannot start also waits for the
  // next try.
  view.imagery_requested_at = now;
  ImageryJob job{map_fetch_context(view.web, job_client(view)),
                 view.zoom,
                 view.imagery,
                 trimmed_key(view),
                 lat,
                 lon};
  keep_started(env.start_imagery(std::move(job)), view.imagery_job, view.imagery_error);
}

void scene_terrain_step(SceneView& view, const SceneJobEnv& env, double lat, double lon) {
  // The key is compared before the poll: a grid requested with the old key is dropped with its job
  // and cannot be installed as the new key's.
  if (view.maptiler_key != view.terrain_key) {
    view.terrain_key = view.maptiler_key;
    scene_terrain_restart(view);
  }
  poll_layer(view.terrain_job, view.terrain_error,
             [&](TerrainGrid g) {
               view.terrain = std::move(g);
               // The new grid lands in the same optional, so its address does not change. This
               // count is what tells the ribbon memo in draw_scene3d that the heights did.
               ++view.terrain_gen;
             });
  const std::string key = trimmed_key(view);
  if (view.terrain_job || !terrain_needs_grid(view.terrain, key, lat, lon)) return;
  const auto now = env.now();
  if (!request_allowed(view.terrain_anchor, view.terrain_requested_at, now, lat, lon, 88.0, 19))
    return;
  // Place and time are recorded together before the start, for request_allowed to judge the next
  // request by, whether or not this one succeeds.
  view.terrain_anchor = std::array<double, 2>{lat, lon};
  view.terrain_requested_at = now;
  auto client = job_client(view);
  // The map fetches and the elevation service share one client. The last field tells the job
  // whether a key remains after trimming; a key of blanks counts as none.
  TerrainJob job{map_fetch_context(view.web, client),
                 elevation_service(view.web, client),
                 key,
                 lat,
                 lon,
                 !key.empty()};
  keep_started(env.start_terrain(std::move(job)), view.terrain_job, view.terrain_error);
}

void scene_buildings_step(SceneView& view, const SceneJobEnv& env, double lat, double lon) {
  poll_layer(view.buildings_job, view.buildings_error,
             [&](BuildingSet s) { view.building_set = std::move(s); });
  // A set serves until the vehicle is more than 200 m from the position it was fetched for. The
  // old buildings stay drawn while the next set loads.
  const bool need = !view.building_set || local_distance_m(lat, lon, view.building_set->lat,
                                                           view.building_set->lon) > 200.0;
  if (view.buildings_job || !need) return;
  const auto now = env.now();
  if (!request_allowed(view.buildings_anchor, view.buildings_requested_at, now, lat, lon, 140.0,
                       19))
    return;
  // Recorded ahead of the start, as for the terrain, so a failed start is limited too.
  view.buildings_anchor = std::array<double, 2>{lat, lon};
  view.buildings_requested_at = now;
  BuildingsJob job{map_fetch_context(view.web, job_client(view)), lat, lon};
  keep_started(env.start_buildings(std::move(job)), view.buildings_job, view.buildings_error);
}

// ---- track ----------------------------------------------------------------------------------

// Recordings of at least this many samples have their track made on a worker.
constexpr std::size_t kSceneTrackWorkerSamples = 200'000;

// The smoothed track and its ribbon: a long recording's on a worker reading the columns in
// place under a lease of the data (the view shows the raw position and no ribbon until it
// lands, or the track it had).
void update_scene_track(SceneView& view, const Dataset& ds) {
  const std::size_t n = ds.time.size();
  const std::uint64_t source = track_source_key(ds);
  // Three things decide the track: the number of samples, the smoothing time and the data source.
  // A change in one of them makes the installed track out of date.
  const SceneView::TrackKey key{n, view.smoothing_ms, source};
  auto install = [&view, &key](SceneView::Track t) {
    // The key is stored with the track so that the comparison further down recognises it on later
    // frames and skips the work.
    view.track_samples = key.samples;
    view.track_smoothing = key.smoothing;
    view.track_source = key.source;
    view.track_lat = std::move(t.lat);
    view.track_lon = std::move(t.lon);
    view.track_ribbon = std::move(t.ribbon);
    view.track_pieces = std::move(t.pieces);
    // New vectors can be allocated at an address freed by the old ones, so pointers alone cannot
    // show a change. The ribbon memo compares this count as well.
    ++view.tracks_made;
  };
  // A result is installed from here, on the calling thread, so the worker never writes to the
  // view. An empty one, from a smoothing that was cut short, leaves the current track in place.
  if (view.track_job.poll(key, [&](std::optional<SceneView::Track> t) {
        if (t) install(std::move(*t));
      }))
    return;
  if (view.track_samples == n && view.track_smoothing == view.smoothing_ms &&
      !view.track_lat.empty() && !view.track_lon.empty() && view.track_source == source)
    return;
  const auto in = scene_track_columns(ds);
  // The worker is used when the columns can be read in place, the recording is long enough and the
  // job starts. If one of these fails, the track is made below within this frame.
  if (in && n >= kSceneTrackWorkerSamples &&
      view.track_job.start(key, [in = *in, smoothing = view.smoothing_ms,
                                 lease = ds.readers.lease()](JobContext& ctx) mutable {
        SceneView::Track t;
        // The callback lets the smoothing stop early when the data under the lease goes stale or
        // the job is cancelled; whole is then false and the partial track is discarded.
        const bool whole =
            smooth_track(in, smoothing, t.lat, t.lon, [&] { return lease.stale() || ctx.cancelled(); });
        lease.release();  // the columns are read
        if (!whole) return std::optional<SceneView::Track>{};
        // From here the job works on its own vectors, which is why the lease could be given up
        // before the thinning.
        t.ribbon = thin_track(t.lat, t.lon, kRibbonStepM);
        t.pieces = ribbon_pieces(t.ribbon, t.lat, t.lon);
        return std::optional<SceneView::Track>(std::move(t));
      }))
    return;
  SceneView::Track t;
  // The same three steps as in the worker. They must stay alike, or a track would change shape
  // with the length of its recording.
  smooth_track(ds, view.smoothing_ms, t.lat, t.lon);
  t.ribbon = thin_track(t.lat, t.lon, kRibbonStepM);
  t.pieces = ribbon_pieces(t.ribbon, t.lat, t.lon);
  install(std::move(t));
}

// ---- toolbar --------------------------------------------------------------------------------

void scene3d_toolbar_ui(SceneView& view, double& cursor, double t0, double t1) {
  bool first = true;
  ImGui::PushID("scene3d_toolbar");

  const std::string play = view.playing ? std::string("⏸ Pause") : tr("▶ Lecture", "▶ Play");
  next_item(first, text_width(play));
  // The part after ### alone forms the button's identity, so it remains the same button when its
  // label changes between play and pause.
  if (ImGui::Button((ui_text(play) + "###play").c_str())) {
    // Pressing play at the end restarts from the beginning; otherwise scene3d_ui would reach the
    // end and stop again in the same frame.
    if (!view.playing && cursor >= t1) cursor = t0;
    view.playing = !view.playing;
  }

  toolbar_number(first, "##speed", view.speed, 0.1, 20.0, "%.2f×", 70.0f, 0.05f);
  hover_text(tr("Vitesse de lecture temps réel", "Real-time playback speed"));

  vertical_separator(first);
  struct Kind {
    ImageryKind kind;
    const char* id;
    std::string label, hint;
  };
  const Kind kinds[] = {
      {ImageryKind::Satellite, "sat", "Satellite", tr("Imagerie Esri", "Esri imagery")},
      {ImageryKind::Map, "map", tr("Plan", "Map"),
       tr("Tuiles OpenStreetMap", "OpenStreetMap tiles")},
      {ImageryKind::Vector, "vec", tr("Vecteur", "Vector"),
       tr("Tuiles vectorielles MapTiler (clé requise) — routes/eau/bâtiments nets à tout zoom",
          "MapTiler vector tiles (key required) — crisp roads/water/buildings at any zoom")},
  };
  for (const Kind& k : kinds) {
    const ImVec2 size = ImGui::CalcTextSize(k.label.c_str());
    next_item(first, size.x);
    ImGui::PushID(k.id);
    // Clicking the kind already shown changes nothing, which spares its texture a needless reload.
    if (ImGui::Selectable(ui_text(k.label).c_str(), view.imagery == k.kind, 0, size) &&
        view.imagery != k.kind) {
      view.imagery = k.kind;
      scene_imagery_reset(view);
    }
    ImGui::PopID();
    hover_text(k.hint);
  }

  vertical_separator(first);
  toolbar_label(first, "zoom");
  next_item(first, 90.0f);
  ImGui::SetNextItemWidth(90.0f);
  const std::uint32_t zmin = 14, zmax = 19;
  if (ImGui::SliderScalar("##zoom", ImGuiDataType_U32, &view.zoom, &zmin, &zmax, "%u",
                          ImGuiSliderFlags_AlwaysClamp))
    scene_imagery_reset(view);

  vertical_separator(first);
  const std::string relief = tr("Relief", "Terrain");
  next_item(first, ImGui::CalcTextSize(relief.c_str()).x);
  if (ImGui::Selectable((relief + "###relief").c_str(), view.relief, 0,
                        ImGui::CalcTextSize(relief.c_str()))) {
    view.relief = !view.relief;
    // Switching on forgets earlier requests and errors, so loading is not held back by them.
    // Switching off keeps the grid but stops both its polling and its use in drawing.
    if (view.relief) scene_terrain_restart(view);
  }
  hover_text(
      tr("Sol en relief — MapTiler Terrain-RGB (~13 m) si une clé est renseignée (Outils ▸ Clé "
         "MapTiler…), "
         "sinon Open-Meteo (~90 m)",
         "Terrain relief — MapTiler Terrain-RGB (~13 m) when an API key is set (Tools ▸ MapTiler "
         "key…), "
         "else Open-Meteo (~90 m)"));
  const std::string bld = tr("Immeubles", "Buildings");
  next_item(first, ImGui::CalcTextSize(bld.c_str()).x);
  if (ImGui::Selectable((bld + "###buildings").c_str(), view.buildings, 0,
                        ImGui::CalcTextSize(bld.c_str()))) {
    view.buildings = !view.buildings;
    // The same rule as for the relief: switching on clears the request limit and the old error,
    // while a set already loaded is shown at once.
    if (view.buildings) scene_buildings_restart(view);
  }
  hover_text(tr("Bâtiments OpenStreetMap extrudés (hauteur des tags OSM)",
                "Extruded OpenStreetMap buildings (heights from OSM tags)"));

  vertical_separator(first);
  toolbar_label(first, tr("hauteur", "height"));
  toolbar_number(first, "##height", view.camera_height, 0.3, 80.0, "%.1f m", 70.0f, 0.1f);
  hover_text(tr("Hauteur de la caméra au-dessus du sol", "Camera height above the ground"));

  vertical_separator(first);
  toolbar_label(first, tr("lissage", "smoothing"));
  hover_text(tr(
      "Lissage de la trajectoire (moyenne mobile sur le GPS). 0 = GPS brut ; plus = plus lisse, "
      "mais "
      "offset un peu plus grand en virage.",
      "Trajectory smoothing (moving average over GPS). 0 = raw GPS; higher = smoother but slightly "
      "more offset in corners."));
  // A drag step of zero selects the slider form. The new value is picked up by update_scene_track
  // later in the same frame, as part of the track's key.
  toolbar_number(first, "##smoothing", view.smoothing_ms, 0.0, 2000.0, "%.0f ms", 120.0f, 0.0f);
  ImGui::PopID();
}

// ---- drawing --------------------------------------------------------------------------------

void draw_scene3d(ImDrawList* dl, const SceneView& view, const ScenePose& pose) {
  // Positions are metres east, north and up from the vehicle. With no grid, because relief is off
  // or not loaded, the height function is given null. The layers are painted in the order ground,
  // grid lines, ribbon, shadow, then solid faces.
  const TerrainGrid* grid = view.relief && view.terrain ? &*view.terrain : nullptr;
  const ViewCamera& cam = pose.camera;
  auto height_at = [&](double east, double north) {
    return scene_ground_height(grid, pose.lat, pose.lon, east, north, pose.h0);
  };
  // No value means the point has no place on the screen; each layer below decides what to leave
  // out for it.
  auto project = [&](double east, double north, double up) -> std::optional<ImVec2> {
    const auto s = project_to_screen(cam, {east, north, up});
    if (!s) return std::nullopt;
    return ImVec2(s->pos[0], s->pos[1]);
  };

  // Textured ground: 28 × 28 cells of 5 m around the vehicle.
  if (view.ground_texture) {
    const GroundTexture& g = *view.ground_texture;
    // 28 cells need 29 corners a side: index 0 lies at -70 m, 14 under the vehicle and 28 at +70
    // m.
    constexpr int kN = 29;
    std::array<std::optional<ImVec2>, kN * kN> screen;
    std::array<ImVec2, kN * kN> uv;
    // The vehicle's offset in metres from the position the image was made for. Adding it to each
    // corner lets one image serve while the vehicle moves across it.
    const double base_e =
        std::cos(g.lat * kPi / 180.0) * (pose.lon - g.lon) * kPi / 180.0 * kSceneEarthRadiusM;
    const double base_n = (pose.lat - g.lat) * kPi / 180.0 * kSceneEarthRadiusM;
    const double mpp = g.metres_per_pixel > 0 ? g.metres_per_pixel : 1.0;
    for (int i = 0; i < kN; ++i)
      for (int j = 0; j < kN; ++j) {
        const double north = 5.0 * i - 70.0, east = 5.0 * j - 70.0;
        screen[i * kN + j] = project(east, north, height_at(east, north));
        // Metres become pixels, then a fraction of 768. With centre_x 384, half a metre per pixel
        // and a corner 30 m east of the image's position, u is (384 + 60) / 768, about 0.58. North
        // is subtracted because image rows run downwards.
        uv[i * kN + j] = ImVec2(static_cast<float>((g.centre_x + (base_e + east) / mpp) / 768.0),
                                static_cast<float>((g.centre_y - (base_n + north) / mpp) / 768.0));
      }
    auto in_unit = [](const ImVec2& t) { return t.x >= 0 && t.x <= 1 && t.y >= 0 && t.y <= 1; };
    const ImTextureID tex = texture_id(g.handle);
    for (int i = 0; i + 1 < kN; ++i)
      for (int j = 0; j + 1 < kN; ++j) {
        // The corners go round the cell in order; taking them row by row would make the quad cross
        // itself.
        const int c[4] = {i * kN + j, i * kN + j + 1, (i + 1) * kN + j + 1, (i + 1) * kN + j};
        bool ok = true;
        // A cell with one corner off the image or without a screen position is skipped whole,
        // leaving the background visible there.
        for (int k : c) ok = ok && screen[k] && in_unit(uv[k]);
        if (!ok) continue;
        dl->AddImageQuad(tex, *screen[c[0]], *screen[c[1]], *screen[c[2]], *screen[c[3]], uv[c[0]],
                         uv[c[1]], uv[c[2]], uv[c[3]], IM_COL32_WHITE);
      }
  }

  // Grid lines every 10 m, points every 5 m.
  const ImU32 grid_colour = IM_COL32(120, 135, 155, 70);
  // Fifteen lines in each direction. With dir 0 the line keeps its east and runs north, with dir 1
  // the reverse, and each follows the ground through 29 points.
  for (double v = -70.0; v <= 70.000001; v += 10.0) {
    for (int dir = 0; dir < 2; ++dir) {
      std::optional<ImVec2> prev;
      for (double w = -70.0; w <= 70.000001; w += 5.0) {
        const double east = dir == 0 ? v : w, north = dir == 0 ? w : v;
        const auto p = project(east, north, height_at(east, north) + 0.02);
        if (p && prev) dl->AddLine(*prev, *p, grid_colour, 1.0f);
        // Storing a missing point as well breaks the line, so the next visible point is not joined
        // across the gap.
        prev = p;
      }
    }
  }

  // Track ribbon within ±105 m: the thinned samples of the pieces near the vehicle, one
  // polyline per visible run, a point closer than a pixel and a half to the last one drawn
  // left out (the run's end stays). The laps driven over the same path paint once their
  // pixels are covered (uncovered_runs): a day's laps cost what one does. The runs are kept
  // for the next frame, painted again as they are while the camera, the clip, the track and
  // the ground stay.
  const ImU32 ribbon_colour = IM_COL32(60, 156, 255, 255);
  const ImVec2 clip0 = dl->GetClipRectMin(), clip1 = dl->GetClipRectMax();
  // Compared exactly, without tolerance: the memo holds screen points, so the smallest change of
  // camera, position or clip makes them wrong.
  const std::array<double, 22> ribbon_key{
      pose.lat,      pose.lon,      pose.h0,       cam.eye[0],   cam.eye[1],   cam.eye[2],
      cam.right[0],  cam.right[1],  cam.right[2],  cam.up[0],    cam.up[1],    cam.up[2],
      cam.fwd[0],    cam.fwd[1],    cam.fwd[2],    cam.focal,    cam.centre[0], cam.centre[1],
      clip0.x,       clip0.y,       clip1.x,       clip1.y};
  const auto& memo = view.ribbon_paint;
  // The inputs that are not in the key are checked by address, size and counter. Another input
  // that affects the ribbon has to be added here, or a stale one would be painted.
  if (!memo || memo->key != ribbon_key || memo->ribbon != view.track_ribbon.data() ||
      memo->pieces != view.track_pieces.data() || memo->piece_count != view.track_pieces.size() ||
      memo->terrain != grid || memo->terrain_gen != view.terrain_gen ||
      memo->tracks != view.tracks_made) {
    // Metres per degree: ce for longitude, shrinking with the cosine of the latitude, and cn for
    // latitude. Both are taken at the vehicle, which is accurate enough over 105 m.
    const double ce = std::cos(pose.lat * kPi / 180.0) * kPi / 180.0 * kSceneEarthRadiusM;
    const double cn = kPi / 180.0 * kSceneEarthRadiusM;
    const std::size_t n = std::min(view.track_lat.size(), view.track_lon.size());
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    thread_local std::vector<RasterPoint> line;
    line.clear();
    std::vector<ImVec2> run;
    std::optional<ImVec2> held;
    // Ends the current run. The held point is restored so that the line reaches its true end, a
    // lone point is dropped, and a NaN point separates the run from the one before it in line.
    auto flush = [&] {
      if (held) run.push_back(*held);
      if (run.size() >= 2) {
        if (!line.empty()) line.push_back({kNaN, kNaN});
        for (const ImVec2& q : run) line.push_back({q.x, q.y});
      }
      run.clear();
      held.reset();
    };
    auto near = [&](const RibbonPiece& p) {  // some of its samples may lie within ±105 m
      // Written as a negation so that NaN bounds are rejected along with an empty range.
      if (!(p.lat_min <= p.lat_max)) return false;
      // The piece's latitude and longitude bounds become a box in metres, tested for overlap with
      // the square around the vehicle. Passing it is just a first sieve; each sample is tested
      // again below.
      const double n0 = (p.lat_min - pose.lat) * cn, n1 = (p.lat_max - pose.lat) * cn;
      const double e0 = (p.lon_min - pose.lon) * ce, e1 = (p.lon_max - pose.lon) * ce;
      return n1 >= -105.0 && n0 <= 105.0 && std::max(e0, e1) >= -105.0 && std::min(e0, e1) <= 105.0;
    };
    const std::size_t entries = view.track_ribbon.size();
    for (const RibbonPiece& piece : view.track_pieces) {
      // A piece far from the vehicle has all its samples outside: each would end the run.
      if (piece.end > entries || !near(piece)) {
        flush();
        continue;
      }
      for (std::size_t k = piece.begin; k < piece.end; ++k) {
        const std::uint32_t i = view.track_ribbon[k];
        // The break mark is tested before it can be used as an index, and so is an index beyond
        // the shorter of the two columns.
        if (i == kRibbonBreak || i >= n) {
          flush();
          continue;
        }
        const double la = view.track_lat[i], lo = view.track_lon[i];
        const double north = (la - pose.lat) * cn, east = (lo - pose.lon) * ce;
        // The negated form also sends NaN coordinates to the flush, where a plain greater-than
        // test would let them through.
        if (!(std::fabs(north) <= 105.0 && std::fabs(east) <= 105.0)) {
          flush();
          continue;
        }
        // Raised 12 cm, against 2 cm for the grid lines, so the ribbon sits slightly above them in
        // the projected view.
        const auto p = project(east, north, height_at(east, north) + 0.12);
        if (!p) {
          flush();
          continue;
        }
        if (!run.empty()) {
          const float dx = p->x - run.back().x, dy = p->y - run.back().y;
          // Squared distances avoid a root. For points at x = 0, 1 and 2, the second is held (1 <
          // 2.25); the third is kept (4 is not below 2.25) and the held one is forgotten. Distance
          // counts from the last kept point, so slow movement still adds up.
          if (dx * dx + dy * dy < 1.5f * 1.5f) {
            held = *p;
            continue;
          }
        }
        run.push_back(*p);
        held.reset();
      }
    }
    flush();
    thread_local PolylineRuns runs;
    // The width of 3 must match the one given to paint_runs below, since coverage is worked out
    // for lines that wide.
    uncovered_runs(line, RasterClip{clip0.x, clip0.y, clip1.x, clip1.y}, 3.0f, runs);
    SceneView::RibbonPaint made;
    made.key = ribbon_key;
    made.ribbon = view.track_ribbon.data();
    made.pieces = view.track_pieces.data();
    made.piece_count = view.track_pieces.size();
    made.terrain = grid;
    made.terrain_gen = view.terrain_gen;
    made.tracks = view.tracks_made;
    // Copied, not moved: runs is reused by the next rebuild and keeps its capacity.
    made.points = runs.points;
    made.counts = runs.counts;
    // The view is const here, so the memo and its counter are cached drawing state that can change
    // without altering the scene.
    view.ribbon_paint = std::move(made);
    ++view.ribbons_made;
  }
  // Painted from the memo in both cases, so a reused frame and a rebuilt one take the same path.
  paint_runs(dl, view.ribbon_paint->points, view.ribbon_paint->counts, ribbon_colour, 3.0f);

  // Shadow: an ellipse 4.5 m by 2.1 m under the car.
  {
    // Half axes of 2.25 m along the heading and 1.05 m across it. Point k = 0 is 2.25 m ahead of
    // the centre, and k = 5 is 1.05 m to the side.
    const auto f = horizontal_heading(pose.attitude);
    const auto s = horizontal_right(pose.attitude);
    std::array<ImVec2, 20> pts;
    bool all = true;
    for (int k = 0; k < 20 && all; ++k) {
      const double a = 2.0 * kPi * k / 20.0;
      const double e = f[0] * 2.25 * std::cos(a) + s[0] * 1.05 * std::sin(a);
      const double nn = f[1] * 2.25 * std::cos(a) + s[1] * 1.05 * std::sin(a);
      // Uses a fixed 2 cm height instead of height_at, so the shadow stays flat under the car even
      // on sloping relief.
      const auto p = project(e, nn, 0.02);
      if (!p)
        all = false;
      else
        pts[k] = *p;
    }
    // A convex fill needs the whole outline, so one point without a screen position drops the
    // shadow for this frame.
    if (all) dl->AddConvexPolyFilled(pts.data(), 20, IM_COL32(0, 0, 0, 85));
  }

  // Buildings and the car, far to near.
  std::vector<SceneFace> faces;
  if (view.buildings && view.building_set)
    append_building_faces(*view.building_set, grid, pose.lat, pose.lon, pose.h0, faces);
  std::vector<SceneFace> car = build_vehicle_model(pose.attitude);
  // Car and buildings go into one list, because the far-to-near order is made within a single
  // call. Painted separately, the car would cover a building standing in front of it.
  faces.insert(faces.end(), std::make_move_iterator(car.begin()),
               std::make_move_iterator(car.end()));
  shade_scene_mesh(dl, cam, faces);
}

// ---- the body -------------------------------------------------------------------------------

namespace {

const ImU32 kSceneBackground = IM_COL32(14, 18, 24, 255);

// Whether the view changed since the last frame (the car's place and attitude, the camera, the
// area).
bool scene_view_moved(SceneView& view, const ScenePose& pose, ImVec2 origin, ImVec2 size) {
  const ViewCamera& c = pose.camera;
  const std::array<double, 17> key{pose.lat, pose.lon, pose.h0, c.eye[0], c.eye[1], c.eye[2],
                                   c.fwd[0], c.fwd[1], c.fwd[2], c.up[0], c.up[1], c.up[2],
                                   c.focal, origin.x, origin.y, size.x, size.y};
  // The first frame has nothing to compare with and counts as not moved. The key is stored either
  // way, so each frame is compared with the one just before it.
  const bool moved = view.last_view && *view.last_view != key;
  view.last_view = key;
  return moved;
}

// The background of a view that moved, painted as a clear of the area: the same pixels as the
// plain fill, without shading each one (on a software renderer a blended fill of the whole view
// costs about a millisecond and a half). Painted this way only while the view moves: a paint
// callback repaints its whole area in every frame (platform/frame_damage.h).
struct SceneBackgroundClear final : PaintCallback {
  void paint(PaintContext&, gpu::RenderPass& pass) override {
    // Taken from the same constant as the plain fill, so the background keeps its colour when the
    // view starts or stops moving.
    const ImVec4 c = ImGui::ColorConvertU32ToFloat4(kSceneBackground);
    pass.clear({c.x, c.y, c.z, 1.0f});
  }
};

}  // namespace

Scene3dFrame scene3d_ui(SceneView& view, const Dataset& ds, double& cursor,
                        const SceneJobEnv& env) {
  // The order matters: the toolbar and playback may change the cursor and the settings, and
  // everything after them in this frame uses the result.
  Scene3dFrame out;
  // 1. Timeline.
  double t0 = 0.0, t1 = 1.0;
  // An empty recording, or one whose times do not advance, keeps the range 0 to 1, so the clamp
  // below has valid limits.
  if (!ds.time.empty() && ds.time.back() > ds.time.front()) {
    t0 = ds.time.front();
    t1 = ds.time.back();
  }
  // 2. Toolbar.
  scene3d_toolbar_ui(view, cursor, t0, t1);
  ImGui::Separator();
  // 3. Playback.
  if (view.playing) {
    // Advances by frame time, not by frame count: at speed 2 a frame of 0.016 s moves the cursor
    // 0.032 s.
    cursor += view.speed * static_cast<double>(ImGui::GetIO().DeltaTime);
    if (cursor >= t1) {
      cursor = t1;
      view.playing = false;
    } else if (view.loop) {
      // Frames may otherwise come only with input, so playback asks for the next one itself.
      // Reaching the end asks for none.
      view.loop->request_repaint();
    }
  }
  // 4-5. Attitude at the clamped cursor.
  const double tc = std::clamp(cursor, t0, t1);
  // The fused heading is preferred, then the GPS course, then 0. Missing pitch or roll also counts
  // as 0, so the car is drawn level.
  std::optional<double> yaw = channel_value_at(ds, "fused_yaw", tc);
  if (!yaw) yaw = channel_value_at(ds, "gps_course", tc);
  const double yaw_deg = yaw.value_or(0.0);
  const double pitch_deg = channel_value_at(ds, "fused_pitch", tc).value_or(0.0);
  const double roll_deg = channel_value_at(ds, "fused_roll", tc).value_or(0.0);
  // 6. Smoothed track.
  update_scene_track(view, ds);
  // 7. Position.
  std::optional<double> lat, lon;
  if (!ds.time.empty()) {
    const std::size_t k = nearest_sample(ds.time, tc);
    // The track may be empty or belong to shorter data while a worker is still making the new one.
    // Then, or where a sample is not finite, the raw channels below supply the position.
    if (k < view.track_lat.size() && k < view.track_lon.size() &&
        std::isfinite(view.track_lat[k]) && std::isfinite(view.track_lon[k])) {
      lat = view.track_lat[k];
      lon = view.track_lon[k];
    }
  }
  if (!lat || !lon) {
    lat = channel_value_at(ds, "gps_lat", tc);
    lon = channel_value_at(ds, "gps_lng", tc);
    // A receiver without a fix writes (0, 0): that is no position.
    if (lat && lon && *lat == 0.0 && *lon == 0.0) lat = lon = std::nullopt;
    if (!lat) lat = channel_value_at(ds, "fused_lat", tc);
    if (!lon) lon = channel_value_at(ds, "fused_lon", tc);
  }
  // 8. Drawing area.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::GetContentRegionAvail();
  // Returning before the clip rectangle is pushed leaves nothing to pop. The jobs are not stepped
  // in such a frame either.
  if (size.x < 10.0f || size.y < 10.0f) return out;
  const ImVec2 end(origin.x + size.x, origin.y + size.y);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Every way out from here has to pop this rectangle: the return without a position and the
  // normal end both do.
  dl->PushClipRect(origin, end, true);
  // 9. Background.
  dl->AddRectFilled(origin, end, kSceneBackground);
  note_opaque_fill(dl, origin, end);  // the window's background under it is hidden
  // 10. Without a position.
  if (!lat || !lon) {
    out.message =
        tr("Pas de position GPS / fusion à cet instant.", "No GPS / fusion position at this time.");
    anchored_text(dl, 14.0f, false, ImVec2(origin.x + size.x / 2, origin.y + size.y / 2), 0.5f,
                  0.5f, IM_COL32(160, 160, 160, 255), *out.message);
    dl->PopClipRect();
    // Takes up the drawing area in the layout, as the normal path does at its end.
    ImGui::Dummy(size);
    return out;
  }
  // 11. Jobs.
  scene_imagery_step(view, env, *lat, *lon);
  // A layer that is switched off is neither polled nor requested.
  if (view.relief) scene_terrain_step(view, env, *lat, *lon);
  if (view.buildings) scene_buildings_step(view, env, *lat, *lon);
  // A pending layer is polled again soon, so that it shows when it lands without input.
  if (view.loop && (view.imagery_job || view.terrain_job || view.buildings_job))
    view.loop->request_repaint_after(150);
  // 12-13. Camera and ground height.
  ScenePose pose;
  pose.lat = *lat;
  pose.lon = *lon;
  pose.attitude =
      vehicle_attitude(yaw_deg * kDegToRad, pitch_deg * kDegToRad, roll_deg * kDegToRad);
  pose.camera = chase_camera(pose.attitude, view.camera_height, view.fov_deg,
                             {origin.x, origin.y, size.x, size.y});
  // The elevation under the vehicle serves as the scene's reference height, with 0 where the grid
  // gives no value.
  if (view.relief && view.terrain)
    pose.h0 = sample_terrain_height(*view.terrain, *lat, *lon).value_or(0.0);
  // 14. The scene, over its background painted as a clear when the view moved.
  out.moved = scene_view_moved(view, pose, origin, size);
  // Without a GPU render state the plain fill made earlier is the background, and nothing more is
  // needed.
  if (out.moved && view.loop && view.loop->gpu_render_state()) {
    add_paint_callback(dl, {origin.x, origin.y, end.x, end.y},
                       std::make_shared<SceneBackgroundClear>());
    note_opaque_callback(dl, origin, end);  // over the plain fill drawn before it
    ++view.cleared_frames;
  }
  draw_scene3d(dl, view, pose);
  out.scene = true;
  // 15. Status line.
  out.status = attitude_status_text(yaw_deg, pitch_deg, roll_deg);
  if (view.relief && view.terrain)
    out.status += view.terrain->terrain_rgb() ? "   MapTiler Terrain-RGB" : "   Open-Meteo ~90 m";
  if (view.relief && view.terrain_job) out.status += tr("   ⏳ relief…", "   ⏳ terrain…");
  if (view.buildings && view.buildings_job) out.status += tr("   ⏳ immeubles…", "   ⏳ buildings…");
  anchored_text(dl, 12.0f, true, ImVec2(origin.x + 8, origin.y + 6), 0, 0,
                IM_COL32(200, 210, 224, 255), out.status);
  // 16. Failure lines.
  auto failure = [&](const std::string& label, const std::optional<std::string>& msg) {
    // A layer without an error adds no line. Terrain and building errors are listed while their
    // layer is on; the ground texture has no switch, so its error is listed whenever there is one.
    if (msg) out.failures.push_back("⚠ " + label + " : " + cut_scene_message(*msg));
  };
  if (view.relief) failure(tr("relief", "terrain"), view.terrain_error);
  if (view.buildings) failure(tr("immeubles", "buildings"), view.buildings_error);
  failure(tr("texture sol", "ground texture"), view.imagery_error);
  // Lines stack under the status text, 16 pixels apart: the first at 22 below the top edge, the
  // second at 38.
  for (std::size_t i = 0; i < out.failures.size(); ++i)
    anchored_text(dl, 12.0f, true,
                  ImVec2(origin.x + 8, origin.y + 22 + 16.0f * static_cast<float>(i)), 0, 0,
                  IM_COL32(245, 166, 35, 255), out.failures[i]);
  // 17. Attribution of the vector tiles.
  if (view.imagery == ImageryKind::Vector)
    anchored_text(dl, 10.0f, false, ImVec2(end.x - 6, end.y - 4), 1, 1,
                  IM_COL32(190, 198, 210, 150), "© MapTiler © OpenStreetMap contributors");
  dl->PopClipRect();
  // 18. The area, hover only.
  ImGui::Dummy(size);
  return out;
}

void show_scene3d_window(SceneView& view, const Dataset& source, double& cursor,
                         const std::array<float, 4>& area) {
  // While the window is closed nothing below runs, so playback stands still and no job is polled
  // or started.
  if (!view.open) return;
  // The fixed part after ### keeps the window's identity, and with it its saved place and size,
  // when the language changes the title.
  const std::string title = ui_text(tr("🚗  Vue 3D", "🚗  3D view")) + "###scene3d";
  ImGui::SetNextWindowSize(ImVec2(640, 480), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0),
                                      ImVec2(std::max(area[2], 1.0f), std::max(area[3], 1.0f)));
  if (ImGui::Begin(title.c_str(), &view.open)) {
    // Kept inside the area given.
    ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 sz = ImGui::GetWindowSize();
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // requires. A window 900 wide in an area starting at 100 and 800 wide would get an upper limit
    // of 0; it becomes 100 and the window sits at the left edge.
    const ImVec2 clamped(std::clamp(pos.x, area[0], std::max(area[0], area[0] + area[2] - sz.x)),
                         std::clamp(pos.y, area[1], std::max(area[1], area[1] + area[3] - sz.y)));
    if (clamped.x != pos.x || clamped.y != pos.y) ImGui::SetWindowPos(clamped);
    scene3d_ui(view, source, cursor, default_scene_job_env());
  }
  // End must match Begin even when Begin returns false for a collapsed window, so it stands
  // outside the condition.
  ImGui::End();
}

}  // namespace tv

// The 3D render window: an imported photogrammetry model (Gaussian splats or a textured mesh)
// placed on the earth, with the recording's track and the vehicle replayed inside it.
//
// Everything here runs on the user-interface thread inside a toolkit frame; the state is the
// application's RenderView (geo/render_view.h).
#pragma once

#include <array>
#include <filesystem>

#include "geo/render_view.h"

struct ImDrawList;

namespace tv {

struct Dataset;
class WindowLoop;

// The GPU render state and the repaint and screenshot requests of the window loop (none of
// them without a loop).
RenderShell render_shell_of(WindowLoop* loop);

// Per frame, while a recording is loaded: collects the load jobs, shows the window (placed
// within `area`: x, y, width, height) and writes an edited placement.
void show_render_window(RenderView& view, const Dataset& source, double& cursor,
                        const std::array<float, 4>& area);

// The window's content: the rows, the orbit view, the replay and the recording capture.
void render_view_ui(RenderView& rv, const Dataset& data, double& cursor);

// The rows.
void render_view_import_ui(RenderView& rv, double& cursor, double start, double end);
void time_row_ui(double& cursor, double start, double end);
void georef_panel_ui(RenderView& rv, bool& taken_from_metadata);
void axes_choice_ui(int shown, GeoRef& g);
void measure_tool_ui(RenderView& rv);

// The overlay: time, frame rate, speedometer and g-g diagram; rect is left, top, right, bottom.
void draw_hud(const RenderView& rv, ImDrawList* painter, const std::array<float, 4>& rect,
              const Dataset& data, double cursor);

// The load jobs' bodies: the model, the reader's message, or the generic load failure.
MeshLoadResult load_mesh_thread(const std::filesystem::path& path);
SplatLoadResult load_splats_thread(const std::filesystem::path& path);
// Starts a mesh job for an .obj (any letter case), a splat job otherwise.
void start_model_load(RenderView& rv, const std::filesystem::path& path);
// Polls the mesh job, then the splat job, applying what arrived; true while one is pending.
bool poll_load_jobs(RenderView& rv);

}  // namespace tv

// What the frame serves after the windows were drawn: the windows' one-frame requests,
// calibration edits, the fusion run and the elevation poll; and the window loop of the running
// frame.
#pragma once

#include "app/app.h"

namespace tv {

class WindowLoop;

// A time of the lap-selection view on the recording's own axis.
double map_selection_time(const App& app, double t);

void serve_window_requests(App& app);  // cut times, zoom of all time windows, offset, gate
void apply_calibration_edits(App& app);
// When the fusion window asked for a run: in the frame, or on a worker (replacing a pending
// run) for a recording longer than `fusion_worker_samples`.
void run_fusion_step(App& app);
// Installs a worker's fusion run when it arrives, unless the recording's time axis changed.
void poll_fusion_job(App& app, WindowLoop* loop);
void poll_elevation(App& app, WindowLoop* loop);

// The window loop of the frame being drawn (null in headless use and between frames).
WindowLoop* frame_loop();
void set_frame_loop(WindowLoop* loop);
// File ▸ Quit: asks the window loop to close the main window (counted in headless use).
void request_quit();
int quit_requests();

}  // namespace tv

// The per-frame update's own helpers: the window loop of the running frame, the main window's
// panel arrangement, and the steps of the update that tests drive one by one.
#pragma once

#include <functional>
#include <string>

struct ImGuiContext;

namespace tv {

struct App;
class WindowLoop;

// The window loop of the frame being drawn (null in headless use and between frames).
WindowLoop* frame_loop();
// File ▸ Quit: asks the window loop to close the main window (counted in headless use).
void request_quit();
int quit_requests();

// The interface zoom in force (1 until touch mode sets one).
float interface_zoom();

// Split mode's keys for this frame (presses of Escape, L and Enter).
void handle_split_keys(App& app, bool escape, bool l, bool enter);
// The split confirmation's Apply: marks mapped to recording time, merged into the manual cuts,
// laps recomputed, split mode left.
void apply_split(App& app);

// The merge dialog with the serving of its requests (remove → add → merge → close).
void merge_window_step(App& app);

// Records the name of every step of update_frame as it runs (tests of the frame order); null
// stops the recording.
void set_frame_step_observer(std::function<void(const char* step)> observer);

}  // namespace tv

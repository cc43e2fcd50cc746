// The per-frame update's own helpers: the window loop of the running frame, the main window's
// panel arrangement, and the steps of the update that tests drive one by one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "platform/window_loop.h"

struct ImGuiContext;

namespace tv {

// The App as the window loop's client: one update_frame per frame.
class AppClient final : public FrameClient {
 public:
  explicit AppClient(std::unique_ptr<App> app) : app_(std::move(app)) {}
  void update_frame(WindowLoop& loop) override;
  App& app() { return *app_; }

 private:
  std::unique_ptr<App> app_;
};

// The per-frame update (one call per frame on the user-interface thread). `loop` is null in
// headless use.
void update_frame(App& app, WindowLoop* loop);

// The interface zoom in force (1 until touch mode sets one).
float interface_zoom();

// The merge dialog with the serving of its requests (remove → add → merge → close).
void merge_window_step(App& app);

// Records the name of every step of update_frame as it runs (tests of the frame order); null
// stops the recording.
void set_frame_step_observer(std::function<void(const char* step)> observer);

}  // namespace tv

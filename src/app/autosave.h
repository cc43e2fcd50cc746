// The layout autosave.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/app.h"

namespace tv {

// Writes the compact layout text when it differs from the last text tried. Returns true when
// a write was attempted.
bool autosave_layout(App& app);

// The same for the frame: the text is made on the frame and written on the app's layout
// writer, so that the file's flush to the disk never holds a frame (a frame that opens or moves
// a window changes the layout). Returns true when a write was posted.
bool autosave_layout_in_background(App& app);

// Writes the layout texts posted to it on a kept worker, the last one first: a text posted
// while another is being written replaces any still waiting. Its end waits for the text
// waiting.
class LayoutWriter {
 public:
  LayoutWriter() = default;
  LayoutWriter(const LayoutWriter&) = delete;
  LayoutWriter& operator=(const LayoutWriter&) = delete;
  ~LayoutWriter();
  void post(std::filesystem::path path, std::string text);

  // Shared with the worker writing, which may still hold it as the writer goes.
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::pair<std::filesystem::path, std::string>> waiting;
    bool draining = false;  // a worker (or the poster) is writing
  };

 private:
  std::shared_ptr<State> s_ = std::make_shared<State>();
};

}  // namespace tv

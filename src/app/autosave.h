// The layout autosave.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// A thread that writes the layout texts posted to it, the last one first: a text posted while
// another is being written replaces any still waiting. Its end waits for the text waiting.
class LayoutWriter {
 public:
  LayoutWriter() = default;
  LayoutWriter(const LayoutWriter&) = delete;
  LayoutWriter& operator=(const LayoutWriter&) = delete;
  ~LayoutWriter();
  void post(std::filesystem::path path, std::string text);

 private:
  void run();
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<std::pair<std::filesystem::path, std::string>> waiting_;
  bool stop_ = false;
  std::optional<std::thread> thread_;
};

}  // namespace tv

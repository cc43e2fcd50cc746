// The video recorder: pictures of the 3D render view, sent over a channel to an encoding thread
// that turns them into an H.264 MP4 file (OpenH264 for the pictures, libavformat for the file).
//
// Use from the user-interface thread:
//   auto h = start_recorder(path, 30);          // a handle, or a message
//   if (recorder_frame_due(*h, now)) ask the window shell for a screenshot;
//   crop_rgba_to_frame(...) then send_recorder_frame(*h, frame) for each screenshot;
//   auto n = stop_recorder(*h);                 // samples written, or a message
//   text = recording_summary(*n, h->frames_dropped);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"

namespace tv {

// One picture: 3 bytes per pixel (R, G, B), rows from the top; both sides even.
struct RecorderFrame {
  std::vector<std::uint8_t> rgb;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

namespace detail {
struct RecorderQueue;
}

enum class RecorderSend { Sent, Full, Closed };

// The sending end of the frame channel. The channel holds at most about two seconds of
// pictures: a frame sent while it is full is refused (Full) and not queued.
class RecorderSender {
 public:
  explicit RecorderSender(std::shared_ptr<detail::RecorderQueue> q);
  RecorderSender(RecorderSender&&) noexcept = default;
  RecorderSender& operator=(RecorderSender&& o) noexcept;
  RecorderSender(const RecorderSender&) = delete;
  RecorderSender& operator=(const RecorderSender&) = delete;
  ~RecorderSender();  // closes the channel: the receiver ends once it has taken the queue

  RecorderSend send(RecorderFrame frame);

 private:
  std::shared_ptr<detail::RecorderQueue> q_;
};

// The receiving end, owned by the encoding thread.
class RecorderReceiver {
 public:
  explicit RecorderReceiver(std::shared_ptr<detail::RecorderQueue> q);
  RecorderReceiver(RecorderReceiver&&) noexcept = default;
  RecorderReceiver(const RecorderReceiver&) = delete;
  RecorderReceiver& operator=(const RecorderReceiver&) = delete;
  ~RecorderReceiver();  // later sends give Closed; what is queued is freed

  // The next frame, waiting for it; false once the sender is gone and the queue is empty.
  bool recv(RecorderFrame& out);

 private:
  std::shared_ptr<detail::RecorderQueue> q_;
};

// Queue bounds: `seconds_of_frames` × fps pictures, and never more than `max_bytes` of them.
struct RecorderQueueLimits {
  double seconds_of_frames = 2.0;
  std::size_t max_bytes = std::size_t{256} << 20;
};

std::pair<RecorderSender, RecorderReceiver> make_recorder_channel(std::uint32_t fps,
                                                                  RecorderQueueLimits limits = {});

// The thread's result: an outcome slot written by the thread just before it ends.
struct RecorderOutcome;

// A running recording. Destroying a handle that was not stopped stops it (the file is finished).
struct RecorderHandle {
  using Clock = std::chrono::steady_clock;

  std::optional<RecorderSender> sender;  // none once stopped
  Clock::time_point started_at{};
  std::optional<Clock::time_point> last_frame_at;  // set by send_recorder_frame
  std::optional<std::thread> thread;               // none once joined
  std::uint64_t frames_sent = 0;
  std::uint64_t frames_dropped = 0;  // refused because the queue was full
  std::uint32_t fps = 30;            // also the time scale of the video track
  bool thread_gone = false;          // a send found the thread ended (its message comes at the stop)
  std::shared_ptr<RecorderOutcome> outcome;

  RecorderHandle() = default;
  RecorderHandle(RecorderHandle&& o) noexcept;
  RecorderHandle& operator=(RecorderHandle&& o) noexcept;
  RecorderHandle(const RecorderHandle&) = delete;
  RecorderHandle& operator=(const RecorderHandle&) = delete;
  ~RecorderHandle();
};

// Starts the encoding thread for `path` at `fps` pictures per second (1 to 240). Nothing is
// written before the first usable picture. A message when the thread cannot be started.
Result<RecorderHandle> start_recorder(const std::filesystem::path& path, std::uint32_t fps);

// Closes the channel and waits for the thread, which encodes what is queued and finishes the
// file: the number of samples written, or the thread's message; "already stopped" when the
// handle was stopped before.
Result<std::uint64_t> stop_recorder(RecorderHandle& handle);

// The thread's body: encodes every frame received until the channel closes, writing the file
// to a temporary name beside `path` that replaces `path` once finished. The samples written.
Result<std::uint64_t> encode_recording_to_mp4(const std::filesystem::path& path, std::uint32_t fps,
                                              RecorderReceiver& rx);

// Sends one picture: true when queued, and then counts it and stamps `last_frame_at`. A frame
// refused by a full queue is counted in `frames_dropped`; one sent after the thread ended (or
// after the stop) is dropped silently.
bool send_recorder_frame(RecorderHandle& handle, RecorderFrame frame,
                         RecorderHandle::Clock::time_point now = RecorderHandle::Clock::now());

// True when the next screenshot should be taken: no frame sent yet, or at least 1/fps since
// the last one; false once the thread has ended, since nothing would take the picture.
bool recorder_frame_due(const RecorderHandle& handle, RecorderHandle::Clock::time_point now);

// The picture inside [x0, x1) × [y0, y1) of an RGBA image (rows from the top, `width` pixels
// per row), with its sides rounded down to even numbers and the alpha dropped. None when the
// rectangle, clamped to the image, is narrower or lower than 16 pixels.
std::optional<RecorderFrame> crop_rgba_to_frame(std::span<const std::uint8_t> rgba, int width, int height,
                                                int x0, int y0, int x1, int y1);

// The status text after a successful stop: "🎬 90 frames recorded", with the frames refused
// by a full queue when there were any.
std::string recording_summary(std::uint64_t samples, std::uint64_t frames_dropped);

// The NAL units of an Annex-B byte stream (start codes 00 00 00 01 or 00 00 01), without their
// start codes; bytes before the first start code are ignored, empty units skipped.
std::vector<std::span<const std::uint8_t>> split_nal_units(std::span<const std::uint8_t> stream);

}  // namespace tv

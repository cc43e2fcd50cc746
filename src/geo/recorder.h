// The video recorder: pictures of the 3D render view, sent over a channel to an encoding thread
// that turns them into an H.264 MP4 file (OpenH264 for the pictures, libavformat for the file).
//
// Use from the user-interface thread:
//   auto h = start_recorder(path, 30);          // a handle, or a message
//   if (recorder_frame_due(*h, now)) { ask the window shell for a screenshot;
//                                      recorder_frame_requested(*h, now); }
//   crop_rgba_to_frame(...) then send_recorder_picture(*h, frame, now) for each screenshot;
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
  // Consecutive samples the picture fills: more than one when drawing fell behind the frame
  // rate and the screen kept showing it (the encoder encodes it that many times).
  std::uint32_t samples = 1;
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
  std::uint64_t frames_sent = 0;     // samples sent (a repeated picture counts each of them)
  std::uint64_t frames_dropped = 0;  // refused because the queue was full
  std::uint32_t fps = 30;            // also the time scale of the video track
  bool thread_gone = false;          // a send found the thread ended (its message comes at the stop)
  std::shared_ptr<RecorderOutcome> outcome;
  // Pacing of the paced road (recorder_frame_due … send_recorder_picture): sample k belongs to
  // the instant started_at + k / fps.
  std::uint64_t next_slot = 0;                    // the first slot no picture was asked for
  std::optional<Clock::time_point> requested_at;  // when the picture on its way was asked for
  std::optional<RecorderFrame> held;              // the last picture, until we know its length
  std::uint64_t held_slot = 0;                    // the slot it starts at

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
// handle was stopped before. A held picture is sent first, filling the slots up to `now`, so
// that the video lasts as long as the time it covers.
Result<std::uint64_t> stop_recorder(
    RecorderHandle& handle, RecorderHandle::Clock::time_point now = RecorderHandle::Clock::now());

// The thread's body: encodes every frame received until the channel closes, writing the file
// to a temporary name beside `path` that replaces `path` once finished. The samples written.
Result<std::uint64_t> encode_recording_to_mp4(const std::filesystem::path& path, std::uint32_t fps,
                                              RecorderReceiver& rx);

// Sends one picture as it is (its `samples` samples): true when queued, and then counts them
// and stamps `last_frame_at`. A frame refused by a full queue is counted in `frames_dropped`;
// one sent after the thread ended (or after the stop) is dropped silently.
bool send_recorder_frame(RecorderHandle& handle, RecorderFrame frame,
                         RecorderHandle::Clock::time_point now = RecorderHandle::Clock::now());

// The sample slot an instant falls in: floor((at − started_at) × fps), 0 before the start.
std::uint64_t recorder_slot(const RecorderHandle& handle, RecorderHandle::Clock::time_point at);

// True when the next screenshot should be asked for: the slot after the last picture asked
// for has begun (slot k begins at started_at + k / fps, whatever the pace of earlier pictures);
// false once the thread has ended, since nothing would take the picture.
bool recorder_frame_due(const RecorderHandle& handle, RecorderHandle::Clock::time_point now);
// Notes that a screenshot was asked for at `now`: the picture that comes back shows this slot.
void recorder_frame_requested(RecorderHandle& handle, RecorderHandle::Clock::time_point now);
// The paced road: a picture asked for with recorder_frame_requested. It takes the slot of the
// instant it was asked for (the first picture slot 0) and is held until the next picture or
// the stop; the held one is then sent filling every slot up to there, so that the screen's
// picture is repeated while drawing runs slower than the frame rate. False when sending the
// previous picture failed.
bool send_recorder_picture(RecorderHandle& handle, RecorderFrame frame,
                           RecorderHandle::Clock::time_point now);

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

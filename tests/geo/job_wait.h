// Waits (bounded) for the one result of a map-data job.
#pragma once

#include <chrono>
#include <optional>
#include <thread>

#include "base/channel.h"

namespace tv::test {

// The result, or none when the worker ended without sending or nothing came within 20 s.
template <class T>
std::optional<T> wait_for(OneShotReceiver<T>& rx) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    std::optional<T> out;
    switch (rx.poll(out)) {
      case PollState::Ready: return out;
      case PollState::SenderGone: return std::nullopt;
      case PollState::Pending: break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

}  // namespace tv::test

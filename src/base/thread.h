// Starting threads without letting the system's refusal end the program: std::thread throws
// when no thread can be had (resources, limits), and an escaping exception would abort.
#pragma once

#include <functional>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include "base/result.h"

namespace tv {

// A started thread, or nothing when the system would not start one.
std::optional<std::thread> try_start_thread(std::function<void()> body);

// Starts `body` on a detached thread; the refusal becomes a message in the current language.
Result<void> start_detached(std::function<void()> body);

// Starts `work` on a thread now, for a result wanted later; when the system refuses a thread the
// work runs in the future's first get() instead. The future waits for the thread when it goes.
template <class F>
auto start_ahead(F work) {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::move(work));
  }
}

// Tests: the next `count` starts fail as if the system had refused them.
void fail_next_thread_starts(int count);

}  // namespace tv

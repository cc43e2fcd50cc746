// Waits (bounded) for the one result of a map-data job.
#pragma once

#include <chrono>
#include <optional>
#include <thread>

#include "base/job.h"
#include "base/result.h"

namespace tv::test {

// The result, or none when the job failed or nothing came within 20 s.
template <class T>
std::optional<T> wait_for(Job<T>& job) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    switch (job.poll()) {
      case JobState::Ready: return job.take();
      case JobState::Failed: return std::nullopt;
      case JobState::Pending: break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

// The result of a started job: its value or message, or a message when the job could not start,
// ended without a result or did not finish in time.
template <class T>
Result<T> finish_job(Result<Job<Result<T>>> started) {
  if (!started) return fail("not started: " + started.error());
  auto r = wait_for(*started);
  if (!r) return fail("no result");
  return std::move(*r);
}

}  // namespace tv::test

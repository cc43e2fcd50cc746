// Starting threads without letting the system's refusal end the program: std::thread throws
// when no thread can be had (resources, limits), and an escaping exception would abort.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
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

// A unit of work for a kept worker thread: any callable, moved in (move-only ones too).
class WorkerTask {
 public:
  WorkerTask() = default;
  template <class F>
  explicit WorkerTask(F f) : p_(std::make_unique<Of<F>>(std::move(f))) {}
  void operator()() { p_->run(); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Of final : Base {
    explicit Of(F f) : f(std::move(f)) {}
    void run() override { f(); }
    F f;
  };
  std::unique_ptr<Base> p_;
};

// Runs `task` on one of the program's kept worker threads: an idle one when there is one, else
// one that the pool's own starter thread makes, so that the caller never waits for the system
// to make a thread (that waits, among others, for a library being loaded on another thread,
// the map's web client for one, and takes the address space's lock). A worker idle for
// `kWorkerIdleSeconds` ends while more than a few (the machine's cores) are idle. False only when
// the pool itself could not be started. A task for which the system will not make a thread is
// dropped unrun (its destructor runs: a job's result then never comes and the job says so).
bool run_on_worker(WorkerTask task);
inline constexpr double kWorkerIdleSeconds = 20.0;

// Makes the pool's starter thread, once (the first run_on_worker does it too): the program
// calls it as it starts, before any library is loaded on another thread.
bool start_worker_pool();

// Hands `task` to a worker already idle, and true; false, the task left to the caller, when
// none is (work the caller would rather do itself than wait for a thread to be made).
bool run_on_idle_worker(WorkerTask& task);

// Runs `piece(i)` for every i below `n` and returns once all have ended: the pieces go to the
// workers already idle and the caller runs the others itself, so no thread is made for them
// (a frame's parallel steps). Returns how many pieces went to workers.
std::size_t run_pieces(std::size_t n, const std::function<void(std::size_t)>& piece);

// The workers waiting for a task at this moment (tests that count the process's threads).
std::size_t idle_workers();

// Tests: the next `count` starts fail as if the system had refused them.
void fail_next_thread_starts(int count);

}  // namespace tv

// Background jobs: one worker thread computing one value, which the user-interface thread polls
// once per frame without blocking. Dropping the Job abandons the work: the worker sees it
// through its JobContext (cancelled(), and sleep_for wakes at once) and its result is thrown
// away. Base knows nothing of the window loop: poll() returns the state; a job started with
// start() calls the job-end hook as its worker ends (the window loop's wake-up: the owner's
// next frame then takes the result, without frames drawn only to poll).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/channel.h"
#include "base/lang.h"
#include "base/result.h"
#include "base/thread.h"

namespace tv {

enum class JobState { Pending, Ready, Failed };

// Called on a worker's thread once its job's result (or failure) can be polled; null: none.
// The window loop installs its wake-up here.
inline std::atomic<void (*)()> job_end_hook{nullptr};
inline void notify_job_end() {
  if (void (*hook)() = job_end_hook.load(std::memory_order_acquire)) hook();
}

namespace detail {
struct JobControl {
  mutable std::mutex m;
  std::condition_variable cv;
  bool cancelled = false;
  std::vector<std::string> progress;  // lines the owner has not taken yet
  std::string failure;                // why the worker ended without a result
};
}  // namespace detail

// The worker's side of a job. Copies share the same job.
class JobContext {
 public:
  JobContext() : c_(std::make_shared<detail::JobControl>()) {}
  explicit JobContext(std::shared_ptr<detail::JobControl> c) : c_(std::move(c)) {}

  // True once the Job was dropped.
  bool cancelled() const {
    std::lock_guard l(c_->m);
    return c_->cancelled;
  }
  // Waits `seconds`, returning early when the Job is dropped meanwhile. True when the whole
  // pause passed, false when the job was dropped.
  bool sleep_for(double seconds) const {
    std::unique_lock l(c_->m);
    if (!(seconds > 0.0)) return !c_->cancelled;
    const auto d = std::chrono::duration<double>(seconds);
    return !c_->cv.wait_for(l, d, [this] { return c_->cancelled; });
  }
  // A line for the owner to show while the job runs.
  void progress(std::string line) const {
    std::lock_guard l(c_->m);
    if (c_->cancelled) return;
    if (c_->progress.size() >= 256) c_->progress.erase(c_->progress.begin());
    c_->progress.push_back(std::move(line));
  }
  // Records why the worker ends without a result (shown by the owner's Failed state).
  void set_failure(std::string text) const {
    std::lock_guard l(c_->m);
    c_->failure = std::move(text);
  }

 private:
  std::shared_ptr<detail::JobControl> c_;
};

template <class T>
class Job {
 public:
  // A job whose work the caller runs itself (tests, or work already on a thread): `sender`
  // delivers the result, `context` is the worker's side.
  struct Parts;
  static Parts make();

  // Starts `work(JobContext&) -> T` on a kept worker thread (`run_on_worker`); a dropped job's
  // result is thrown away. An exception out of `work` ends the job as Failed with its text, and
  // so does a task for which no thread could be had.
  template <class F>
  static Result<Job> start(F work);

  Job() = default;
  Job(Job&& o) noexcept = default;
  Job& operator=(Job&& o) noexcept {
    if (this != &o) {
      cancel();
      rx_ = std::move(o.rx_);
      ctl_ = std::move(o.ctl_);
      value_ = std::move(o.value_);
      error_ = std::move(o.error_);
      state_ = o.state_;
    }
    return *this;
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  ~Job() { cancel(); }

  // Never blocks. Ready: take() gives the result. Failed: the worker ended without one
  // (error() says why when it knows). Once Ready or Failed the state stays.
  JobState poll() {
    if (state_ != JobState::Pending) return state_;
    std::optional<T> v;
    switch (rx_.poll(v)) {
      case PollState::Pending: return state_;
      case PollState::Ready:
        value_ = std::move(v);
        state_ = JobState::Ready;
        break;
      case PollState::SenderGone:
        if (ctl_) {
          std::lock_guard l(ctl_->m);
          error_ = ctl_->failure;
        }
        state_ = JobState::Failed;
        break;
    }
    return state_;
  }
  // The result after poll() said Ready (once).
  T take() { return std::move(*value_); }
  const std::string& error() const { return error_; }

  // The progress lines sent since the last call.
  std::vector<std::string> take_progress() {
    if (!ctl_) return {};
    std::lock_guard l(ctl_->m);
    return std::exchange(ctl_->progress, {});
  }

 private:
  void cancel() {
    if (!ctl_) return;
    {
      std::lock_guard l(ctl_->m);
      ctl_->cancelled = true;
    }
    ctl_->cv.notify_all();
    ctl_.reset();
  }

  OneShotReceiver<T> rx_;
  std::shared_ptr<detail::JobControl> ctl_;
  std::optional<T> value_;
  std::string error_;
  JobState state_ = JobState::Pending;
};

template <class T>
struct Job<T>::Parts {
  Job<T> job;
  OneShotSender<T> sender;
  JobContext context;
};

template <class T>
typename Job<T>::Parts Job<T>::make() {
  auto [tx, rx] = make_oneshot<T>();
  auto ctl = std::make_shared<detail::JobControl>();
  Parts p;
  p.job.rx_ = std::move(rx);
  p.job.ctl_ = ctl;
  p.sender = std::move(tx);
  p.context = JobContext(std::move(ctl));
  return p;
}

namespace detail {
inline std::string job_not_started() {
  return tr("impossible de démarrer le travail de fond", "could not start the background work");
}

// A job's work as a kept worker runs it. Dropped unrun (no thread could be had for it), it
// says why before its sender goes, so that the owner's Failed state has the reason.
template <class T, class F>
struct JobTask {
  JobContext ctx;
  OneShotSender<T> sender;
  F work;
  bool owed = true;  // neither run nor moved from

  JobTask(JobContext c, OneShotSender<T> s, F w)
      : ctx(std::move(c)), sender(std::move(s)), work(std::move(w)) {}
  JobTask(JobTask&& o) noexcept
      : ctx(o.ctx),
        sender(std::move(o.sender)),
        work(std::move(o.work)),
        owed(std::exchange(o.owed, false)) {}
  ~JobTask() {
    if (!owed) return;
    ctx.set_failure(job_not_started());
    { OneShotSender<T> gone = std::move(sender); }
    notify_job_end();
  }
  void operator()() {
    owed = false;
    {
      OneShotSender<T> out = std::move(sender);  // gone at the block's end: a failure shows
      try {
        std::move(out).send(work(ctx));
      } catch (const std::exception& e) {
        ctx.set_failure(e.what());
      } catch (...) {
        ctx.set_failure(tr("erreur inattendue", "unexpected error"));
      }
    }
    notify_job_end();
  }
};
}  // namespace detail

template <class T>
template <class F>
Result<Job<T>> Job<T>::start(F work) {
  Parts p = make();
  if (!run_on_worker(
          WorkerTask(detail::JobTask<T, F>(p.context, std::move(p.sender), std::move(work)))))
    return fail(detail::job_not_started());
  return std::move(p.job);
}

}  // namespace tv

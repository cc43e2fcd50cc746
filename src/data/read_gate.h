// The readers of a dataset's columns off the user-interface thread. A worker that reads a
// channel's values or times in place (no copy) holds a ReadLease, taken on the frame thread as
// it starts. Whatever frees or replaces those columns (the dataset's replacement or end, a
// channel change, values recomputed in place) first closes the gate: every lease turns stale
// (the worker stops at its next look) and the close waits until each is given back, so that no
// worker ever reads freed memory. A lease taken after the close belongs to the new columns.
//
// A copy of a dataset has a gate of its own (its columns are other memory); a moved dataset
// takes its gate, and so its leases, with its columns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace tv {

namespace detail {
struct ReadGateState {
  std::mutex m;
  std::condition_variable cv;
  int readers = 0;
  std::atomic<bool> stale{false};
};
}  // namespace detail

class ReadLease {
 public:
  ReadLease() = default;
  explicit ReadLease(std::shared_ptr<detail::ReadGateState> s) : s_(std::move(s)) {
    std::lock_guard l(s_->m);
    ++s_->readers;
  }
  ReadLease(ReadLease&& o) noexcept : s_(std::move(o.s_)) {}
  ReadLease& operator=(ReadLease&& o) noexcept {
    if (this != &o) {
      release();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;
  ~ReadLease() { release(); }

  // True once the columns are to go: stop reading and give the lease back. An empty lease
  // (default-made, or given back) is stale.
  bool stale() const { return !s_ || s_->stale.load(std::memory_order_acquire); }
  // Gives the lease back (the columns may go from now on).
  void release() {
    if (!s_) return;
    {
      std::lock_guard l(s_->m);
      --s_->readers;
    }
    s_->cv.notify_all();
    s_.reset();
  }

 private:
  std::shared_ptr<detail::ReadGateState> s_;
};

class ReadGate {
 public:
  ReadGate() = default;
  ReadGate(const ReadGate&) {}
  ReadGate(ReadGate&& o) noexcept : s_(std::move(o.s_)) {}
  ReadGate& operator=(const ReadGate& o) {
    if (this != &o) close();
    return *this;
  }
  ReadGate& operator=(ReadGate&& o) noexcept {
    if (this != &o) {
      close();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~ReadGate() { close(); }

  // A lease on the columns as they are now. Frame thread only (as close()).
  ReadLease lease() {
    if (!s_) s_ = std::make_shared<detail::ReadGateState>();
    return ReadLease(s_);
  }
  // Turns every lease stale and waits until each is given back.
  void close() noexcept {
    if (!s_) return;
    s_->stale.store(true, std::memory_order_release);
    {
      std::unique_lock l(s_->m);
      s_->cv.wait(l, [this] { return s_->readers == 0; });
    }
    s_.reset();
  }
  // Leases not given back yet (tests).
  int readers() const {
    if (!s_) return 0;
    std::lock_guard l(s_->m);
    return s_->readers;
  }

 private:
  std::shared_ptr<detail::ReadGateState> s_;
};

}  // namespace tv

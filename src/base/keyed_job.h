// A value made on a worker for a key: it lands only while the key it was made for is still
// the owner's, and a worker whose key went stale is dropped (its result thrown away). Nothing
// is copied for the worker: the work captures what it reads (spans under a dataset's
// ReadLease, shared values) and says when it gave up.
#pragma once

#include <optional>
#include <utility>

#include "base/job.h"

namespace tv {

template <class Key, class Value>
class KeyedJob {
 public:
  // Checks the worker against the owner's current `key`. A worker on `key` that ended hands
  // its result to `land` (none when it failed or gave up); a worker on another key is dropped.
  // True while a worker on `key` still runs (its end wakes the window loop).
  template <class Land>
  bool poll(const Key& key, Land&& land) {
    if (!job_) return false;
    const bool current = *key_ == key;
    const JobState state = job_->poll();
    if (state == JobState::Pending && current) return true;
    std::optional<Value> v;
    if (state == JobState::Ready) v = job_->take();
    drop();
    if (current) land(std::move(v));
    return false;
  }

  // Starts `work(JobContext&) -> std::optional<Value>` on a worker for `key` (none: it gave
  // up). False when no thread could be started: the owner then makes the value itself.
  template <class Work>
  bool start(Key key, Work work) {
    auto job = Job<std::optional<Value>>::start(std::move(work));
    if (!job) return false;
    job_ = std::move(*job);
    key_ = std::move(key);
    return true;
  }

  bool running() const { return job_.has_value(); }
  void drop() {
    job_.reset();
    key_.reset();
  }

 private:
  std::optional<Key> key_;
  std::optional<Job<std::optional<Value>>> job_;
};

}  // namespace tv

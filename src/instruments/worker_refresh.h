// A cache entry's recompute moved to a worker when the series is long: the entry keeps showing
// what it had until the new result lands, a result lands only while the key it was made for
// is still the entry's, and a worker whose key went stale is dropped (its result thrown away).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/job.h"
#include "platform/input.h"

namespace tv {

// Series of at least this many samples are recomputed on a worker: from there a Welch PSD or a
// spectrogram takes some 50 ms or more; a histogram only from about ten times as many
// (bench_ui_spectral_views).
inline constexpr std::size_t kWorkerSamples = 400'000;
inline constexpr std::size_t kHistogramWorkerSamples = 4'000'000;

template <class Key, class Value>
class WorkerRefresh {
 public:
  // Checks the worker against the entry's current `key`. A result made for `key` is handed to
  // `land` (none when the worker failed), and false returned; a worker on another key is
  // dropped. True while a worker on `key` still runs (a frame is then asked for).
  template <class Land>
  bool poll(const Key& key, Land&& land) {
    if (!job_) return false;
    const bool current = *key_ == key;
    const JobState state = job_->poll();
    if (state == JobState::Pending && current) return true;  // its end wakes the loop
    std::optional<Value> v;
    if (state == JobState::Ready) {
      Output out = job_->take();
      spare_ = std::move(out.inputs);  // their memory serves the next copy
      v = std::move(out.value);
    }
    if (current) land(std::move(v));
    job_.reset();
    key_.reset();
    return false;
  }

  // Starts `work(times, values) -> std::optional<Value>` on a worker for `key`, over copies of
  // the series (the worker never reads the caller's memory). False when no thread could be
  // started: the caller then computes in the frame.
  template <class Work>
  bool start(const Key& key, std::span<const double> times, std::span<const double> values,
             Work work) {
    Inputs in = std::move(spare_);
    in.times.assign(times.begin(), times.end());
    in.values.assign(values.begin(), values.end());
    auto job = Job<Output>::start([in = std::move(in), w = std::move(work)](JobContext&) mutable {
      Output out;
      out.value = w(std::span<const double>(in.times), std::span<const double>(in.values));
      out.inputs = std::move(in);
      return out;
    });
    if (!job) return false;
    job_ = std::move(*job);
    key_ = key;
    return true;
  }

  bool running() const { return job_.has_value(); }

 private:
  struct Inputs {
    std::vector<double> times, values;
  };
  struct Output {
    std::optional<Value> value;
    Inputs inputs;
  };
  std::optional<Key> key_;
  std::optional<Job<Output>> job_;
  Inputs spare_;
};

}  // namespace tv

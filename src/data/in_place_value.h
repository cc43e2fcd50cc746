// A window's value recomputed on a worker when its series is long: the window keeps showing
// what it had until the new result lands, a result lands only while the key it was made for
// is still the window's, and a worker whose key went stale is dropped (its result thrown away).
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "base/keyed_job.h"
#include "data/dataset.h"

namespace tv {

// Series of at least this many samples are recomputed on a worker: from there a Welch PSD or a
// spectrogram takes some 10 ms or more (bench_ui_spectral_views), and a pass over the samples
// (a histogram, per-lap statistics, extremes) a millisecond or more of fresh pages, too much
// for the frame that opens a layout of a dozen windows.
inline constexpr std::size_t kWorkerSamples = 100'000;

// A value made from a dataset's columns read where they are: from `kWorkerSamples` samples on
// a worker holding a lease of the dataset, below in the frame (short recordings show at once).
// Until a new value lands the last one stays (none before the first); a value made for a key
// that is no longer the owner's never lands, and a worker whose columns went (its lease turned
// stale) gives up and is started again for the new key. The key must change with whatever the
// work reads: the dataset's generation, the series' data and length, the shown values'.
template <class Key, class Value>
class InPlaceValue {
 public:
  // Brings the value up to `key`. `make(stop) -> std::optional<Value>` reads the columns (and
  // holds alive the shown values it reads); it gives up (none) once `stop()` says so. True
  // while a worker makes the value.
  template <class Make>
  bool refresh(const Key& key, std::size_t samples, const Dataset& ds, Make make) {
    if (job_.poll(key, [&](std::optional<Value> v) {
          if (!v) return;  // it gave up: started again below
          value_ = std::move(*v);
          key_ = key;
        }))
      return true;
    if (key_ && *key_ == key) return false;
    if (samples >= kWorkerSamples &&
        job_.start(key, [make, lease = ds.readers.lease()](JobContext& ctx) mutable {
          auto v = make([&] { return lease.stale() || ctx.cancelled(); });
          lease.release();  // the columns are read
          return v;
        }))
      return true;
    value_ = std::move(*make([] { return false; }));
    key_ = key;
    return false;
  }

  // The last value that landed, none before the first.
  const std::optional<Value>& value() const { return value_; }
  // Moves the last value that landed out (for an owner that keeps what it made of it, a
  // texture); none until the next lands.
  std::optional<Value> take() { return std::exchange(value_, std::nullopt); }
  // A worker makes a value that has not landed yet.
  bool running() const { return job_.running(); }

 private:
  std::optional<Key> key_;
  std::optional<Value> value_;
  KeyedJob<Key, Value> job_;
};

}  // namespace tv

// A window's value made from a dataset's columns: in the frame below the worker size, else on
// a worker holding a lease; it lands only for the key it was made for, a worker whose key went
// stale is dropped, and one whose columns went gives up and is started again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "data/in_place_value.h"

namespace tv {
namespace {

using Value = InPlaceValue<int, double>;

// Refreshes until no worker runs for `key` (bounded).
void settle(Value& v, int key, const Dataset& ds, auto make) {
  for (int i = 0; i < 5000 && v.refresh(key, kWorkerSamples, ds, make); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(v.running()) << "the worker never finished";
}

TEST(InPlaceValue, MadeInTheFrameWhenShortElseOnAWorkerLandingOnlyForItsKey) {
  Dataset ds;
  Value v;
  int made = 0;
  // Short: made in the frame, once for its key.
  auto count = [&made](auto&&) { return std::optional<double>(++made); };
  EXPECT_FALSE(v.refresh(1, kWorkerSamples - 1, ds, count));
  EXPECT_FALSE(v.refresh(1, kWorkerSamples - 1, ds, count));
  EXPECT_EQ(v.value(), 1.0);

  // Long: a worker holding a lease; the last value stays until its own lands.
  auto go = std::make_shared<std::atomic<bool>>(false);
  auto held = [go](double r) {
    return [go, r](auto&& stop) -> std::optional<double> {
      while (!*go)
        if (stop()) return std::nullopt;
      return r;
    };
  };
  EXPECT_TRUE(v.refresh(2, kWorkerSamples, ds, held(20.0)));
  EXPECT_EQ(ds.readers.readers(), 1);
  EXPECT_EQ(v.value(), 1.0);
  // The key moved on while it ran: dropped, its value never lands.
  EXPECT_TRUE(v.refresh(3, kWorkerSamples, ds, held(30.0)));
  *go = true;
  settle(v, 3, ds, held(30.0));
  EXPECT_EQ(v.value(), 30.0);
  EXPECT_FALSE(v.refresh(3, kWorkerSamples, ds, held(99.0)));  // current: not made again

  // The columns going while it reads: the close waits for it, it gives up, and it is started
  // again (for the new columns' key the owner then passes).
  *go = false;
  EXPECT_TRUE(v.refresh(4, kWorkerSamples, ds, held(40.0)));
  ds.readers.close();
  EXPECT_EQ(ds.readers.readers(), 0);
  EXPECT_TRUE(v.refresh(4, kWorkerSamples, ds, held(40.0)));  // gave up: started anew
  EXPECT_EQ(v.value(), 30.0);
  *go = true;
  settle(v, 4, ds, held(40.0));
  EXPECT_EQ(v.value(), 40.0);
  EXPECT_EQ(v.take(), 40.0);
  EXPECT_FALSE(v.value());
  EXPECT_FALSE(v.refresh(4, kWorkerSamples, ds, held(41.0)));  // taken, still current
}

}  // namespace
}  // namespace tv

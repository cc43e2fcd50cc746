// The worker of a long recompute: the result lands only for the key it was made for, a worker
// whose key went stale is dropped, and the copies it works on are its own.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "instruments/worker_refresh.h"

namespace tv {
namespace {

// Polls until the worker is done with `key`; the value landed, if any.
std::optional<std::optional<double>> settle(WorkerRefresh<int, double>& w, int key) {
  std::optional<std::optional<double>> landed;
  for (int i = 0; i < 2000; ++i) {
    if (!w.poll(key, [&](std::optional<double> v) { landed = v; })) return landed;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the worker never finished";
  return landed;
}

TEST(WorkerRefresh, LandsOnlyForItsKey) {
  WorkerRefresh<int, double> w;
  std::vector<double> series{1, 2, 3, 4};
  auto sum = [](std::span<const double>, std::span<const double> v) {
    double s = 0;
    for (double x : v) s += x;
    return std::optional<double>(s);
  };
  // Made for key 1, still key 1: lands; the worker read its own copy of the series.
  ASSERT_TRUE(w.start(1, series, series, sum));
  series.assign(4, 100.0);
  EXPECT_EQ(settle(w, 1), std::optional<std::optional<double>>(10.0));
  EXPECT_FALSE(w.running());

  // The key moved on while it ran: thrown away, nothing lands. The dropped worker runs on
  // after the test, so it holds what it reads itself.
  auto go = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(w.start(2, series, series, [go, sum](auto t, auto v) {
    while (!*go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return sum(t, v);
  }));
  EXPECT_TRUE(w.poll(2, [](std::optional<double>) { FAIL(); }));  // still running on key 2
  bool landed = false;
  EXPECT_FALSE(w.poll(3, [&](std::optional<double>) { landed = true; }));
  EXPECT_FALSE(landed);
  EXPECT_FALSE(w.running());
  *go = true;

  // A worker that ends without a result lands none.
  ASSERT_TRUE(w.start(4, series, series,
                      [](auto, auto) -> std::optional<double> { throw std::runtime_error("x"); }));
  EXPECT_EQ(settle(w, 4), std::optional<std::optional<double>>(std::optional<double>{}));
}

}  // namespace
}  // namespace tv

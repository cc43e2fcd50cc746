#include "base/job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace tv {
namespace {

template <class T>
JobState wait_done(Job<T>& job) {
  for (int i = 0; i < 5000; ++i) {
    const JobState s = job.poll();
    if (s != JobState::Pending) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return JobState::Pending;
}

TEST(Job, DeliversTheResultOrTheWorkersFailure) {
  auto ok = Job<int>::start([](JobContext& ctx) {
    ctx.progress("half way");
    return 42;
  });
  ASSERT_TRUE(ok);
  ASSERT_EQ(wait_done(*ok), JobState::Ready);
  EXPECT_EQ(ok->take(), 42);
  EXPECT_EQ(ok->take_progress(), std::vector<std::string>{"half way"});
  EXPECT_EQ(ok->poll(), JobState::Ready);  // the state stays

  auto bad = Job<int>::start([](JobContext&) -> int { throw std::runtime_error("disk full"); });
  ASSERT_TRUE(bad);
  ASSERT_EQ(wait_done(*bad), JobState::Failed);
  EXPECT_EQ(bad->error(), "disk full");

  // A worker that ends without sending.
  auto parts = Job<int>::make();
  EXPECT_EQ(parts.job.poll(), JobState::Pending);
  parts.sender = OneShotSender<int>();
  EXPECT_EQ(parts.job.poll(), JobState::Failed);
  EXPECT_EQ(parts.job.error(), "");
}

TEST(Job, DroppingTheJobWakesAndStopsTheWorker) {
  std::atomic<int> stage{0};
  {
    auto job = Job<int>::start([&](JobContext& ctx) {
      stage = 1;
      const bool slept = ctx.sleep_for(600.0);  // would hold the test for ten minutes
      stage = slept ? 2 : (ctx.cancelled() ? 3 : 4);
      return 1;
    });
    ASSERT_TRUE(job);
    while (stage == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(job->poll(), JobState::Pending);
  }
  for (int i = 0; i < 5000 && stage == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(stage, 3);

  // Replacing a job by assignment drops the earlier one too.
  auto a = Job<int>::make();
  auto b = Job<int>::make();
  a.job = std::move(b.job);
  EXPECT_TRUE(a.context.cancelled());
  EXPECT_FALSE(b.context.cancelled());
  EXPECT_FALSE(std::move(a.sender).send(1));  // nobody listens
  EXPECT_TRUE(std::move(b.sender).send(2));
  EXPECT_EQ(a.job.poll(), JobState::Ready);
  EXPECT_EQ(a.job.take(), 2);
}

}  // namespace
}  // namespace tv

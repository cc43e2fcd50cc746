#include "base/job.h"
#include "base/thread.h"
#include "support/loader_busy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// Another thread loading a library holds the loader's lock, which the system's making of a
// thread waits for (the map's web client is loaded on its worker as a layout opens, in the
// frame that starts every window's jobs). Jobs and the frame's parallel steps are handed to
// kept workers made elsewhere, so starting them never waits for that lock.
TEST(Job, StartingJobsDoesNotWaitForALibraryBeingLoadedElsewhere) {
  ASSERT_TRUE(start_worker_pool());
  std::vector<Job<int>> jobs;
  double took = 0;
  {
    test::LoaderBusy busy;
    ASSERT_TRUE(busy.holding());
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 16; ++i) {  // more than the workers kept idle: some must be made
      auto job = Job<int>::start([i](JobContext&) { return i; });
      ASSERT_TRUE(job) << job.error();
      jobs.push_back(std::move(*job));
    }
    took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  EXPECT_LT(took, 2.0) << "starting the jobs waited for the library being loaded";
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(wait_done(jobs[static_cast<std::size_t>(i)]), JobState::Ready);
    EXPECT_EQ(jobs[static_cast<std::size_t>(i)].take(), i);
  }
}

// The kept workers: an idle one takes the next task (no thread made for it), as many run at
// once as are handed out (none waits for another to end), and a task handed to no idle worker
// stays with its caller.
TEST(Job, KeptWorkersServeTasksOneAfterAnotherAndAllAtOnce) {
  auto one = Job<int>::start([](JobContext&) { return 1; });
  ASSERT_TRUE(one);
  ASSERT_EQ(wait_done(*one), JobState::Ready);
  for (int i = 0; i < 100 && idle_workers() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(idle_workers(), 1u);
  bool ran = false;
  WorkerTask task([&ran] { ran = true; });
  ASSERT_TRUE(run_on_idle_worker(task));
  EXPECT_FALSE(task);  // handed over
  for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // (ran is read once the worker is done with it, so the race detector's wait is the loop's)
  EXPECT_TRUE(ran);

  // 40 jobs that each wait for all the others: they end only if all run at once.
  constexpr int kN = 40;
  std::atomic<int> arrived{0};
  std::vector<Job<int>> all;
  for (int i = 0; i < kN; ++i) {
    auto job = Job<int>::start([&arrived](JobContext& ctx) {
      arrived.fetch_add(1);
      for (int k = 0; k < 5000 && arrived.load() < kN && !ctx.cancelled(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return arrived.load();
    });
    ASSERT_TRUE(job);
    all.push_back(std::move(*job));
  }
  for (Job<int>& job : all) {
    ASSERT_EQ(wait_done(job), JobState::Ready);
    EXPECT_EQ(job.take(), kN);
  }
}

}  // namespace
}  // namespace tv

#include "base/thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "base/lang.h"

namespace tv {

namespace {
std::atomic<int> g_refusals{0};

bool refused_for_test() {
  int n = g_refusals.load();
  while (n > 0)
    if (g_refusals.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

// The kept workers. Every queued task has a worker to take it: an idle one or one being started
// (`queue.size() <= idle + starting`). Never destroyed: workers may still run as the program's
// statics go.
struct Pool {
  std::mutex m;
  std::condition_variable work_cv, starter_cv;
  std::deque<WorkerTask> queue;
  std::size_t idle = 0;      // workers waiting for a task
  std::size_t starting = 0;  // workers asked for and not yet waiting
  std::size_t to_start = 0;  // of which the starter has not made the thread yet
  bool starter = false;
};

Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

std::size_t kept_idle_workers() {
  static const std::size_t n = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 16);
  return n;
}

void worker_loop() {
  Pool& p = pool();
  std::unique_lock l(p.m);
  --p.starting;
  ++p.idle;
  for (;;) {
    const bool got = p.work_cv.wait_for(l, std::chrono::duration<double>(kWorkerIdleSeconds),
                                        [&p] { return !p.queue.empty(); });
    if (!got && p.queue.empty()) {
      if (p.idle <= kept_idle_workers()) continue;  // a few stay for the frame's own steps
      --p.idle;
      return;
    }
    WorkerTask task = std::move(p.queue.front());
    p.queue.pop_front();
    --p.idle;
    l.unlock();
    task();
    task = WorkerTask();  // what it holds goes before the worker waits again
    l.lock();
    ++p.idle;
  }
}

void starter_loop() {
  Pool& p = pool();
  std::unique_lock l(p.m);
  for (;;) {
    p.starter_cv.wait(l, [&p] { return p.to_start > 0; });
    --p.to_start;
    l.unlock();
    bool made = false;
    try {
      std::thread(worker_loop).detach();
      made = true;
    } catch (const std::system_error&) {}
    l.lock();
    if (made) continue;
    // No thread: the last task that needed it is dropped, outside the lock.
    --p.starting;
    if (p.queue.size() > p.idle + p.starting) {
      WorkerTask dropped = std::move(p.queue.back());
      p.queue.pop_back();
      l.unlock();
      dropped = WorkerTask();
      l.lock();
    }
  }
}

}  // namespace

namespace {
bool start_pool_locked(Pool& p) {
  if (p.starter) return true;
  try {
    std::thread(starter_loop).detach();
  } catch (const std::system_error&) {
    return false;
  }
  p.starter = true;
  return true;
}
}  // namespace

bool start_worker_pool() {
  Pool& p = pool();
  std::lock_guard l(p.m);
  return start_pool_locked(p);
}

bool run_on_idle_worker(WorkerTask& task) {
  Pool& p = pool();
  std::lock_guard l(p.m);
  if (p.idle <= p.queue.size()) return false;
  p.queue.push_back(std::move(task));
  p.work_cv.notify_one();
  return true;
}

std::size_t run_pieces(std::size_t n, const std::function<void(std::size_t)>& piece) {
  struct Left {
    std::mutex m;
    std::condition_variable cv;
    std::size_t n = 0;
  };
  auto left = std::make_shared<Left>();
  left->n = n;
  // Counts its end once. A piece a worker was handed but dropped unrun (no thread could be made
  // for another task) runs where it is dropped: the caller waits for every piece.
  struct Piece {
    std::shared_ptr<Left> left;
    const std::function<void(std::size_t)>* piece;
    std::size_t i;
    bool owed = true;
    Piece(std::shared_ptr<Left> l, const std::function<void(std::size_t)>* p, std::size_t i)
        : left(std::move(l)), piece(p), i(i) {}
    Piece(Piece&& o) noexcept
        : left(std::move(o.left)), piece(o.piece), i(o.i), owed(std::exchange(o.owed, false)) {}
    ~Piece() {
      if (owed) (*this)();
    }
    void operator()() {
      owed = false;
      (*piece)(i);
      std::lock_guard l(left->m);
      if (--left->n == 0) left->cv.notify_all();
    }
  };
  std::vector<WorkerTask> here;
  std::size_t handed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    WorkerTask task(Piece(left, &piece, i));
    if (run_on_idle_worker(task))
      ++handed;
    else
      here.push_back(std::move(task));
  }
  for (WorkerTask& task : here) task();
  std::unique_lock l(left->m);
  left->cv.wait(l, [&] { return left->n == 0; });
  return handed;
}

bool run_on_worker(WorkerTask task) {
  Pool& p = pool();
  std::lock_guard l(p.m);
  if (!start_pool_locked(p)) return false;
  p.queue.push_back(std::move(task));
  if (p.queue.size() > p.idle + p.starting) {
    ++p.starting;
    ++p.to_start;
    p.starter_cv.notify_one();
  } else {
    p.work_cv.notify_one();
  }
  return true;
}

std::size_t idle_workers() {
  Pool& p = pool();
  std::lock_guard l(p.m);
  return p.idle;
}

void fail_next_thread_starts(int count) { g_refusals.store(count); }

std::optional<std::thread> try_start_thread(std::function<void()> body) {
  if (refused_for_test()) return std::nullopt;
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

Result<void> start_detached(std::function<void()> body) {
  if (refused_for_test() || !run_on_worker(WorkerTask(std::move(body))))
    return fail(tr("Impossible de démarrer un thread de calcul.", "Cannot start a worker thread."));
  return {};
}

}  // namespace tv

#include "base/thread.h"

#include <atomic>
#include <system_error>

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
}  // namespace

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
  auto t = try_start_thread(std::move(body));
  if (!t) return fail(tr("Impossible de démarrer un thread de calcul.", "Cannot start a worker thread."));
  t->detach();
  return {};
}

}  // namespace tv

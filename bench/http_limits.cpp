// The web client against hostile servers on 127.0.0.1, with 1 s limits (connection and stall;
// 2 s for the whole request): how long each case holds a request and the peak memory it costs
// (resident high-water mark above the level before the request), under the client's default
// body cap (256 MiB) and under a map service's (4 MiB). A case still running after 30 s is
// reported as such and left behind.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "../tests/support/hostile_server.h"
#include "base/http.h"
#include "base/zlib.h"
#include "gnss/rinex_nav.h"

namespace {

// kB of a /proc/self/status field.
long status_kb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return 0;
}

// Resets the resident high-water mark to the current resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

tv::test::HostileServer& server() {
  // A bomb far above the client's default cap.
  static auto* s = new tv::test::HostileServer(std::size_t{1} << 30);
  return *s;
}

tv::HttpLimits one_second_limits() {
  tv::HttpLimits l;
  l.connect_timeout_s = 1.0;
  l.low_speed_time_s = 1.0;
  l.total_timeout_s = 2.0;
  return l;
}

void BM_Hostile(benchmark::State& state, const char* path) {
  tv::http_global_init();
  tv::HttpLimits limits = one_second_limits();
  limits.max_body_bytes = static_cast<std::size_t>(state.range(0)) << 20;
  auto client = tv::make_curl_client(limits);
  const std::string url = server().base() + path;
  for (auto _ : state) {
    reset_peak();
    const long rss0 = status_kb("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    auto done = std::make_shared<std::promise<std::string>>();
    auto fut = done->get_future();
    std::thread([client, url, done] {
      auto r = client->get(url);
      done->set_value(r ? "status " + std::to_string(r->status) + ", " +
                              std::to_string(r->body.size()) + " bytes"
                        : r.error());
    }).detach();
    std::string outcome = fut.wait_for(std::chrono::seconds(30)) == std::future_status::ready
                              ? fut.get()
                              : std::string("still running after 30 s");
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(took);
    state.counters["seconds"] = took;
    state.counters["peak_MiB"] = double(status_kb("VmHWM") - rss0) / 1024.0;
    state.SetLabel(outcome);
  }
}

BENCHMARK_CAPTURE(BM_Hostile, never_answers, "/silent")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Arg(256)
    ->Arg(4);
BENCHMARK_CAPTURE(BM_Hostile, trickled_body, "/trickle-body")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Arg(256)
    ->Arg(4);
BENCHMARK_CAPTURE(BM_Hostile, trickled_headers, "/trickle-headers")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Arg(256)
    ->Arg(4);
BENCHMARK_CAPTURE(BM_Hostile, stall_after_bytes, "/stall")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Arg(256)
    ->Arg(4);
BENCHMARK_CAPTURE(BM_Hostile, gzip_bomb, "/bomb")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Arg(256)
    ->Arg(4);
BENCHMARK_CAPTURE(BM_Hostile, endless_fast_body, "/endless")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Arg(256)
    ->Arg(4);
BENCHMARK_CAPTURE(BM_Hostile, not_http, "/not-http")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Arg(256)
    ->Arg(4);
BENCHMARK_CAPTURE(BM_Hostile, giant_header, "/giant-header")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Arg(256)
    ->Arg(4);

// A gzip bomb served as a GNSS archive file (1 GiB of zeros): refused by the gunzip cap. The
// inflate that grows its output as it goes (what archive files went through before) against
// the one that sizes the output first.
void BM_ArchiveBomb(benchmark::State& state, bool sized_first) {
  static const std::string bomb = tv::test::gzip_of_zeros(std::size_t{1} << 30);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(bomb.data()), bomb.size());
  for (auto _ : state) {
    reset_peak();
    const long rss0 = status_kb("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    const std::string outcome = sized_first ? tv::gunzip_to_vec(bytes).error()
                                            : tv::gzip_inflate(bytes, std::uint64_t{512} << 20).error();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(took);
    state.counters["seconds"] = took;
    state.counters["peak_MiB"] = double(status_kb("VmHWM") - rss0) / 1024.0;
    state.SetLabel(outcome);
  }
}
BENCHMARK_CAPTURE(BM_ArchiveBomb, growing_512MiB_cap, false)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ArchiveBomb, sized_first, true)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(nullptr);
  // Requests that never end are still running: leave without waiting for them.
  std::_Exit(0);
}

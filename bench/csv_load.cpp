// Loading a two-hour, 100 Hz, 20-channel logger capture (about 100 MB, generated at run time).
//
//   bench_csv_load                 throughput (bytes_per_second) and peak memory of a load
//   bench_csv_load --memory FILE   child mode: loads FILE and prints its peak memory figures
//   bench_csv_load --write FILE    writes the generated capture to FILE (for profiling)
//
// The memory figure is measured in a fresh process that only loads the file: its peak resident
// size minus its resident size just before the load, against the bytes of the time axis and the
// values the load returns.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture_gen.h"
#include "data/csv.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;


fs::path g_file;

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::stol(line.substr(n));
  return -1;
}

// Child mode: prints "before_kib peak_kib data_bytes".
int memory_child(const char* file) {
  const long before = status_kib("VmRSS:");
  auto ds = tv::read_csv_capture(file);
  const long peak = status_kib("VmHWM:");
  if (!ds) {
    std::fprintf(stderr, "%s\n", ds.error().c_str());
    return 1;
  }
  std::size_t values = ds->time.size();
  for (const auto& c : ds->channels) values += c.values.size();
  std::printf("%ld %ld %zu\n", before, peak, values * sizeof(double));
  return 0;
}

void BM_LoadCsv(benchmark::State& state) {
  const auto size = fs::file_size(g_file);
  for (auto _ : state) {
    auto ds = tv::read_csv_capture(g_file);
    if (!ds) {
      state.SkipWithError(ds.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(ds->time.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_LoadCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Runs the child mode in a fresh process and reports its figures as counters.
void BM_PeakMemory(benchmark::State& state) {
  double extra_mb = 0, data_mb = 0;
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string file = g_file.string();
    char* argv[] = {self.data(), const_cast<char*>("--memory"), file.data(), nullptr};
    pid_t pid;
    const int rc = posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      state.SkipWithError("spawn");
      return;
    }
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    long before = 0, peak = 0;
    std::size_t data = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(out.c_str(), "%ld %ld %zu", &before, &peak, &data) != 3) {
      state.SkipWithError("memory child failed");
      return;
    }
    extra_mb = static_cast<double>(peak - before) * 1024 / 1e6;
    data_mb = static_cast<double>(data) / 1e6;
  }
  state.counters["peak_extra_MB"] = extra_mb;
  state.counters["returned_MB"] = data_mb;
  state.counters["ratio"] = extra_mb / data_mb;  // target: at most 1.5
}
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) return memory_child(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    tv::bench::generate_capture(argv[2]);
    return 0;
  }

  const fs::path dir = fs::temp_directory_path() / ("tv_bench_csv_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  g_file = dir / "capture.csv";
  tv::bench::generate_capture(g_file);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(dir);
  return 0;
}

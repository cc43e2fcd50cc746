// Loading logger captures of one and four hours at 100 Hz with 50 channels (about 135 and 540 MB,
// generated at run time), side by side with two baselines of the same run on the same files:
//
//   bench_csv_load                 every row below
//   bench_csv_load --memory FILE   child mode: loads FILE and prints its peak memory figures
//   bench_csv_load --write FILE    writes the one-hour capture to FILE (for profiling)
//
// BM_LoadCsv/<h>      the reader's throughput on the file.
// BM_SideBySide/<h>   best of a few rounds of each, in turn: the reader; a plain `fast_float` parse
//                     of the same bytes (already in memory, every cell after the time column parsed
//                     and summed) on as many threads as the reader uses; and, once per run,
//                     `pandas.read_csv` with `to_datetime` of the time column (python3-pandas).
//                     Counters: x_pandas = pandas' time / the reader's (goal: at least 8),
//                     x_fast_float = the reader's time / the plain parse's (goal: at most 1.5).
// BM_PeakMemory       peak memory of a load of the one-hour file in a fresh process: its peak
//                     resident size minus its resident size just before the load, against the
//                     bytes of the time axis and the values the load returns (goal: at most 1.5).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fast_float/fast_float.h>

#include "base/heap_pages.h"
#include "capture_gen.h"
#include "data/csv.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kChannels = 50;
constexpr int kRowsPerHour = 3600 * 100;

fs::path g_dir;
fs::path file_of(int hours) { return g_dir / ("capture_" + std::to_string(hours) + "h.csv"); }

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

// Runs argv in a child process (`quiet`: its errors not shown); its standard output, or nothing
// when it failed.
std::optional<std::string> run_child(std::vector<std::string> args, bool quiet = false) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

unsigned reader_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// The plain parse: the text split at line breaks into one part per thread, each line's cells
// after the first read with fast_float::from_chars and summed.
double fast_float_parse(const std::string& text, unsigned threads) {
  std::vector<std::size_t> cuts{text.find('\n') + 1};
  for (unsigned t = 1; t < threads; ++t) {
    std::size_t c = text.find('\n', text.size() / threads * t);
    cuts.push_back(c == std::string::npos ? text.size() : c + 1);
  }
  cuts.push_back(text.size());
  std::vector<double> sums(threads);
  auto part = [&](unsigned t) {
    const char* p = text.data() + cuts[t];
    const char* const e = text.data() + std::max(cuts[t], cuts[t + 1]);
    double sum = 0;
    while (p < e) {
      const char* eol =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
      if (!eol) eol = e;
      p = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(eol - p)));
      if (!p) p = eol;
      while (p < eol) {
        double v = 0;
        auto r = fast_float::from_chars(p + 1, eol, v);
        sum += v;
        p = r.ptr;
        if (p < eol && *p != ',')
          p = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(eol - p)));
        if (!p) p = eol;
      }
      p = eol + 1;
    }
    sums[t] = sum;
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(part, t);
  part(0);
  for (auto& th : pool) th.join();
  double total = 0;
  for (double s : sums) total += s;
  return total;
}

// Seconds of pandas.read_csv with to_datetime of the time column, best of `rounds` in one
// python3 process; negative when pandas cannot be run.
double pandas_seconds(const fs::path& file, int rounds) {
  static const char* kScript =
      "import sys, time\n"
      "import pandas as pd\n"
      "best = None\n"
      "for _ in range(int(sys.argv[2])):\n"
      "    t0 = time.perf_counter()\n"
      "    df = pd.read_csv(sys.argv[1])\n"
      "    df['time'] = pd.to_datetime(df['time'], format='%Y-%m-%d %H:%M:%S.%f')\n"
      "    t = time.perf_counter() - t0\n"
      "    best = t if best is None else min(best, t)\n"
      "    del df\n"
      "print(best)\n";
  // The system's interpreter too, for when another python3 comes first on the PATH.
  for (const char* python : {"python3", "/usr/bin/python3"})
    if (auto out = run_child({python, "-c", kScript, file.string(), std::to_string(rounds)}, true))
      return std::strtod(out->c_str(), nullptr);
  return -1;
}

void BM_LoadCsv(benchmark::State& state) {
  const fs::path file = file_of(static_cast<int>(state.range(0)));
  const auto size = fs::file_size(file);
  for (auto _ : state) {
    auto ds = tv::read_csv_capture(file);
    if (!ds) {
      state.SkipWithError(ds.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(ds->time.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_LoadCsv)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_SideBySide(benchmark::State& state) {
  const int hours = static_cast<int>(state.range(0));
  const fs::path file = file_of(hours);
  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const unsigned threads = reader_threads();
  double reader = 1e300, plain = 1e300;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      auto t0 = std::chrono::steady_clock::now();
      auto ds = tv::read_csv_capture(file);
      if (!ds) {
        state.SkipWithError(ds.error().c_str());
        return;
      }
      benchmark::DoNotOptimize(ds->time.data());
      ds = tv::Dataset{};
      reader = std::min(reader, seconds_since(t0));
      t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(fast_float_parse(text, threads));
      plain = std::min(plain, seconds_since(t0));
    }
  }
  std::string().swap(text);
  const double pandas = pandas_seconds(file, hours > 1 ? 2 : 3);
  const double mb = static_cast<double>(fs::file_size(file)) / 1e6;
  state.counters["threads"] = threads;
  state.counters["reader_ms"] = reader * 1e3;
  state.counters["reader_MBps"] = mb / reader;
  state.counters["fast_float_ms"] = plain * 1e3;
  state.counters["fast_float_MBps"] = mb / plain;
  state.counters["x_fast_float"] = reader / plain;
  if (pandas > 0) {
    state.counters["pandas_ms"] = pandas * 1e3;
    state.counters["x_pandas"] = pandas / reader;
  } else {
    state.SetLabel("pandas not available (apt-get install python3-pandas)");
  }
}
BENCHMARK(BM_SideBySide)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

// Runs the child mode in a fresh process and reports its figures as counters.
void BM_PeakMemory(benchmark::State& state) {
  double extra_mb = 0, data_mb = 0;
  for (auto _ : state) {
    auto out =
        run_child({fs::read_symlink("/proc/self/exe").string(), "--memory", file_of(1).string()});
    long before = 0, peak = 0;
    std::size_t data = 0;
    if (!out || std::sscanf(out->c_str(), "%ld %ld %zu", &before, &peak, &data) != 3) {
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
  tv::start_with_huge_heap_pages(argv);  // as the program starts
  if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) return memory_child(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    tv::bench::generate_capture(argv[2], nullptr, kRowsPerHour, kChannels);
    return 0;
  }

  benchmark::Initialize(&argc, argv);  // may exit (--help) before anything is written
  g_dir = fs::temp_directory_path() / ("tv_bench_csv_" + std::to_string(::getpid()));
  fs::create_directories(g_dir);
  for (int hours : {1, 4})
    tv::bench::generate_capture(file_of(hours), nullptr, hours * kRowsPerHour, kChannels);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_dir);
  return 0;
}

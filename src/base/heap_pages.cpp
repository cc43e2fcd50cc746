#include "base/heap_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/thread.h"

namespace tv {

namespace {
constexpr const char* kTunable = "glibc.malloc.hugetlb";

bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}
}  // namespace

std::string heap_huge_page_tunables(const char* current) {
  const std::string setting = std::string(kTunable) + "=1";
  if (!current || !*current) return setting;
  if (std::strstr(current, kTunable)) return {};
  return std::string(current) + ":" + setting;
}

bool huge_pages_on_request(const std::string& thp_enabled) {
  return thp_enabled.find("[madvise]") != std::string::npos;
}

void start_with_huge_heap_pages(char** argv) {
#if defined(__GLIBC__)
  if (sanitized_build() || !argv || !argv[0]) return;
  const std::string value = heap_huge_page_tunables(std::getenv("GLIBC_TUNABLES"));
  if (value.empty()) return;
  std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
  const std::string mode((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!huge_pages_on_request(mode)) return;
  const char* before = std::getenv("GLIBC_TUNABLES");
  const std::string kept = before ? before : "";
  if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not re-executed: go on as we are, the environment as it was.
  if (before)
    setenv("GLIBC_TUNABLES", kept.c_str(), 1);
  else
    unsetenv("GLIBC_TUNABLES");
#else
  (void)argv;
#endif
}

namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

std::atomic<std::size_t> g_reserve{0};
std::atomic<bool> g_filling{false};

bool on_main_thread() { return gettid() == getpid(); }

// Ends the fill when its task goes, run or not (a task the system gives no thread is dropped).
struct FillEnd {
  bool live = true;
  FillEnd() = default;
  FillEnd(FillEnd&& o) noexcept : live(o.live) { o.live = false; }
  FillEnd& operator=(FillEnd&&) = delete;
  ~FillEnd() {
    if (live) g_filling = false;
  }
};

std::uintptr_t page_size() {
  static const auto p = static_cast<std::uintptr_t>(std::max(4096L, sysconf(_SC_PAGESIZE)));
  return p;
}

// The top of the main heap: from the start of its free top chunk to the break.
struct Top {
  std::uintptr_t begin = 0, end = 0;
};

// The top last handed to the worker whole, and the break up to which the heap was handed to it
// (main thread only).
Top g_handed;
std::uintptr_t g_ready_end = 0;

std::uintptr_t current_break() {
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  return end == static_cast<std::uintptr_t>(-1) ? 0 : end;
}

#if defined(__GLIBC__)
Top main_heap_top() {
  const struct mallinfo2 mi = mallinfo2();  // keepcost: the main arena's top chunk
  const std::uintptr_t end = current_break();
  if (end == 0 || mi.keepcost > end) return {};
  const std::uintptr_t p = page_size();
  return {(end - mi.keepcost + p - 1) / p * p, end};
}
#endif

}  // namespace

void keep_heap_reserve(std::size_t bytes) {
#if defined(__GLIBC__)
  if (sanitized_build() || !on_main_thread() || bytes == 0 || g_reserve.load()) return;
  // The library's dynamic thresholds end once one is set: the block threshold is set to their
  // largest, so large blocks come from the heap as they did once the first was given back.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TOP_PAD, static_cast<int>(std::min<std::size_t>(bytes / 2, 1u << 30)));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(2 * bytes, 1u << 30)));
  g_ready_end = current_break();  // the heap there is already is the resting tend's
  g_reserve = bytes;
#else
  (void)bytes;
#endif
}

namespace {
// Hands [from, to) to a worker that faults its pages in.
void fill(std::uintptr_t from, std::uintptr_t to) {
  g_filling = true;
  WorkerTask task([from, to, end = FillEnd{}] {
    // In pieces: each holds the address space's lock only a moment.
    constexpr std::uintptr_t kPiece = std::uintptr_t{2} << 20;
    for (std::uintptr_t p = from; p < to; p += kPiece)
      (void)madvise(reinterpret_cast<void*>(p), std::min(kPiece, to - p), MADV_POPULATE_WRITE);
  });
  (void)run_on_worker(std::move(task));
}

#if defined(__GLIBC__)
// When the top was last measured: at a rest, or after a frame once the loop had not rested for
// kHeapMeasureBusyMs (main thread only).
std::chrono::steady_clock::time_point g_measured{};

// Measures the top, grows it back when most of it was taken and hands what is not yet in memory
// to the worker.
void measure_and_fill(std::size_t reserve) {
  g_measured = std::chrono::steady_clock::now();
  Top top = main_heap_top();
  if (top.end == 0) return;
  // Grown back below half the reserve (at most 24 MiB: the block that makes it grow stays under
  // the library's largest block threshold, where blocks come from the heap).
  if (top.end - top.begin < std::min(reserve / 2, std::size_t{24} << 20)) {
    // A block larger than the top makes the heap grow by it and the pad, unless a free block
    // elsewhere in the heap serves it: then held, and asked again. Given back at once, the
    // blocks join the top and the heap's free lists.
    constexpr std::size_t kGrow = std::size_t{31} << 20;
    void* held[8] = {};
    for (void*& h : held) {
      const auto brk = top.end;
      h = std::malloc(kGrow);
      if (!h || current_break() != brk) break;
    }
    for (void* h : held) std::free(h);
    top = main_heap_top();
    if (top.end == 0) return;
  }
  // The top as it was last handed over: nothing new to fault in.
  if (top.begin == g_handed.begin && top.end == g_handed.end) return;
  g_handed = top;
  g_ready_end = top.end;
  // All of it: the pages already in memory cost the worker only a look at the page table, and a
  // part given back to the system and taken again is found too.
  fill(top.begin, top.end);
}
#endif
}  // namespace

void tend_heap_reserve(bool resting) {
#if defined(__GLIBC__)
  const std::size_t reserve = g_reserve.load(std::memory_order_relaxed);
  if (!reserve || !on_main_thread() || g_filling.load()) return;
  if (!resting) {
    const std::uintptr_t brk = current_break();
    if (brk < g_ready_end) g_ready_end = brk;  // given back to the system
    if (brk > g_ready_end) {
      const std::uintptr_t from = g_ready_end;
      g_ready_end = brk;
      fill(from, brk);
      return;
    }
    // Frames that follow each other without a rest (a drag, a replay, pictures landing) may
    // take the top without growing the heap: measured now and then all the same.
    if (std::chrono::steady_clock::now() - g_measured <
        std::chrono::milliseconds(kHeapMeasureBusyMs))
      return;
  }
  measure_and_fill(reserve);
#else
  (void)resting;
#endif
}

std::size_t heap_reserve() { return g_reserve.load(); }

bool heap_reserve_possible() {
#if defined(__GLIBC__)
  return !sanitized_build();
#else
  return false;
#endif
}

HeapTop heap_top() {
  HeapTop out;
#if defined(__GLIBC__)
  const Top top = main_heap_top();
  if (top.end <= top.begin) return out;
  out.begin = top.begin;
  out.free = top.end - top.begin;
  const std::uintptr_t p = page_size();
  std::vector<unsigned char> in((out.free + p - 1) / p);
  if (mincore(reinterpret_cast<void*>(top.begin), out.free, in.data()) != 0) return out;
  for (unsigned char c : in) out.resident += (c & 1) ? p : 0;
  out.resident = std::min(out.resident, out.free);
#endif
  return out;
}

}  // namespace tv

// The heap in transparent huge pages. Where the kernel gives huge pages only to memory that
// asks for them ("madvise", Debian's default), every fresh 4 KiB page the program touches costs
// a fault of its own: opening a long recording, a window's first buffers and the GL driver's
// first frame touch hundreds of megabytes, and on a virtual machine a fault costs 10 to 20 µs.
// The C library asks for huge pages for its heap when its tunable says so, and it reads its
// tunables only as the program starts: so the program starts again, once, with it set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tv {

// The GLIBC_TUNABLES value that adds the heap's huge pages to `current` (the variable's value,
// or null), or "" when `current` already decides it (the user's own choice is kept).
std::string heap_huge_page_tunables(const char* current);

// True when the kernel gives huge pages only on request ("[madvise]" in `thp_enabled`, the
// text of /sys/kernel/mm/transparent_hugepage/enabled): then the request pays.
bool huge_pages_on_request(const std::string& thp_enabled);

// Called first in main, before any thread: re-executes the program (/proc/self/exe, the same
// arguments and environment) with the heap's huge pages asked for, when they would pay and are
// not asked for yet. Returns only when nothing is to be done or the re-execution failed; a
// sanitized build (its own allocator) and another C library do nothing.
void start_with_huge_heap_pages(char** argv);

// A ready reserve at the top of the frame thread's heap. On these machines the first touch of
// memory the process never had is what the frame opening a layout waits for: the GL driver's
// first buffers for the whole screen, the windows' first lists (26 MB of fresh heap, 90 ms of
// the kernel finding and clearing pages at 1 h). The program's main thread keeps `bytes` free at
// the top of its heap, and a worker faults those pages in beforehand, so that what a frame takes
// from the heap is ready.
inline constexpr std::size_t kHeapReserveBytes = std::size_t{64} << 20;

// Sets the C library's heap so that its top keeps the reserve: every growth adds half of
// `bytes` beyond what it was for, the top is given back only beyond twice the reserve, and blocks
// up to the library's own largest threshold (32 MiB) come from the heap. From the main thread,
// once; nothing in a sanitized build, on another thread or with another C library.
void keep_heap_reserve(std::size_t bytes = kHeapReserveBytes);

// From the main thread. After a frame (`resting` false): the heap the frame grew is handed to a
// worker that faults it in (the break only is read). As the thread is about to wait for input
// (`resting` true), and after a frame once kHeapMeasureBusyMs have passed without a rest: the top
// of the heap is measured too (which walks the library's free lists, up to a millisecond), grown
// back when less than half the reserve is left, and what of it is not yet in memory handed to
// the worker. One fill at a time.
void tend_heap_reserve(bool resting);
inline constexpr int kHeapMeasureBusyMs = 250;

// The reserve's size once kept, else 0; whether this build can keep one at all (not with a
// sanitizer's allocator or another C library).
std::size_t heap_reserve();
bool heap_reserve_possible();

// The bytes at the top of the main thread's heap now, and how many of them are in memory (tests).
struct HeapTop {
  std::uintptr_t begin = 0;
  std::size_t free = 0, resident = 0;
};
HeapTop heap_top();

}  // namespace tv

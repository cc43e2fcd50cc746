// The heap in transparent huge pages. Where the kernel gives huge pages only to memory that
// asks for them ("madvise", Debian's default), every fresh 4 KiB page the program touches costs
// a fault of its own: opening a long recording, a window's first buffers and the GL driver's
// first frame touch hundreds of megabytes, and on a virtual machine a fault costs 10 to 20 µs.
// The C library asks for huge pages for its heap when its tunable says so, and it reads its
// tunables only as the program starts: so the program starts again, once, with it set.
#pragma once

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

}  // namespace tv

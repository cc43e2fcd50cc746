// Whole-file reading and the atomic write used for every file the program writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tv {

// The operating system's text for an errno value.
std::string os_error_text(int err);

// The path as display text (invalid sequences replaced).
std::string path_display(const std::filesystem::path& p);

// A file descriptor that is closed when its holder goes out of scope.
struct FdGuard {
  int fd = -1;
  FdGuard() = default;
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard();
};

// A freshly reserved buffer of many megabytes about to be filled (`n` bytes at `p`): asks for
// huge pages and maps it in one call. Taking its page faults one 4 KiB page at a time can cost
// more than the reading itself on virtual machines. Only hints; smaller buffers are left alone.
void prepare_large_buffer(void* p, std::size_t n);

// The whole file. The error is the operating system's text, without any prefix.
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& p);
Result<std::string> read_text_file(const std::filesystem::path& p);

// Writes `data` to a temporary file in the same folder, then renames it over `p`.
// An existing file that the user cannot write is left as it is and the call fails like a
// write error. The error is the operating system's text.
Result<void> write_file_atomic(const std::filesystem::path& p, std::span<const std::uint8_t> data);
Result<void> write_file_atomic(const std::filesystem::path& p, std::string_view text);

// The two halves of write_file_atomic, for a file written piece by piece (a video): a new,
// exclusively created temporary file beside `p` (same folder, so that the rename replaces `p`
// in one step), with the permissions of `p` when it exists; `p` itself is refused as
// write_file_atomic refuses it. Returns the temporary path; `fd` is open for writing.
Result<std::filesystem::path> create_temp_beside(const std::filesystem::path& p, FdGuard& fd);
// Flushes and closes `fd`, then renames `tmp` over `p`. On failure `tmp` is removed.
Result<void> commit_temp_file(FdGuard& fd, const std::filesystem::path& tmp, const std::filesystem::path& p);

}  // namespace tv

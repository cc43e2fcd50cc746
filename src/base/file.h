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

// The two halves of write_file_atomic, for a file written piece by piece (a video): a new
// temporary file in the folder of `p` (so that the rename replaces `p` in one step), unnamed
// where the file system allows it and else created exclusively as the returned path, held
// under a lock until its commit; it has the permissions of `p` when that is a regular file,
// without the set-id bits, and the default ones otherwise; a regular `p` is refused as
// write_file_atomic refuses it. Temporary files beside `p` that a killed writer left are
// removed first. Returns the temporary path; `fd` is open for writing.
Result<std::filesystem::path> create_temp_beside(const std::filesystem::path& p, FdGuard& fd);
// Flushes `fd`, names the file `tmp` (or another free temporary name) when it has none, renames
// it over `p` and closes `fd`. On failure the temporary file is removed.
Result<void> commit_temp_file(FdGuard& fd, const std::filesystem::path& tmp, const std::filesystem::path& p);
// Closes `fd` and removes the temporary file: a save given up.
void discard_temp_file(FdGuard& fd, const std::filesystem::path& tmp);

}  // namespace tv

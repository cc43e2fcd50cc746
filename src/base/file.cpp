#include "base/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/utf.h"

namespace tv {

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* s = strerror_r(err, buf, sizeof buf);
  return fmt::format("{} (os error {})", s, err);
}

std::string path_display(const std::filesystem::path& p) { return utf8_lossy(p.native()); }

FdGuard::~FdGuard() {
  if (fd >= 0) ::close(fd);
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void prepare_large_buffer(void* p, std::size_t n) {
  if (n < (std::size_t{8} << 20)) return;
  const std::uintptr_t page = 4096;
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(page - 1);
  if (end <= start) return;
  ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& p) {
  FdGuard f;
  f.fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return fail(os_error_text(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  // Straight into the result at the size the file has now, then in steps for whatever it
  // gained meanwhile: one copy of the data, not two.
  std::vector<std::uint8_t> out;
  if (st.st_size > 0) {
    out.reserve(static_cast<std::size_t>(st.st_size));
    prepare_large_buffer(out.data(), out.capacity());
    out.resize(static_cast<std::size_t>(st.st_size));
  }
  std::size_t done = 0;
  std::uint8_t more[1 << 16];
  for (;;) {
    const bool into_out = done < out.size();
    ssize_t n = into_out ? ::read(f.fd, out.data() + done, out.size() - done) : ::read(f.fd, more, sizeof more);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    if (!into_out) out.insert(out.end(), more, more + n);
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
}

Result<std::string> read_text_file(const std::filesystem::path& p) {
  auto b = read_whole_file(p);
  if (!b) return fail(b.error());
  return std::string(b->begin(), b->end());
}

namespace {

// Our temporary files are named ".NAME.XXXXXXXX.tmp" beside NAME (eight hexadecimal digits).
std::string temp_name(const std::string& target, unsigned value) {
  return fmt::format(".{}.{:08x}.tmp", target, value);
}

bool is_temp_name_of(std::string_view entry, std::string_view target) {
  if (entry.size() != target.size() + 14 || entry[0] != '.' || !entry.ends_with(".tmp")) return false;
  if (entry.substr(1, target.size()) != target || entry[target.size() + 1] != '.') return false;
  for (char c : entry.substr(target.size() + 2, 8))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A writer holds its temporary file under an exclusive lock from its creation to its rename,
// and the lock goes with the process: a temporary file of ours whose lock is free was left by
// a writer that was killed, and nothing will ever finish it.
void remove_stale_temps(const std::filesystem::path& dir, const std::string& target) {
  FdGuard d;
  d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d.fd < 0) return;
  DIR* listing = ::fdopendir(::dup(d.fd));
  if (!listing) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(listing))
    if (is_temp_name_of(e->d_name, target)) stale.emplace_back(e->d_name);
  ::closedir(listing);
  for (const std::string& name : stale) {
    FdGuard f;
    f.fd = ::openat(d.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(f.fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(d.fd, name.c_str(), 0);
  }
}

}  // namespace

Result<std::filesystem::path> create_temp_beside(const std::filesystem::path& p, FdGuard& f) {
  // What is at the path itself, not what a link there points to: a new file takes the
  // permissions of the regular file it replaces, never the set-id bits, and the default ones
  // over anything else.
  struct stat st {};
  const bool exists = ::lstat(p.c_str(), &st) == 0;
  const bool regular = exists && S_ISREG(st.st_mode);
  if (exists && S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  if (regular) {
    // A write-protected target stays protected: refuse as the plain write would.
    if (::access(p.c_str(), W_OK) != 0) return fail(os_error_text(errno));
    // Root passes access(); a file without any write bit is still meant to stay as it is.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return fail(os_error_text(EACCES));
  }
  std::filesystem::path dir = p.parent_path();
  if (dir.empty()) dir = ".";
  const std::string target = p.filename().string();
  remove_stale_temps(dir, target);
  std::random_device rd;
  std::filesystem::path tmp = dir / temp_name(target, rd());
  // An unnamed file first: killed before its commit, the writer leaves nothing behind. The name
  // is given at the commit.
  f.fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  for (int attempt = 0; attempt < 16 && f.fd < 0; ++attempt) {
    tmp = dir / temp_name(target, rd());
    f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (f.fd < 0 && errno != EEXIST) return fail(os_error_text(errno));
  }
  if (f.fd < 0) return fail(os_error_text(EEXIST));
  ::flock(f.fd, LOCK_EX | LOCK_NB);
  if (regular) ::fchmod(f.fd, st.st_mode & 0777);
  return tmp;
}

namespace {
// Gives an unnamed file the name `tmp` (another free one of ours when that is taken).
Result<void> link_unnamed(int fd, std::filesystem::path& tmp) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
  if (st.st_nlink > 0) return {};
  const std::string proc = fmt::format("/proc/self/fd/{}", fd);
  const std::string target = tmp.filename().string().substr(1, tmp.filename().string().size() - 14);
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    if (errno != EEXIST) return fail(os_error_text(errno));
    tmp = tmp.parent_path() / temp_name(target, rd());
  }
  return fail(os_error_text(EEXIST));
}
}  // namespace

void discard_temp_file(FdGuard& f, const std::filesystem::path& tmp) {
  if (f.fd < 0) return;
  struct stat st {};
  // An unnamed file goes with its descriptor; the name is only ours once it was linked.
  if (::fstat(f.fd, &st) == 0 && st.st_nlink > 0) ::unlink(tmp.c_str());
  ::close(f.fd);
  f.fd = -1;
}

Result<void> commit_temp_file(FdGuard& f, const std::filesystem::path& tmp_path, const std::filesystem::path& p) {
  std::filesystem::path tmp = tmp_path;
  auto drop = [&](int e) -> Result<void> {
    discard_temp_file(f, tmp);
    return fail(os_error_text(e));
  };
  if (::fsync(f.fd) != 0) return drop(errno);
  if (auto linked = link_unnamed(f.fd, tmp); !linked) {
    ::close(f.fd);
    f.fd = -1;
    return fail(linked.error());
  }
  // Renamed while still locked, so that no other writer takes it for a stale one.
  if (::rename(tmp.c_str(), p.c_str()) != 0) return drop(errno);
  const int closed = ::close(f.fd);
  f.fd = -1;
  if (closed != 0) return fail(os_error_text(errno));
  return {};
}

Result<void> write_file_atomic(const std::filesystem::path& p, std::span<const std::uint8_t> data) {
  FdGuard f;
  auto tmp = create_temp_beside(p, f);
  if (!tmp) return fail(tmp.error());
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(f.fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      discard_temp_file(f, *tmp);
      return fail(os_error_text(e));
    }
    done += static_cast<std::size_t>(n);
  }
  return commit_temp_file(f, *tmp, p);
}

Result<void> write_file_atomic(const std::filesystem::path& p, std::string_view text) {
  return write_file_atomic(
      p, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace tv

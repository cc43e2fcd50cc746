#include "base/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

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

Result<std::filesystem::path> create_temp_beside(const std::filesystem::path& p, FdGuard& f) {
  // A write-protected target stays protected: refuse as the plain write would.
  struct stat st {};
  bool exists = ::stat(p.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
    if (::access(p.c_str(), W_OK) != 0) return fail(os_error_text(errno));
    // Root passes access(); a file without any write bit is still meant to stay as it is.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return fail(os_error_text(EACCES));
  }
  std::filesystem::path dir = p.parent_path();
  if (dir.empty()) dir = ".";
  std::random_device rd;
  std::filesystem::path tmp;
  for (int attempt = 0; attempt < 16 && f.fd < 0; ++attempt) {
    tmp = dir / fmt::format(".{}.{:08x}.tmp", p.filename().string(), rd());
    f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (f.fd < 0 && errno != EEXIST) return fail(os_error_text(errno));
  }
  if (f.fd < 0) return fail(os_error_text(EEXIST));
  if (exists) ::fchmod(f.fd, st.st_mode & 07777);
  return tmp;
}

Result<void> commit_temp_file(FdGuard& f, const std::filesystem::path& tmp, const std::filesystem::path& p) {
  if (::fsync(f.fd) != 0) {
    int e = errno;
    ::close(f.fd);
    f.fd = -1;
    ::unlink(tmp.c_str());
    return fail(os_error_text(e));
  }
  if (::close(f.fd) != 0) {
    f.fd = -1;
    int e = errno;
    ::unlink(tmp.c_str());
    return fail(os_error_text(e));
  }
  f.fd = -1;
  if (::rename(tmp.c_str(), p.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fail(os_error_text(e));
  }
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
      ::close(f.fd);
      f.fd = -1;
      ::unlink(tmp->c_str());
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

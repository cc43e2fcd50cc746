// Little helpers for tests that build binary files: little-endian stores, a temporary file and a
// temporary folder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tv::test {

using ByteVec = std::vector<std::uint8_t>;

// Stores `v` little-endian at `off`, growing the buffer when needed.
template <class T>
void put_le(ByteVec& b, std::size_t off, T v) {
  if (b.size() < off + sizeof(T)) b.resize(off + sizeof(T));
  unsigned char raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof(T));
  for (std::size_t i = 0; i < sizeof(T); ++i) b[off + i] = raw[i];  // tests run little-endian
}

inline void put_bytes(ByteVec& b, std::size_t off, const void* p, std::size_t n) {
  if (b.size() < off + n) b.resize(off + n);
  std::memcpy(b.data() + off, p, n);
}

inline void put_text(ByteVec& b, std::size_t off, const std::string& s) { put_bytes(b, off, s.data(), s.size()); }

// A file in the temporary folder, removed when the object goes.
class TempFile {
 public:
  TempFile(const ByteVec& bytes, const std::string& ext) {
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("tv_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + ext);
    std::ofstream f(path_, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A folder in the temporary folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("tv_dir_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` at the relative path `rel`, creating its folders; returns the full path.
  std::filesystem::path write(const std::string& rel, std::string_view bytes) const {
    const auto p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::filesystem::path write(const std::string& rel, const ByteVec& bytes) const {
    return write(rel, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tv::test

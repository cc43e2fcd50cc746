// Real RINEX files of the shared test data folder, unpacked when gzipped.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/file.h"
#include "base/utf.h"
#include "base/zlib.h"

namespace tv::test {

inline std::filesystem::path rinex_dir() {
  return std::filesystem::path(TV_REALDATA_DIR) / "rinex";
}

// The file's text, gunzipped when its name ends in .gz; nullopt when it is not there.
inline std::optional<std::string> rinex_text(const std::string& name) {
  auto bytes = read_whole_file(rinex_dir() / name);
  if (!bytes) return std::nullopt;
  if (ascii_iends_with(name, ".gz")) {
    auto raw = gzip_inflate(*bytes);
    if (!raw) return std::nullopt;
    return std::string(raw->begin(), raw->end());
  }
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace tv::test

#define TV_REALDATA_OR_SKIP(var, name)                         \
  auto var##_opt = ::tv::test::rinex_text(name);               \
  if (!var##_opt) GTEST_SKIP() << "real data absent: " << name; \
  const std::string& var = *var##_opt

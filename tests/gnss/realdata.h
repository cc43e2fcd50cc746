// Real RINEX files of the shared test data folder, unpacked when gzipped.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/file.h"
#include "base/utf.h"
#include "gnss/crinex.h"
#include "gnss/rinex.h"
#include "gnss/rinex_nav.h"

namespace tv::test {

inline std::filesystem::path rinex_dir() {
  return std::filesystem::path(TV_REALDATA_DIR) / "rinex";
}

// The file's text, gunzipped when its name ends in .gz; nullopt when it is not there.
inline std::optional<std::string> rinex_text(const std::string& name) {
  auto bytes = read_whole_file(rinex_dir() / name);
  if (!bytes) return std::nullopt;
  if (ascii_iends_with(name, ".gz")) {
    auto raw = gunzip_to_vec(*bytes);
    if (!raw) return std::nullopt;
    return std::string(raw->begin(), raw->end());
  }
  return std::string(bytes->begin(), bytes->end());
}

// The full-day NYA1 observations, decoded and read once per test program.
inline const RinexObs* nya1_observations() {
  static const std::optional<RinexObs> obs = []() -> std::optional<RinexObs> {
    auto crx = rinex_text("NYA100NOR_S_20241240000_01D_30S_MO.crx.gz");
    if (!crx) return std::nullopt;
    auto text = crinex3_to_rinex(*crx);
    if (!text) return std::nullopt;
    auto r = read_rinex_obs(*text, -1e300, 1e300);
    if (!r) return std::nullopt;
    return std::move(*r);
  }();
  return obs ? &*obs : nullptr;
}

}  // namespace tv::test

#define TV_REALDATA_OR_SKIP(var, name)                         \
  auto var##_opt = ::tv::test::rinex_text(name);               \
  if (!var##_opt) GTEST_SKIP() << "real data absent: " << name; \
  const std::string& var = *var##_opt

#define TV_NYA1_OR_SKIP(var)                                                   \
  const ::tv::RinexObs* var = ::tv::test::nya1_observations();                 \
  if (!var) GTEST_SKIP() << "real data absent: NYA1 observations"

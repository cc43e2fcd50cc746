// Files written by other tools, for the tests that read them. They live outside the repository:
// in the folder named by the environment variable TV_REALDATA, else in `realdata` of the shared
// folder beside the source tree (TV_REALDATA_DIR, set by the build). A test that reads them
// starts with TV_REQUIRE_REALDATA(): without the folder it is skipped with a message naming the
// folder; with it, a missing or unreadable file is a failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/file.h"
#include "base/utf.h"
#include "gnss/crinex.h"
#include "gnss/rinex.h"
#include "gnss/rinex_nav.h"

namespace tv::test {

inline std::filesystem::path realdata_root() {
  if (const char* d = std::getenv("TV_REALDATA"); d && *d) return d;
  return TV_REALDATA_DIR;
}

inline bool realdata_present() { return std::filesystem::is_directory(realdata_root()); }

inline std::string realdata_absent_message() {
  return "real data folder absent: " + realdata_root().string() +
         " (set TV_REALDATA to the folder of real files)";
}

// A sub-folder or file of the real data folder ("mvt", "obj/fuze.obj").
inline std::filesystem::path realdata_dir(const std::filesystem::path& sub) {
  return realdata_root() / sub;
}

// ---- RINEX files ------------------------------------------------------------------------------

inline std::filesystem::path rinex_dir() { return realdata_dir("rinex"); }

// The file's text, gunzipped when its name ends in .gz; nullopt when it cannot be read.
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

// Skips the test when the real data folder is absent.
#define TV_REQUIRE_REALDATA()           \
  if (::tv::test::realdata_present()) { \
  } else                                \
    GTEST_SKIP() << ::tv::test::realdata_absent_message()

// `var`: the text of the RINEX file `name` (skipped without the folder, failed without the file).
#define TV_RINEX_OR_SKIP(var, name)                                                        \
  TV_REQUIRE_REALDATA();                                                                   \
  auto var##_opt = ::tv::test::rinex_text(name);                                           \
  ASSERT_TRUE(var##_opt) << "cannot read " << (::tv::test::rinex_dir() / (name)).string(); \
  const std::string& var = *var##_opt

// `var`: the NYA1 day's observations (skipped without the folder, failed when they do not read).
#define TV_NYA1_OR_SKIP(var)                                         \
  TV_REQUIRE_REALDATA();                                             \
  const ::tv::RinexObs* var = ::tv::test::nya1_observations();       \
  ASSERT_NE(var, nullptr) << "cannot read the NYA1 observations in " \
                          << ::tv::test::rinex_dir().string()

// Every test runs with an empty home folder of the test process's own, removed at the end.
// The app's frame saves the layout there as the program does, and the open routine reads it
// back: with the user's own home, or one home for the whole process, one test's windows (or
// those of the program run by hand) were restored into the next test's recording. The caches
// (glyph atlas, shaders) stay in the user's cache folder, so a fresh home builds no atlas again.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace {

class FreshHome final : public testing::EmptyTestEventListener {
 public:
  static constexpr const char* kPrefix = "/tmp/telvarin-test-home-";

  FreshHome() {
    const char* home = std::getenv("HOME");
    // A death test's child, run again from the start, keeps its parent's home.
    if (home && std::string(home).rfind(kPrefix, 0) == 0) return;
    if (home && home[0] == '/' && !std::getenv("XDG_CACHE_HOME"))
      ::setenv("XDG_CACHE_HOME", (std::string(home) + "/.cache").c_str(), 1);
    std::string pattern = std::string(kPrefix) + "XXXXXX";
    if (::mkdtemp(pattern.data())) {
      dir_ = pattern;
      ::setenv("HOME", dir_.c_str(), 1);
    }
    ::unsetenv("USERPROFILE");
  }
  ~FreshHome() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Before each test: the home emptied of what earlier tests saved in it.
  void OnTestStart(const testing::TestInfo&) override {
    if (dir_.empty()) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec))
      std::filesystem::remove_all(entry.path(), ec);
  }

 private:
  std::string dir_;
};

// Owned by the test run's listeners; the run outlives every test, so the folder goes when the
// listeners are destroyed with it.
[[maybe_unused]] const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
  return true;
}();

}  // namespace

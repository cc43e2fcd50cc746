#include "base/heap_pages.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tv {

namespace {
constexpr const char* kTunable = "glibc.malloc.hugetlb";

bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}
}  // namespace

std::string heap_huge_page_tunables(const char* current) {
  const std::string setting = std::string(kTunable) + "=1";
  if (!current || !*current) return setting;
  if (std::strstr(current, kTunable)) return {};
  return std::string(current) + ":" + setting;
}

bool huge_pages_on_request(const std::string& thp_enabled) {
  return thp_enabled.find("[madvise]") != std::string::npos;
}

void start_with_huge_heap_pages(char** argv) {
#if defined(__GLIBC__)
  if (sanitized_build() || !argv || !argv[0]) return;
  const std::string value = heap_huge_page_tunables(std::getenv("GLIBC_TUNABLES"));
  if (value.empty()) return;
  std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
  const std::string mode((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!huge_pages_on_request(mode)) return;
  const char* before = std::getenv("GLIBC_TUNABLES");
  const std::string kept = before ? before : "";
  if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not re-executed: go on as we are, the environment as it was.
  if (before)
    setenv("GLIBC_TUNABLES", kept.c_str(), 1);
  else
    unsetenv("GLIBC_TUNABLES");
#else
  (void)argv;
#endif
}

}  // namespace tv

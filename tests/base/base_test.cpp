#include <sys/resource.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/bytes.h"
#include "base/channel.h"
#include "base/file.h"
#include "base/heap_pages.h"
#include "base/lang.h"
#include "base/result.h"
#include "base/utf.h"
#include "base/zlib.h"

namespace tv {
namespace {

Result<int> half(int x) {
  if (x % 2) return fail(trf("{} est impair", "{} is odd", x));
  return x / 2;
}

TEST(Result, ValueAndMessage) {
  UI_LANG = 1;
  auto a = half(4);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, 2);
  auto b = half(3);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error(), "3 is odd");
  UI_LANG = 0;
  EXPECT_EQ(half(5).error(), "5 est impair");
  Result<void> ok;
  EXPECT_TRUE(ok);
  Result<std::string> s = std::string("x");
  EXPECT_EQ(*s, "x");
}

TEST(Bytes, BoundsAreChecked) {
  const std::uint8_t d[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(load_le<std::uint16_t>(d, 0), 0x0201);
  EXPECT_EQ(load_be<std::uint16_t>(d, 0), 0x0102);
  EXPECT_EQ(load_le<std::uint32_t>(d, 1), 0x05040302u);
  EXPECT_FALSE(load_le<std::uint32_t>(d, 2));
  EXPECT_FALSE(load_le<std::uint8_t>(d, UINT64_MAX));
  EXPECT_FALSE(load_bytes(d, 4, UINT64_MAX));
  ByteReader r(d);
  std::uint32_t v;
  ASSERT_TRUE(r.le(v));
  EXPECT_FALSE(r.le(v));
  EXPECT_EQ(r.pos(), 4u);
}

TEST(Utf, ValidationDecodingTrimming) {
  EXPECT_TRUE(is_valid_utf8("abc °C €"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_EQ(utf8_lossy(std::string_view("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
  const std::uint8_t le[] = {'A', 0, 0x3D, 0xD8, 0x00, 0xDE};  // A, U+1F600
  EXPECT_EQ(utf16le_to_utf8(le), "A\xF0\x9F\x98\x80");
  const std::uint8_t l1[] = {0xB0, 'C'};
  EXPECT_EQ(latin1_to_utf8(l1), "°C");
  EXPECT_EQ(trim_unicode("\xC2\xA0 x y\t\xE3\x80\x80"), "x y");
  EXPECT_EQ(trim_unicode("   "), "");
  EXPECT_EQ(trim_unicode("é"), "é");
}

TEST(Zlib, RoundTripAndCap) {
  std::string text(100000, 'a');
  std::span<const std::uint8_t> in(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  auto z = zlib_deflate(in);
  auto back = zlib_inflate(z);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), text.size());
  EXPECT_FALSE(zlib_inflate(z, 1000));
  EXPECT_TRUE(zlib_inflate(z, text.size()));
  auto g = gzip_inflate(gzip_deflate(in), 200000);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->size(), text.size());
  auto r = raw_inflate(raw_deflate(in));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), text.size());
  z.resize(z.size() / 2);
  EXPECT_FALSE(zlib_inflate(z));
  const std::uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_FALSE(zlib_inflate(junk));
}

TEST(File, AtomicWriteKeepsProtectedFiles) {
  auto dir = std::filesystem::temp_directory_path() / "tv_base_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto p = dir / "a.txt";
  ASSERT_TRUE(write_file_atomic(p, std::string_view("one")));
  ASSERT_TRUE(write_file_atomic(p, std::string_view("two")));
  EXPECT_EQ(*read_text_file(p), "two");
  std::filesystem::permissions(p, std::filesystem::perms::owner_read);
  EXPECT_FALSE(write_file_atomic(p, std::string_view("three")));
  EXPECT_EQ(*read_text_file(p), "two");
  EXPECT_FALSE(read_whole_file(dir / "missing"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  std::filesystem::remove_all(dir);
}

std::vector<std::string> entries_of(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A new file takes the permissions of the regular file it replaces, without the set-id bits,
// and the default ones when a link or anything else stands at the path.
TEST(File, AtomicWriteModesComeFromTheRegularFileReplacedOnly) {
  auto dir = std::filesystem::temp_directory_path() / ("tv_mode_test." + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const mode_t fresh = 0644 & ~mask;
  auto mode_of = [](const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << p;
    return st.st_mode & 07777;
  };
  const auto setuid_program = dir / "program";
  ASSERT_TRUE(write_file_atomic(setuid_program, std::string_view("#!/bin/sh\n")));
  ASSERT_EQ(::chmod(setuid_program.c_str(), 04755), 0);
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> plant;
    mode_t mode;
  };
  const Case cases[] = {
      {"nothing there", [](const std::filesystem::path&) {}, fresh},
      {"a link to a device", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }, fresh},
      {"a link to a set-id program",
       [&](const std::filesystem::path& p) { std::filesystem::create_symlink(setuid_program, p); }, fresh},
      {"a set-id program itself",
       [](const std::filesystem::path& p) {
         ASSERT_TRUE(write_file_atomic(p, std::string_view("x")));
         ASSERT_EQ(::chmod(p.c_str(), 06750), 0);
       },
       0750},
      {"a file of mode 600",
       [](const std::filesystem::path& p) {
         ASSERT_TRUE(write_file_atomic(p, std::string_view("x")));
         ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
       },
       0600},
  };
  for (const Case& c : cases) {
    const auto p = dir / "saved.gz";
    c.plant(p);
    ASSERT_TRUE(write_file_atomic(p, std::string_view("downloaded"))) << c.what;
    EXPECT_EQ(mode_of(p), c.mode) << c.what;
    EXPECT_EQ(*read_text_file(p), "downloaded") << c.what;
    std::filesystem::remove(p);
  }
  EXPECT_EQ(mode_of(setuid_program), 04755u);
  EXPECT_EQ(*read_text_file(setuid_program), "#!/bin/sh\n");
  std::filesystem::remove_all(dir);
}

// A writer killed in the middle of a save leaves nothing that the next save to the same place
// does not clear; a temporary file that a live writer holds, or that is not ours, stays.
TEST(File, AKilledSaveLeavesNoTemporaryFile) {
  auto dir = std::filesystem::temp_directory_path() / ("tv_kill_test." + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto p = dir / "layout.json";
  ASSERT_TRUE(write_file_atomic(p, std::string_view("old")));
  for (int k = 0; k < 3; ++k) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FdGuard fd;
      auto tmp = create_temp_beside(p, fd);
      if (tmp) (void)!::write(fd.fd, "half a sa", 9);
      ::kill(::getpid(), SIGKILL);
      std::_Exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  // A temporary file left by a writer on a file system without unnamed files, one that a
  // live writer holds, and files that are not ours.
  const std::string left = ".layout.json.0badf00d.tmp", held = ".layout.json.12345678.tmp";
  for (const std::string& name : {left, held, std::string(".layout.json.notours.tmp"), std::string(".other.0badf00d.tmp")})
    ASSERT_TRUE(write_file_atomic(dir / name, std::string_view("x")));
  FdGuard holder;
  holder.fd = ::open((dir / held).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder.fd, LOCK_EX | LOCK_NB), 0);

  ASSERT_TRUE(write_file_atomic(p, std::string_view("new")));
  EXPECT_EQ(*read_text_file(p), "new");
  EXPECT_EQ(entries_of(dir), (std::vector<std::string>{".layout.json.12345678.tmp", ".layout.json.notours.tmp",
                                                       ".other.0badf00d.tmp", "layout.json"}));
  std::filesystem::remove_all(dir);
}

TEST(Channel, WorkerResultsAndSenderGone) {
  auto [tx, rx] = make_channel<int>();
  std::thread t([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 3; ++i) tx.send(i);
  });
  t.join();
  std::vector<int> got;
  while (auto v = rx.try_recv()) got.push_back(*v);
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(rx.disconnected());

  auto [s1, r1] = make_oneshot<std::string>();
  std::optional<std::string> out;
  EXPECT_EQ(r1.poll(out), PollState::Pending);
  std::move(s1).send("done");
  EXPECT_EQ(r1.poll(out), PollState::Ready);
  EXPECT_EQ(out, "done");

  auto [s2, r2] = make_oneshot<int>();
  { auto gone = std::move(s2); }
  std::optional<int> none;
  EXPECT_EQ(r2.poll(none), PollState::SenderGone);
}

// The tunable that puts the heap in huge pages joins what the variable holds, and a value that
// already decides it (the user's own) is kept; the request pays only where the kernel waits for it.
TEST(HeapPages, TunablesAndWhenTheyPay) {
  struct Case {
    const char* current;
    const char* expected;
  } cases[] = {
      {nullptr, "glibc.malloc.hugetlb=1"},
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlb=0", ""},
      {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(heap_huge_page_tunables(c.current), c.expected) << (c.current ? c.current : "(unset)");
  EXPECT_TRUE(huge_pages_on_request("always [madvise] never\n"));
  EXPECT_FALSE(huge_pages_on_request("[always] madvise never\n"));
  EXPECT_FALSE(huge_pages_on_request("always madvise [never]\n"));
  EXPECT_FALSE(huge_pages_on_request(""));  // no such file: nothing to gain
}

// Once tended, the top of the main thread's heap holds the reserve in memory: a block the thread
// then takes and fills faults no page (without it, one a page), and once most of the top is
// taken, tending grows it back, ready again.
TEST(HeapPages, TheTendedReserveIsInMemoryBeforeTheThreadTakesIt) {
  if (!heap_reserve_possible())
    GTEST_SKIP() << "no reserve in this build (a sanitizer's allocator)";
  keep_heap_reserve(std::size_t{24} << 20);
  ASSERT_GT(heap_reserve(), 0u);
  const std::size_t want = heap_reserve() / 2;
  const auto ready = [&] {
    for (int i = 0; i < 1000; ++i) {
      tend_heap_reserve(true);
      const HeapTop t = heap_top();
      if (t.free >= want && t.resident >= t.free) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  const auto faults = [] {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt + u.ru_majflt;
  };
  std::vector<void*> kept;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(ready()) << "round " << round;
    // Most of what is free at the top: the next round finds it grown back.
    const std::size_t bytes = heap_top().free * 3 / 4;
    const long before = faults();
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    ASSERT_NE(block, nullptr);
    for (std::size_t i = 0; i < bytes; i += 4096) block[i] = static_cast<unsigned char>(i);
    EXPECT_LT(faults() - before, 16) << "round " << round << ": " << bytes / 4096 << " pages";
    kept.push_back(block);
  }
  for (void* p : kept) std::free(p);
}

}  // namespace
}  // namespace tv

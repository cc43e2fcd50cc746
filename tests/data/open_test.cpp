/*
 * Checks that load_dataset_by_extension hands each path to the right reader and passes its result
 * or error on. For plain files the outcome is compared, as text, with that of each reader called
 * directly on the same file. Archives and folders are built in a temporary folder, since for them
 * the content decides too: a zip may hold a WinTAX run or a MAT file, and a .ztx path may be a
 * folder or a file. The last two tests deal with memory, one by measuring the peak and one by
 * limiting a child process.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/lang.h"
#include "data/brx.h"
#include "data/csv.h"
#include "data/mat.h"
#include "data/motec.h"
#include "data/open.h"
#include "data/pds.h"
#include "data/wintax.h"
#include "support/mat_fixture.h"
#include "support/peak_memory.h"
#include "support/sanitizer.h"
#include "support/wintax_fixture.h"

#include <sys/resource.h>

namespace tv {
namespace {

using namespace tv::test;
using Reader = std::function<Result<Dataset>(const std::filesystem::path&)>;

class Open : public ::testing::Test {
 protected:
  void SetUp() override { UI_LANG = 1; }
  TempDir dir_;

  // The name is relative to the test's own folder, and the full path is returned for the loader.
  std::filesystem::path write(const std::string& name, const Bytes8& bytes) {
    dir_.write(name, bytes);
    return dir_.path() / name;
  }
};

// Success and failure both become one string, so two results can be compared without comparing
// whole datasets.
std::string outcome(const Result<Dataset>& r) { return r ? "dataset from " + r->source : r.error(); }

// Each reader called directly, as the dispatch should call it.
const std::vector<std::pair<std::string, Reader>>& readers() {
  // The list is built on the first call and shared afterwards; its labels are what the cases name
  // as their reader. The ztx and zip readers take the file's bytes as well as its path, so the
  // file must exist and be readable before these two are called.
  static const std::vector<std::pair<std::string, Reader>> all{
      {"motec", [](const auto& p) { return read_motec_ld(p); }},
      {"pds", [](const auto& p) { return read_pds(p); }},
      {"mat", [](const auto& p) { return read_mat_file(p); }},
      {"ztx file", [](const auto& p) { return read_wintax_cable_file(*read_whole_file(p), p); }},
      {"zip", [](const auto& p) { return read_mat_in_zip(p, *read_whole_file(p)); }},
      {"csv", [](const auto& p) { return read_csv_capture(p); }},
  };
  return all;
}

TEST_F(Open, EveryExtensionInAnyCaseGoesToItsReader) {
  struct Case {
    std::string file;
    std::string reader;
  };
  // Names with no known extension go to the CSV reader. To std::filesystem the name .ld is all
  // stem and has no extension, a.ld.bak ends in .bak, and a. has a bare dot.
  const std::vector<Case> cases{
      {"a.ld", "motec"},       {"a.LD", "motec"},     {"a.lD", "motec"},    {"a.pds", "pds"},
      {"a.PDS", "pds"},        {"a.Pds", "pds"},      {"a.mat", "mat"},     {"a.MAT", "mat"},
      {"a.ztx", "ztx file"},   {"a.ZTX", "ztx file"}, {"a.zip", "zip"},     {"a.ZiP", "zip"},
      {"capture.CSV", "csv"},  {"capture.txt", "csv"}, {"capture", "csv"},  {".ld", "csv"},
      {"a.ld.bak", "csv"},     {"a.", "csv"},
  };
  // The comparison works only while the readers answer this junk with different messages; two
  // equal ones would make the EXPECT_NE below fail.
  const Bytes8 junk = to_bytes(std::string(200, 'x') + "\nnot a recording\n");
  for (const Case& c : cases) {
    const auto p = write(c.file, junk);
    const std::string got = outcome(load_dataset_by_extension(p));
    for (const auto& [name, reader] : readers()) {
      if (name == c.reader)
        EXPECT_EQ(got, outcome(reader(p))) << c.file << " should go to " << name;
      else
        EXPECT_NE(got, outcome(reader(p))) << c.file << " went to " << name;
    }
  }
  // A save file goes to the BRX reader, whatever the letter case.
  for (const char* name : {"run.brx", "RUN.BRX", "run.Brx"}) {
    const auto p = write(name, junk);
    const std::string got = outcome(load_dataset_by_extension(p));
    EXPECT_NE(got, outcome(read_csv_capture(p))) << name;
    // BRX is not in readers(), so its reader is called here directly. It has to refuse the junk
    // before error() may be read.
    auto brx = read_brx(p);
    ASSERT_FALSE(brx) << name;
    EXPECT_EQ(got, brx.error()) << name;
  }
}

TEST_F(Open, ZipHoldingARunIsReadAsWintaxElseAsMat) {
  const Bytes8 segment = cable_zip({{"speed", ramp(200)}});
  // The header names the lap file with a backslash, while the zip stores it with a forward slash
  // and below the folder R. The reader has to bring the two together.
  const Bytes8 header = to_bytes(run_header({lap_spec("Lap_1\\cableData.ztx", 10, 0, 199)}));
  // A run beside a .mat member is still a run.
  const auto run = write("run.zip", build_zip({zip_member("export.mat", {1, 2, 3}),
                                               zip_member("R/RunLapHeader.xml", header),
                                               zip_member("R/Lap_1/cableData.ztx", segment)}));
  auto ds = load_dataset_by_extension(run);
  ASSERT_TRUE(ds) << ds.error();
  EXPECT_EQ(ds->source, path_display(run));
  ASSERT_EQ(ds->channels.size(), 1u);
  EXPECT_EQ(ds->channels[0].values.size(), 200u);

  // A header name in other letters makes it a run too; the run's files keep their exact names.
  const auto lower = write("lower.zip", build_zip({zip_member("export.mat", {1, 2, 3}),
                                                   zip_member("data/runlapheader.XML", header)}));
  // The complaint is about a run and not about the .mat member beside it, which shows that the
  // WinTAX reader was chosen.
  EXPECT_EQ(outcome(load_dataset_by_extension(lower)), "No RunLapHeader.xml found: this is not a WinTAX run.");

  const auto mat = write("export.zip", build_zip({zip_member("notes.txt", {1})}));
  EXPECT_EQ(outcome(load_dataset_by_extension(mat)), "No readable .mat file in this zip.");
  // Forty zero bytes have no zip directory and so show no run, which leaves the file to the MAT
  // reader and its message.
  const auto damaged = write("damaged.zip", Bytes8(40, 0));
  EXPECT_EQ(outcome(load_dataset_by_extension(damaged)), "No readable .mat file in this zip.");
}

TEST_F(Open, ZtxFolderAndFile) {
  dir_.write("run.ztx/RunLapHeader.xml", to_bytes(run_header({lap_spec("Lap_1\\cableData.ztx", 10, 0, 199)})));
  dir_.write("run.ztx/Lap_1/cableData.ztx", cable_zip({{"speed", ramp(200)}}));
  // Here the path with the .ztx extension is a directory, so it can't be read as a single file.
  auto folder = load_dataset_by_extension(dir_.path() / "run.ztx");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->channels[0].values.size(), 200u);

  // A cable file on its own has no run header beside it, and the upper-case extension must not
  // matter.
  const auto lone = write("lap.ZTX", cable_zip({{"speed", ramp(201)}}, {zip_member("index.seu", index_seu(100, 300))}));
  auto file = load_dataset_by_extension(lone);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->time, (std::vector<double>{0.0, 10.0}));
}

TEST_F(Open, UnreadableArchivesSayWhy) {
  for (const char* name : {"missing.zip", "missing.ztx"}) {
    auto r = load_dataset_by_extension(dir_.path() / name);
    ASSERT_FALSE(r);
    // The reason is taken from os_error_text rather than spelled out, so the test follows the
    // wording of the system.
    EXPECT_EQ(r.error(), "Cannot open file: " + os_error_text(ENOENT)) << name;
  }
  UI_LANG = 0;
  auto fr = load_dataset_by_extension(dir_.path() / "missing.zip");
  ASSERT_FALSE(fr);
  EXPECT_EQ(fr.error(), "Ouverture impossible : " + os_error_text(ENOENT));
}

// Zip members whose sizes claim more than they hold, or that hold more than a MAT file's first
// bytes allow: refused or read at the cost of what the member really inflates to.
TEST_F(Open, ZipMembersCostWhatTheyReallyHold) {
  struct Case {
    const char* what;
    ZipMember member;
    std::string outcome;
  };
  Bytes8 header = mat_header();
  // The first member inflates to 100 bytes, less than the 128-byte header of a MAT file. The last
  // really holds 256 MiB, so it can stay under the limit below only if it is refused from its
  // first bytes.
  const Case cases[] = {
      {"100 zeros declared 2 GiB", zip_member("x.mat", Bytes8(100, 0), 8).with_sizes(std::nullopt, 0x7FFFFFFF),
       "Truncated MAT file."},
      {"MAT header then zeros, declared 2 GiB",
       zip_member("x.mat", {}, 8).with_payload(raw_deflate_then_zeros(header, 1000)).with_sizes(std::nullopt, 0x7FFFFFFF),
       "No usable channel in the MAT file."},
      {"256 MiB of zeros, honestly declared",
       zip_member("x.mat", {}, 8).with_payload(raw_deflate_then_zeros({}, 256u << 20)).with_sizes(std::nullopt, 256u << 20),
       "Unrecognised MAT file (not little-endian v5)."},
  };
  for (const Case& c : cases) {
    const auto path = write("bomb.zip", build_zip({c.member}));
    // Measuring starts after the archive is written, so the memory used to build it does not
    // count.
    PeakMemory peak;
    if (!peak.armed()) GTEST_SKIP() << "the kernel does not reset the peak of resident memory";
    EXPECT_EQ(outcome(load_dataset_by_extension(path)), c.outcome) << c.what;
    EXPECT_LT(peak.rise(), 32u << 20) << c.what;
  }
}

// A file that needs more memory than the process may take fails with a message, as any
// unreadable file does.
TEST_F(Open, NotEnoughMemoryIsAMessage) {
#ifdef TV_UNDER_SANITIZER
  GTEST_SKIP() << "an address-space limit and the sanitizers' shadow memory do not mix";
#else
  Bytes8 header = mat_header();
  const auto path = write("big.zip", build_zip({zip_member("x.mat", {}, 8)
                                                    .with_payload(raw_deflate_then_zeros(header, 512u << 20))
                                                    .with_sizes(std::nullopt, (512u << 20) + 128)}));
  // This runs only in the child process of the death test, because a lowered hard limit can't
  // normally be raised again and would starve the tests that follow.
  auto open_with_little_memory = [&path] {
    rlimit lim{};
    // The allowance is 256 MiB above what the process already uses, while the member inflates to
    // 512 MiB plus the header.
    lim.rlim_cur = lim.rlim_max = proc_status_bytes("VmSize") + (256u << 20);
    setrlimit(RLIMIT_AS, &lim);
    auto r = load_dataset_by_extension(path);
    // EXPECT_EXIT matches its pattern against what the child prints to stderr, so the message has
    // to be written there.
    std::fprintf(stderr, "%s\n", r ? "read" : r.error().c_str());
    std::_Exit(!r && r.error() == not_enough_memory_to_open() ? 0 : 1);
  };
  // In this style the child starts the test program afresh and runs this test up to the statement,
  // instead of continuing from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(open_with_little_memory(), ::testing::ExitedWithCode(0), "Not enough memory to open this file.");
#endif
}

}  // namespace
}  // namespace tv

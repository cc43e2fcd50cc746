// The user guide written to the temporary folder and its URL.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/lang.h"
#include "support/scoped_env.h"
#include "ui/help.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Restores the process-wide language on scope exit, also when a failed assertion leaves the test
// early, so later tests do not inherit it.
struct LangGuard {
  unsigned char saved = UI_LANG.load();
  ~LangGuard() { UI_LANG = saved; }
};

// A scratch folder used as TMPDIR, and the opener that records the URLs asked for.
struct HelpFixture : ::testing::Test {
  // Computed when the fixture is constructed, before SetUp redirects TMPDIR; afterwards the same
  // call would return the redirected folder. The process id keeps test processes running at the
  // same time apart.
  fs::path dir = fs::temp_directory_path() / fmt::format("tv_help_{}", ::getpid());
  std::vector<std::string> opened;
  test::ScopedEnv env{"TMPDIR"};
  LangGuard lang;
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    test::ScopedEnv::set("TMPDIR", dir.string());
    // The opener captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    set_url_opener([this](const std::string& url) { opened.push_back(url); });
  }
  void TearDown() override {
    set_url_opener(nullptr);
    fs::remove_all(dir);
  }
};

TEST_F(HelpFixture, PagePerLanguageWrittenTwiceAndOpenedByFileUrl) {
  struct Case {
    unsigned char lang;
    const char* file;
    const char* lang_attr;
    const char* heading;
  };
  for (const Case& c : {Case{1, "Telvarin_help_en.html", "<html lang=\"en\">", "Telvarin — User guide"},
                        Case{0, "Telvarin_aide_fr.html", "<html lang=\"fr\">", "Telvarin — Guide d'utilisation"}}) {
    UI_LANG = c.lang;
    // A message already in the status must survive a successful opening, which is why it starts
    // out filled.
    std::optional<std::string> status = std::string("older message");
    open_user_guide(status);
    open_user_guide(status);  // overwrites the same file
    EXPECT_EQ(status, "older message");
    const fs::path path = dir / c.file;
    auto text = read_text_file(path);
    ASSERT_TRUE(text) << c.file;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text->rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_NE(text->find(c.lang_attr), std::string::npos);
    EXPECT_NE(text->find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(text->find("width=device-width"), std::string::npos);
    EXPECT_NE(text->find(c.heading), std::string::npos);
    EXPECT_NE(text->find("prefers-color-scheme: dark"), std::string::npos);
    EXPECT_NE(text->find("16. "), std::string::npos);
    EXPECT_EQ(text->find("<script"), std::string::npos);
    EXPECT_EQ(text->find("<img"), std::string::npos);
    EXPECT_EQ(text->find("http"), std::string::npos);  // no external links
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened.back(), "file://" + path.string());
    // Emptied so that the next language again counts exactly two openings.
    opened.clear();
    // Only our file and no temporary leftovers.
    std::size_t entries = 0;
    // A name starting with a dot counts as 100, so a leftover temporary file cannot pass for a
    // page. The English round leaves one page and the French round adds a second, hence 1 and then
    // 2.
    for (auto& e : fs::directory_iterator(dir)) entries += e.path().filename().string()[0] != '.' ? 1 : 100;
    EXPECT_EQ(entries, c.lang == 1 ? 1u : 2u);
  }
}

TEST_F(HelpFixture, ExistingLinkIsReplacedNotFollowed) {
  UI_LANG = 1;
  const fs::path victim = dir / "victim.txt";
  { std::ofstream(victim) << "keep me"; }
  // The page's name is already a link to another file. Writing through it would overwrite the
  // target; the page must take the place of the link itself and leave the target's text alone.
  fs::create_symlink(victim, dir / "Telvarin_help_en.html");
  std::optional<std::string> status;
  open_user_guide(status);
  EXPECT_FALSE(status);
  EXPECT_EQ(*read_text_file(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir / "Telvarin_help_en.html"));
  EXPECT_NE(read_text_file(dir / "Telvarin_help_en.html")->find("User guide"), std::string::npos);
}

TEST_F(HelpFixture, WriteFailureGoesToTheStatusInTheCurrentLanguage) {
  // The page's name is taken by a folder: the rename fails with the system's reason.
  fs::create_directories(dir / "Telvarin_aide_fr.html" / "x");
  UI_LANG = 0;
  std::optional<std::string> status;
  open_user_guide(status);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->rfind("Impossible d'ouvrir l'aide : ", 0), 0u) << *status;
  // Being longer than the prefix shows that a reason follows it.
  EXPECT_GT(status->size(), std::string("Impossible d'ouvrir l'aide : ").size());
  EXPECT_TRUE(opened.empty());
  // A temporary folder that does not exist.
  setenv("TMPDIR", (dir / "missing").c_str(), 1);
  UI_LANG = 1;
  open_user_guide(status);
  EXPECT_EQ(status->rfind("Cannot open the help: ", 0), 0u) << *status;
  // Neither failed attempt may leave a dot-named temporary file behind.
  for (auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().filename().string()[0], '.');
}

TEST(FileUrl, AbsolutePathPercentEncoded) {
  EXPECT_EQ(file_url("/tmp/Telvarin_help_en.html"), "file:///tmp/Telvarin_help_en.html");
  // Slashes stay, and other special bytes are escaped one by one: é is two bytes in UTF-8 and
  // becomes %C3%A9. Unescaped, # and ? would end the path and start a fragment or a query.
  EXPECT_EQ(file_url("/home/é t/a#b%c?.html"), "file:///home/%C3%A9%20t/a%23b%25c%3F.html");
}

}  // namespace
}  // namespace tv

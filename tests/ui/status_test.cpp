// Status bar texts and the split-mark and cut-time rules.
#include <gtest/gtest.h>

#include "base/lang.h"
#include "editors/window_title.h"
#include "ui/split_dialog.h"
#include "ui/status_bar.h"

namespace tv {
namespace {

struct LangGuard {
  unsigned char saved = UI_LANG.load();
  ~LangGuard() { UI_LANG = saved; }
};

Dataset dataset_of(std::string source, std::size_t channels, std::size_t samples) {
  Dataset ds;
  ds.source = std::move(source);
  ds.time.resize(samples);
  for (std::size_t i = 0; i < channels; ++i) {
    Channel c;
    c.name = fmt::format("c{}", i);
    c.values.resize(i == 3 ? samples : samples / 2);  // the longest channel gives the count
    ds.channels.push_back(std::move(c));
  }
  return ds;
}

TEST(StatusTexts, SummaryCursorVersionAndNoData) {
  LangGuard g;
  UI_LANG = 1;
  EXPECT_EQ(dataset_summary(dataset_of("/data/run12.csv", 37, 900)),
            "run12.csv  ·  900 samples  ·  37 channels");
  // Without channels the master axis gives the count; a path without a file name is shown whole.
  EXPECT_EQ(dataset_summary(dataset_of("/data/logs/", 0, 12)),
            "/data/logs/  ·  12 samples  ·  0 channels");
  EXPECT_EQ(source_file_name(std::string("/x/bad\xff.csv")), "/x/bad\xff.csv");
  EXPECT_EQ(source_file_name(""), "");
  EXPECT_EQ(cursor_time_text(2.5), "t = 2.500 s");
  EXPECT_EQ(cursor_time_text(12.3454), "t = 12.345 s");
  EXPECT_EQ(version_banner_text(), "Telvarin · v0144");
  EXPECT_STREQ(no_data_text(), "No data — File ▸ Open file…");
  UI_LANG = 0;
  EXPECT_EQ(dataset_summary(dataset_of("run12.csv", 37, 900)),
            "run12.csv  ·  900 échantillons  ·  37 canaux");
  EXPECT_STREQ(no_data_text(), "Aucune donnée — Fichier ▸ Ouvrir fichier…");
}

TEST(StatusTexts, TitleColourPerTheme) {
  EXPECT_EQ(window_title_colour(1), 0x20242Au);
  EXPECT_EQ(window_title_colour(4), 0x24303Fu);
  EXPECT_EQ(window_title_colour(9), window_title_colour(0));
}

TEST(SplitRules, MarksStaySortedAndUnique) {
  std::vector<double> marks;
  for (double t : {5.0, 2.0, 5.0 + 4e-7, 9.0, 2.0}) add_split_mark(marks, t);
  EXPECT_EQ(marks, (std::vector<double>{2.0, 5.0, 9.0}));
}

TEST(SplitRules, CutsWithinToleranceKeepTheEarliest) {
  std::vector<double> manual{10.0, 30.0};
  const std::vector<double> added{20.0, 20.0 + 5e-7, 10.0 - 5e-7, 40.0};
  merge_cut_times(manual, added);
  ASSERT_EQ(manual.size(), 4u);
  EXPECT_DOUBLE_EQ(manual[0], 10.0 - 5e-7);
  EXPECT_DOUBLE_EQ(manual[1], 20.0);
  EXPECT_DOUBLE_EQ(manual[2], 30.0);
  EXPECT_DOUBLE_EQ(manual[3], 40.0);
  // Cuts 2e-6 apart are both kept.
  std::vector<double> apart{1.0};
  merge_cut_times(apart, std::vector<double>{1.0 + 2e-6});
  EXPECT_EQ(apart.size(), 2u);
}

}  // namespace
}  // namespace tv

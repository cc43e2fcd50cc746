// Status bar texts and the split-mark and cut-time rules.
#include <gtest/gtest.h>

#include "base/lang.h"
#include "editors/window_title.h"
#include "ui/split_dialog.h"
#include "platform/fonts.h"
#include "support/gui_harness.h"
#include "ui/status_bar.h"

namespace tv {
namespace {

// Puts the language back on scope exit, since the tests here switch it and it is shared by the
// whole process.
struct LangGuard {
  unsigned char saved = UI_LANG.load();
  ~LangGuard() { UI_LANG = saved; }
};

// Only channel 3 has the full length and the others have half, so with 37 channels and 900 samples
// the summary must find 900 among values of 450. With three channels or fewer, none is full
// length.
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
  // The byte 0xff is not valid UTF-8. Such a path comes back whole and unchanged, without being
  // reduced to its last part.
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

TEST(StatusTexts, LongMessagesAreCutBeforeTheVersion) {
  LangGuard g;
  UI_LANG = 1;
  test::GuiHarness h(ImVec2(700, 400));
  const Dataset ds = dataset_of("/data/run12.csv", 3, 100);
  std::optional<std::string> status;
  // Far wider than the 700 pixel window, so the banner has to shorten it to leave room for the
  // version.
  std::optional<std::string> notes = std::string(300, 'x') + " é";
  std::string logged, cut, cut_accented;
  h.set_frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 40));
    ImGui::Begin("##status");
    ImGui::LogToBuffer();
    dataset_banner(&ds, 1.0, status, notes);
    // Copied before LogFinish, which empties the log buffer.
    logged = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    // Text can be measured only while a frame is open and a font is current, so these calls sit in
    // the callback and the results are checked later.
    cut = fit_text_width("abcdefghijklmnopqrstuvwxyz", ImGui::CalcTextSize("abcdef").x);
    cut_accented = fit_text_width("ééééééééééééééééééé", ImGui::CalcTextSize("ééé").x);
    ImGui::End();
  });
  h.run(2);
  EXPECT_NE(logged.find("Telvarin · v0144"), std::string::npos);
  EXPECT_NE(logged.find("x\u2026"), std::string::npos) << logged;
  EXPECT_EQ(logged.find(std::string(300, 'x')), std::string::npos);
  // The whole text when it fits; never a split character; the mark within the width.
  EXPECT_EQ(fit_text_width("abc", 1000.0f), "abc");
  // The ellipsis takes three bytes in UTF-8, hence the last three bytes here and the 3 subtracted
  // below.
  EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
  EXPECT_LT(cut.size(), 10u);
  EXPECT_TRUE(cut_accented.starts_with("é"));
  // Each é is two bytes, so an odd remainder would mean that one was cut in half.
  EXPECT_EQ((cut_accented.size() - 3) % 2, 0u);
}

TEST(StatusTexts, ReferenceTimeTitleInStrongType) {
  test::GuiHarness h;
  int plain = 0, strong = 0;
  h.set_frame([&] {
    ImGui::Begin("##banner");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The growth of the vertex buffer measures how much a call drew. Strong text yields exactly
    // twice the vertices of plain text, as when the same glyphs are drawn two times.
    int before = dl->VtxBuffer.Size;
    banner_text(0xdc5050, "REF");
    plain = dl->VtxBuffer.Size - before;
    before = dl->VtxBuffer.Size;
    banner_text_strong(0xdc5050, "REF");
    strong = dl->VtxBuffer.Size - before;
    ImGui::End();
  });
  h.run(2);
  EXPECT_GT(plain, 0);
  EXPECT_EQ(strong, 2 * plain);
}

TEST(StatusTexts, TitleColourPerTheme) {
  EXPECT_EQ(window_title_colour(1), 0x20242Au);
  EXPECT_EQ(window_title_colour(4), 0x24303Fu);
  // A theme number out of range falls back to the colour of theme 0.
  EXPECT_EQ(window_title_colour(9), window_title_colour(0));
}

TEST(SplitRules, MarksStaySortedAndUnique) {
  std::vector<double> marks;
  // The mark 4e-7 after 5.0 counts as the same mark and is dropped, as is the second 2.0. The
  // exact comparison below shows that the first 5.0 is the one kept.
  for (double t : {5.0, 2.0, 5.0 + 4e-7, 9.0, 2.0}) add_split_mark(marks, t);
  EXPECT_EQ(marks, (std::vector<double>{2.0, 5.0, 9.0}));
}

TEST(SplitRules, CutsWithinToleranceKeepTheEarliest) {
  std::vector<double> manual{10.0, 30.0};
  // Six times become four. 20 + 5e-7 falls in with 20, and 10 - 5e-7 replaces the existing 10
  // because it is earlier, even though it was added later.
  const std::vector<double> added{20.0, 20.0 + 5e-7, 10.0 - 5e-7, 40.0};
  merge_cut_times(manual, added);
  ASSERT_EQ(manual.size(), 4u);
  EXPECT_DOUBLE_EQ(manual[0], 10.0 - 5e-7);
  EXPECT_DOUBLE_EQ(manual[1], 20.0);
  EXPECT_DOUBLE_EQ(manual[2], 30.0);
  EXPECT_DOUBLE_EQ(manual[3], 40.0);
  // Cuts 2e-6 apart are both kept.
  std::vector<double> apart{1.0};
  // Together with the pairs above, this places the tolerance between 5e-7 and 2e-6.
  merge_cut_times(apart, std::vector<double>{1.0 + 2e-6});
  EXPECT_EQ(apart.size(), 2u);
}

}  // namespace
}  // namespace tv

// The font atlas kept on disk: read back it gives the same fonts and texture as a build, and a
// damaged or foreign file is replaced by a fresh build.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "platform/fonts.h"
#include "support/scoped_env.h"

namespace tv {
namespace {

struct AtlasPicture {
  std::vector<std::uint8_t> pixels;
  int w = 0, h = 0;
  ImVec2 white;
  std::vector<std::vector<std::uint8_t>> glyphs;  // raw glyph records per font
  std::vector<float> metrics;
  std::vector<float> widths;  // a text with symbols, layered glyphs and the remapped plus
};

AtlasPicture picture(ImFontAtlas& atlas) {
  AtlasPicture p;
  unsigned char* px = nullptr;
  atlas.GetTexDataAsRGBA32(&px, &p.w, &p.h);
  p.pixels.assign(px, px + static_cast<std::size_t>(p.w) * p.h * 4);
  p.white = atlas.TexUvWhitePixel;
  for (const ImFont* f : atlas.Fonts) {
    const auto* g = reinterpret_cast<const std::uint8_t*>(f->Glyphs.Data);
    p.glyphs.emplace_back(g, g + f->Glyphs.Size * sizeof(ImFontGlyph));
    p.metrics.insert(p.metrics.end(), {f->FontSize, f->Ascent, f->Descent, f->FallbackAdvanceX});
  }
  const std::string text = ui_text("Vitesse ≤ 42 km/h ＋ 🗺 ⚙ °C");
  for (float pts : {10.0f, 13.0f, 24.0f})
    for (bool mono : {false, true})
      if (ImFont* f = ui_font(pts, mono)) p.widths.push_back(f->CalcTextSizeA(f->FontSize, 1e9f, 0, text.c_str()).x);
  return p;
}

void expect_same(const AtlasPicture& a, const AtlasPicture& b) {
  EXPECT_EQ(a.w, b.w);
  EXPECT_EQ(a.h, b.h);
  EXPECT_TRUE(a.pixels == b.pixels);
  EXPECT_EQ(a.white.x, b.white.x);
  EXPECT_EQ(a.white.y, b.white.y);
  EXPECT_TRUE(a.glyphs == b.glyphs);
  EXPECT_EQ(a.metrics, b.metrics);
  EXPECT_EQ(a.widths, b.widths);
}

TEST(FontAtlasCache, ReadBackEqualsTheBuildAndADamagedFileIsReplaced) {
  const auto dir = std::filesystem::temp_directory_path() / ("tv_font_cache_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  test::ScopedEnv env{"XDG_CACHE_HOME"};
  test::ScopedEnv::set("XDG_CACHE_HOME", dir.string());
  ImGuiContext* ctx = ImGui::CreateContext();

  ImFontAtlas built;
  if (!build_fonts(&built, 1.0f)) {
    ImGui::DestroyContext(ctx);
    GTEST_SKIP() << "the program's fonts are not installed";
  }
  const AtlasPicture fresh = picture(built);
  const auto file = dir / "telvarin" / "font-atlas-1000.bin";
  ASSERT_TRUE(std::filesystem::is_regular_file(file));
  const auto size = std::filesystem::file_size(file);

  ImFontAtlas cached;
  ASSERT_TRUE(build_fonts(&cached, 1.0f));
  expect_same(fresh, picture(cached));

  // Cut short, then with a foreign key: each time built again and the file written anew.
  for (int damage = 0; damage < 2; ++damage) {
    std::vector<char> bytes(size);
    std::ifstream(file, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(size));
    if (damage == 0) bytes.resize(size / 2);
    else bytes[20] ^= 0x55;  // inside the key
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ImFontAtlas again;
    ASSERT_TRUE(build_fonts(&again, 1.0f));
    expect_same(fresh, picture(again));
    EXPECT_EQ(std::filesystem::file_size(file), size);
  }

  // Another scale is another file.
  ImFontAtlas zoomed;
  ASSERT_TRUE(build_fonts(&zoomed, 1.5f));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "telvarin" / "font-atlas-1500.bin"));
  EXPECT_GT(zoomed.Fonts[0]->FontSize, fresh.metrics[0]);
  ImGui::DestroyContext(ctx);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tv

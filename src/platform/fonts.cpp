/*
 * Finds the installed font files and fills an ImGui atlas with each face at a fixed list of point
 * sizes, or reads an earlier result back from disk when its key still matches. ImGui characters
 * are 16-bit here, so symbols above U+FFFF are rasterised separately with FreeType and stored as
 * glyphs under private-use codes; text must pass through the matching rewrite before it is
 * measured or drawn. The list of built fonts is shared state: a build clears it together with the
 * atlas, and font lookups then search it by unscaled point size. Lookups return null until a build
 * has filled that list.
 */
#include "platform/fonts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <imgui.h>

#include "base/file.h"
#include "base/lang.h"
#include "base/utf.h"

namespace tv {

namespace {

// Symbols above U+FFFF used by the labels, each drawn by the glyph layer.
constexpr char32_t kLayered[] = {
    0x1F30A, 0x1F310, 0x1F313, 0x1F39B, 0x1F3A0, 0x1F3AC, 0x1F3AF, 0x1F3C1, 0x1F446, 0x1F4BE,
    0x1F4C2, 0x1F4C8, 0x1F4C9, 0x1F4CA, 0x1F4CF, 0x1F4D0, 0x1F4D6, 0x1F4E1, 0x1F4F6, 0x1F50D,
    0x1F50E, 0x1F511, 0x1F517, 0x1F522, 0x1F550, 0x1F5B1, 0x1F5D1, 0x1F5D4, 0x1F5FA, 0x1F697,
    0x1F9CA, 0x1F9EE, 0x1F4C1, 0x1F5BC, 0x1F4F7, 0x1F3A5, 0x1F4CD, 0x1F6F0, 0x1F9ED, 0x1F4DD,
};
// A symbol's code is this base plus its index in kLayered: 0x1F30A is entry 0 and becomes U+E000,
// the fortieth entry becomes U+E027. The builder and ui_text both rely on that order.
constexpr char16_t kLayerBase = 0xE000;  // private use area

// Characters beyond the Latin and Greek blocks that the labels and units use.
constexpr const char* kExtraSymbols =
    "ʳˣᵉ−√≈≠≤≥±×÷∞∑∏∫∂∆∇∈∉∩∪⊂⊃⋅∘∓∼≡⌀⌖⌛⌚⏩⏪⏫⏬⏭⏮⏯⏱⏲⏳⏸⏹⏺⟲⟳⤴⤵⬅⬆⬇⬛⬜⭐＋①②③④⑤⑥⑦⑧⑨";
// The characters every size has, the big display sizes included.
constexpr const char* kCoreSymbols = "°±−×÷·…—–‘’“”•←↑→↓↔↕⇄↺●■◆▶▸▾◀✓✔✕✖⚙⚠";

// Latin with Latin Extended, Greek, punctuation, super- and subscripts, currency, letterlike
// symbols, arrows, geometric shapes, miscellaneous symbols and dingbats, plus the extras.
constexpr ImWchar kBlocks[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x2000, 0x206F, 0x2070, 0x209F, 0x20A0, 0x20CF, 0x2100, 0x214F,
    0x2190, 0x21FF, 0x25A0, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0xFFFD, 0xFFFD, 0,
};
// ImGui range lists are inclusive first/last pairs closed by a zero, so a single character such as
// U+FFFD is written twice.
constexpr ImWchar kLatinBlock[] = {0x0020, 0x017F, 0xFFFD, 0xFFFD, 0};

// Glyph ranges built once: the full set for text sizes, a small one for the big sizes.
const ImVector<ImWchar>& glyph_ranges(bool full) {
  static const auto build = [](bool f) {
    ImFontGlyphRangesBuilder b;
    b.AddRanges(f ? kBlocks : kLatinBlock);
    b.AddText(kCoreSymbols);
    if (f) b.AddText(kExtraSymbols);
    ImVector<ImWchar> r;
    b.BuildRanges(&r);
    return r;
  };
  // Static because the atlas keeps only a pointer to the ranges and reads them later, when it is
  // built.
  static const ImVector<ImWchar> full_set = build(true), small_set = build(false);
  return full ? full_set : small_set;
}
// Compared with the unscaled size and strictly: 16 points gets the full set, 20 points already the
// small one, whatever the zoom.
constexpr float kFullRangeBelow = 20.0f;  // points

// One entry of the lookup list. The points are before scaling, and the font belongs to the atlas,
// so the pointer dies when the atlas is cleared.
struct BuiltFont {
  float points;
  bool mono;
  ImFont* font;
};

// Sizes used by text_style_size must appear here or in the monospace list for an exact match;
// otherwise ui_font hands out the next larger font.
constexpr float kPropSizes[] = {10.0f, 10.5f, 11.0f, 11.5f, 12.0f, 13.0f, 14.0f, 16.0f, 20.0f, 24.0f, 32.0f};
constexpr float kMonoSizes[] = {10.0f, 11.0f, 12.0f, 12.5f, 13.0f, 16.0f, 24.0f};

// Must be emptied whenever the atlas is cleared, since its pointers lead into the atlas.
std::vector<BuiltFont> g_fonts;
float g_scale = 1.0f;

// Returns the first existing file, or an empty string. Names are the outer loop, so an earlier
// name in the last folder still wins over a later name in the first. The error_code overload keeps
// an unreadable folder from throwing.
std::string find_font(std::initializer_list<const char*> names) {
  static const char* kDirs[] = {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/ancient-scripts/",
                                "/usr/share/fonts/truetype/noto/", "/usr/share/fonts/truetype/",
                                "/usr/local/share/fonts/"};
  std::error_code ec;
  for (const char* n : names)
    for (const char* d : kDirs) {
      std::string p = std::string(d) + n;
      if (std::filesystem::is_regular_file(p, ec)) return p;
    }
  return {};
}

// The bytes of a font file, read once for the whole run: every size of a face (and every
// merge of the symbol font) is built from the same copy rather than reading the file again.
const std::vector<char>* font_file_bytes(const std::string& path) {
  // Entries are never removed, so the returned pointers stay valid for the rest of the run, as the
  // atlas needs. A file that could not be read is remembered as an empty vector and gives null on
  // later calls too.
  static std::map<std::string, std::unique_ptr<std::vector<char>>> files;
  auto& slot = files[path];
  if (!slot) {
    std::ifstream in(path, std::ios::binary);
    auto bytes = std::make_unique<std::vector<char>>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) bytes->clear();
    slot = std::move(bytes);
  }
  return slot->empty() ? nullptr : slot.get();
}

// A face from the shared bytes; the atlas keeps a pointer to them, never a copy.
ImFont* add_font_file(ImFontAtlas* atlas, const std::string& path, float pixels, ImFontConfig cfg,
                      const ImWchar* ranges) {
  const std::vector<char>* bytes = font_file_bytes(path);
  // ImGui takes the data size as an int, so a larger file is refused before the cast.
  if (!bytes || bytes->size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
  // Otherwise the atlas would free the buffer, which other sizes and later builds still use.
  cfg.FontDataOwnedByAtlas = false;
  return atlas->AddFontFromMemoryTTF(const_cast<char*>(bytes->data()), static_cast<int>(bytes->size()), pixels, &cfg,
                                     ranges);
}

// One glyph of the layer, rasterised ahead of the atlas build.
struct LayerGlyph {
  ImFont* font = nullptr;
  // Private-use code under which the font will hold this glyph.
  char16_t code = 0;
  int w = 0, h = 0;
  // In pixels; off_x counts from the pen position and off_y down from the top of the line.
  float advance = 0, off_x = 0, off_y = 0;
  bool colour = false;
  std::vector<std::uint8_t> rgba;  // w × h straight-alpha RGBA
  // Index of the space reserved in the atlas. The actual position can be looked up only after the
  // atlas has been built.
  int rect = -1;
};

// Closes the FreeType handles on each way out of the build. The faces go first because closing the
// library also destroys the faces it still owns.
struct FtLibrary {
  FT_Library lib = nullptr;
  FT_Face emoji = nullptr;
  FT_Face symbols = nullptr;
  ~FtLibrary() {
    if (emoji) FT_Done_Face(emoji);
    if (symbols) FT_Done_Face(symbols);
    if (lib) FT_Done_FreeType(lib);
  }
};

// A colour emoji as the font stores it (a fixed-size strike), decoded once per build.
struct EmojiSource {
  int w = 0, h = 0;
  // The strike is the stored bitmap's pixels per em, kept at 1 or more because raster_emoji
  // divides by it.
  float advance = 0, strike = 1;
  std::vector<std::uint8_t> bgra;  // premultiplied, w × h × 4
};

// Expects a face with a strike already selected. Gives nothing when the character is absent (glyph
// index 0) or its bitmap is not in colour, and the caller then tries the outline font.
std::optional<EmojiSource> load_emoji(FT_Face face, char32_t cp) {
  const FT_UInt index = FT_Get_Char_Index(face, cp);
  if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_COLOR) != 0) return std::nullopt;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
    return std::nullopt;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) return std::nullopt;
  EmojiSource e;
  e.w = static_cast<int>(bm.width);
  e.h = static_cast<int>(bm.rows);
  // FreeType advances are in 1/64 pixel: 640 means 10 pixels.
  e.advance = static_cast<float>(slot->advance.x) / 64.0f;
  e.strike = std::max(1.0f, static_cast<float>(face->size->metrics.y_ppem));
  e.bgra.resize(static_cast<std::size_t>(e.w) * e.h * 4);
  // Copied row by row since the pitch can be larger than the visible width. The copy is needed at
  // all because the next glyph loaded into the face replaces this bitmap.
  for (int y = 0; y < e.h; ++y)
    std::copy_n(bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch, static_cast<std::size_t>(e.w) * 4,
                &e.bgra[static_cast<std::size_t>(y) * e.w * 4]);
  return e;
}

// The emoji box-filtered down to `px` pixels per em.
void raster_emoji(const EmojiSource& src, float px, LayerGlyph& g) {
  // With a strike of 100, a bitmap 120 wide and px = 20, k is 0.2 and the result 24 pixels wide;
  // an advance of 125 becomes 25, which leaves half a pixel on the left.
  const float k = px / src.strike;
  g.w = std::max(1, static_cast<int>(std::lround(src.w * k)));
  g.h = std::max(1, static_cast<int>(std::lround(src.h * k)));
  g.advance = std::round(src.advance * k);
  // A glyph wider than its advance would run into the next character, so the advance becomes the
  // width plus one pixel.
  if (g.advance < g.w) g.advance = static_cast<float>(g.w) + 1;
  g.off_x = std::max(0.0f, (g.advance - g.w) * 0.5f);
  g.colour = true;
  g.rgba.assign(static_cast<std::size_t>(g.w) * g.h * 4, 0);
  const double sx = static_cast<double>(src.w) / g.w, sy = static_cast<double>(src.h) / g.h;
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      // Average of the source pixels under this one (premultiplied), then straight alpha.
      const int x0 = static_cast<int>(x * sx), x1 = std::min(src.w, std::max(x0 + 1, static_cast<int>((x + 1) * sx)));
      const int y0 = static_cast<int>(y * sy), y1 = std::min(src.h, std::max(y0 + 1, static_cast<int>((y + 1) * sy)));
      double acc[4] = {0, 0, 0, 0};
      int n = 0;
      for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) {
          const std::uint8_t* p = &src.bgra[(static_cast<std::size_t>(yy) * src.w + xx) * 4];
          // The source order is blue, green, red, alpha; the sums are kept as red, green, blue,
          // alpha.
          acc[0] += p[2], acc[1] += p[1], acc[2] += p[0], acc[3] += p[3];
          ++n;
        }
      if (n == 0) continue;
      std::uint8_t* o = &g.rgba[(static_cast<std::size_t>(y) * g.w + x) * 4];
      // One opaque red pixel among four with the rest transparent averages to red 63.75 and alpha
      // 63.75. Dividing by alpha restores red to 255 with alpha 64, so edges do not darken when
      // blended.
      const double a = acc[3] / n;
      o[3] = static_cast<std::uint8_t>(std::lround(a));
      for (int c = 0; c < 3; ++c)
        o[c] = a > 0 ? static_cast<std::uint8_t>(std::min(255.0, std::round(acc[c] / n * 255.0 / a))) : 0;
    }
}

// Monochrome outline glyph at `px` pixels, drawn in the text colour.
bool raster_outline(FT_Face face, char32_t cp, float px, float ascent, LayerGlyph& g) {
  const FT_UInt index = FT_Get_Char_Index(face, cp);
  if (index == 0) return false;
  // Set on each call because the face is shared by all sizes. A width of 0 means the same as the
  // height.
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(px)));
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
  // A glyph without ink still gets one transparent pixel, so its rectangle in the atlas is never
  // empty.
  g.w = std::max(1, static_cast<int>(bm.width));
  g.h = std::max(1, static_cast<int>(bm.rows));
  g.advance = std::round(static_cast<float>(slot->advance.x) / 64.0f);
  g.off_x = static_cast<float>(slot->bitmap_left);
  // bitmap_top counts up from the baseline while off_y counts down from the line top: with px = 13
  // the ascent of 10.4 rounds to 10, and a top of 9 gives an offset of 1.
  g.off_y = std::round(ascent) - static_cast<float>(slot->bitmap_top);
  g.colour = false;
  g.rgba.assign(static_cast<std::size_t>(g.w) * g.h * 4, 0);
  for (unsigned y = 0; y < bm.rows; ++y)
    for (unsigned x = 0; x < bm.width; ++x) {
      std::uint8_t* o = &g.rgba[(static_cast<std::size_t>(y) * g.w + x) * 4];
      // White with the coverage as alpha, so multiplying by the text colour gives exactly that
      // colour.
      o[0] = o[1] = o[2] = 255;
      o[3] = bm.buffer[static_cast<std::ptrdiff_t>(y) * bm.pitch + x];
    }
  return true;
}


// No installed font has the fullwidth plus (U+FF0B): it takes the heavy plus, else '+'.
void remap_fullwidth_plus() {
  // Works on the lookup tables, so it must run after the atlas is built or loaded. The lookup
  // without fallback matters: the plain one would report the fallback glyph as found. The remap is
  // not part of the cached glyph records, hence a call on both routes.
  for (const BuiltFont& bf : g_fonts)
    if (!bf.font->FindGlyphNoFallback(0xFF0B))
      bf.font->AddRemapChar(0xFF0B, bf.font->FindGlyphNoFallback(0x2795) ? 0x2795 : '+');
}

// ---- the atlas on disk ------------------------------------------------------------------
// Building the atlas (rasterising every size of every face) is most of the start-up; its
// result is kept in the user's cache folder and read back while nothing it was built from has
// changed: the key names the toolkit, this builder's settings, the scale and each font file
// with its size and modification time. A file that does not match is ignored and replaced.

constexpr char kCacheMagic[8] = {'T', 'V', 'A', 'T', 'L', 'A', 'S', '2'};

// An empty path, when neither variable holds an absolute path, turns the cache off.
std::filesystem::path atlas_cache_path(float scale) {
  std::filesystem::path dir;
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && x[0] == '/')
    dir = x;
  else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    dir = std::filesystem::path(home) / ".cache";
  else
    return {};
  // One file per scale in thousandths, 1.25 giving 1250. Scales that round to the same name are
  // told apart by the key.
  return dir / "telvarin" / ("font-atlas-" + std::to_string(std::lround(scale * 1000)) + ".bin");
}

std::string atlas_cache_key(float scale, std::initializer_list<const std::string*> files) {
  // The structure sizes belong in the key because glyph records are stored as raw memory.
  std::string key = std::string(IMGUI_VERSION) + "|" + std::to_string(sizeof(ImFontGlyph)) + "|" +
                    std::to_string(sizeof(ImWchar)) + "|" + std::to_string(scale) + "|";
  for (float f : kPropSizes) key += std::to_string(f) + ",";
  for (float f : kMonoSizes) key += std::to_string(f) + ",";
  for (const ImVector<ImWchar>* r : {&glyph_ranges(true), &glyph_ranges(false)})
    for (ImWchar c : *r) key += std::to_string(c) + ",";
  for (char32_t c : kLayered) key += std::to_string(static_cast<unsigned>(c)) + ",";
  for (const std::string* f : files) {
    std::error_code ec;
    // A font that is not installed adds an empty name with size 0, so installing it later changes
    // the key and forces a rebuild.
    const auto size = f->empty() ? 0 : std::filesystem::file_size(*f, ec);
    const auto time = f->empty() || ec ? std::filesystem::file_time_type{} : std::filesystem::last_write_time(*f, ec);
    key += "|" + *f + ":" + std::to_string(ec ? 0 : size) + ":" + std::to_string(time.time_since_epoch().count());
  }
  return key;
}

// Appends the value's raw bytes in the machine's own order, so T must be a plain type without
// pointers.
template <class T>
void put(std::vector<std::uint8_t>& out, const T& v) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
  out.insert(out.end(), b, b + sizeof(T));
}

// The field order and widths here must mirror load_atlas_cache. The key does not describe this
// layout, so a change to it needs a new kCacheMagic.
void save_atlas_cache(const std::filesystem::path& path, const std::string& key, ImFontAtlas* atlas) {
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // This is the atlas's own buffer, so the layer's pixels must already have been copied into it.
  atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  if (!pixels || w <= 0 || h <= 0) return;
  std::vector<std::uint8_t> out;
  out.insert(out.end(), kCacheMagic, kCacheMagic + sizeof kCacheMagic);
  put(out, static_cast<std::uint32_t>(key.size()));
  out.insert(out.end(), key.begin(), key.end());
  put(out, static_cast<std::int32_t>(w));
  put(out, static_cast<std::int32_t>(h));
  put(out, atlas->TexUvScale);
  put(out, atlas->TexUvWhitePixel);
  for (const ImVec4& l : atlas->TexUvLines) put(out, l);
  put(out, static_cast<std::uint32_t>(g_fonts.size()));
  for (const BuiltFont& bf : g_fonts) {
    const ImFont* f = bf.font;
    put(out, bf.points);
    put(out, static_cast<std::uint8_t>(bf.mono));
    put(out, f->FontSize);
    put(out, f->Ascent);
    put(out, f->Descent);
    put(out, f->FallbackChar);
    put(out, f->EllipsisChar);
    put(out, f->DotChar);
    put(out, static_cast<std::uint32_t>(f->Glyphs.Size));
    const auto* g = reinterpret_cast<const std::uint8_t*>(f->Glyphs.Data);
    out.insert(out.end(), g, g + static_cast<std::size_t>(f->Glyphs.Size) * sizeof(ImFontGlyph));
  }
  // The texture comes last, which lets the reader find where the records end from the file size
  // alone.
  out.insert(out.end(), pixels, pixels + static_cast<std::size_t>(w) * h * 4);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  (void)write_file_atomic(path, out);  // without a cache the next start builds again
}

// Reads the atlas back into `atlas` (cleared); false, with `atlas` cleared, when the file is
// missing, built from something else, or damaged.
// Reads `n` bytes at `offset`, all of them or false.
bool read_at(int fd, void* dst, std::size_t n, off_t offset) {
  // Loops because pread may return fewer bytes than asked. End of file and an error both count as
  // failure.
  auto* p = static_cast<std::uint8_t*>(dst);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, offset);
    if (got <= 0) return false;
    p += got, n -= static_cast<std::size_t>(got), offset += got;
  }
  return true;
}

// Works on local copies until the last read has succeeded, so each failure leaves the atlas and
// g_fonts as they were and the caller can go on to build.
bool load_atlas_cache(const std::filesystem::path& path, const std::string& key, ImFontAtlas* atlas) {
  // The records are read first; the texture, most of the file, goes straight into the
  // toolkit's buffer.
  FdGuard fd;
  fd.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 64) return false;
  const auto file_size = static_cast<std::size_t>(st.st_size);
  // The first 64 KiB are enough to turn down most unrelated files by magic and key before reading
  // more.
  std::vector<std::uint8_t> in(std::min<std::size_t>(file_size, 64 * 1024));
  if (!read_at(fd.fd, in.data(), in.size(), 0)) return false;
  std::size_t at = 0;
  auto take = [&](void* dst, std::size_t n) {
    if (n > in.size() - at) return false;
    std::memcpy(dst, in.data() + at, n);
    at += n;
    return true;
  };
  // The size comes from the variable's type, so each variable must have exactly the type that
  // save_atlas_cache wrote at that place.
  auto get = [&](auto& v) { return take(&v, sizeof v); };
  char magic[sizeof kCacheMagic];
  std::uint32_t key_len = 0;
  if (!take(magic, sizeof magic) || std::memcmp(magic, kCacheMagic, sizeof magic) != 0 || !get(key_len) ||
      key_len != key.size() || key_len > in.size() - at || std::memcmp(in.data() + at, key.data(), key_len) != 0)
    return false;
  at += key_len;
  std::int32_t w = 0, h = 0;
  ImVec2 uv_scale, uv_white;
  ImVec4 lines[IM_ARRAYSIZE(atlas->TexUvLines)];
  std::uint32_t count = 0;
  // The limits keep the texture to at most 16384 × 16384 × 4 bytes, which is 1 GiB.
  if (!get(w) || !get(h) || w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
  const std::size_t tex_bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  // The records need room in front of the texture; without this test the subtraction below could
  // wrap around.
  if (tex_bytes >= file_size) return false;
  // Everything before the texture: the glyph records.
  const std::size_t records_end = file_size - tex_bytes;
  // A 4096 × 1024 texture takes 16,777,216 bytes; in a file of 17,277,216 the records end at
  // 500,000, so 434,464 bytes are still to be read after the first 65,536.
  if (records_end > in.size()) {
    const std::size_t had = in.size();
    in.resize(records_end);
    if (!read_at(fd.fd, in.data() + had, records_end - had, static_cast<off_t>(had))) return false;
  } else {
    // Drops texture bytes that came along with the first read, so that the end of `in` marks the
    // end of the records.
    in.resize(records_end);
  }
  if (!get(uv_scale) || !get(uv_white) || !take(lines, sizeof lines) || !get(count) || count == 0 || count > 256)
    return false;
  std::vector<std::unique_ptr<ImFont, void (*)(ImFont*)>> fonts;
  std::vector<BuiltFont> built;
  for (std::uint32_t i = 0; i < count; ++i) {
    float points = 0, size = 0, ascent = 0, descent = 0;
    std::uint8_t mono = 0;
    ImWchar fallback = 0, ellipsis = 0, dot = 0;
    std::uint32_t glyphs = 0;
    if (!get(points) || !get(mono) || !get(size) || !get(ascent) || !get(descent) || !get(fallback) ||
        !get(ellipsis) || !get(dot) || !get(glyphs) || glyphs > (in.size() - at) / sizeof(ImFontGlyph))
      return false;
    // Allocated and freed through ImGui's own functions, as the atlas will do once it owns the
    // font. Until then the early returns release it.
    std::unique_ptr<ImFont, void (*)(ImFont*)> f(IM_NEW(ImFont)(), [](ImFont* p) { IM_DELETE(p); });
    f->FontSize = size;
    f->Ascent = ascent;
    f->Descent = descent;
    f->FallbackChar = fallback;
    f->EllipsisChar = ellipsis;
    f->DotChar = dot;
    f->ContainerAtlas = atlas;
    f->Glyphs.resize(static_cast<int>(glyphs));
    take(f->Glyphs.Data, glyphs * sizeof(ImFontGlyph));
    // This total is not stored, so it is summed again from the glyph boxes: one of 8 by 10 adds
    // 80.
    for (const ImFontGlyph& g : f->Glyphs) f->MetricsTotalSurface += static_cast<int>((g.X1 - g.X0) * (g.Y1 - g.Y0));
    built.push_back({points, mono != 0, f.get()});
    fonts.push_back(std::move(f));
  }
  // Bytes left over mean the records were not laid out as expected, so the whole file is refused.
  if (at != in.size()) return false;
  // Must come from ImGui's allocator because the atlas later frees it with the matching call.
  auto* pixels = static_cast<unsigned int*>(IM_ALLOC(tex_bytes));
  prepare_large_buffer(pixels, tex_bytes);
  if (!read_at(fd.fd, pixels, tex_bytes, static_cast<off_t>(records_end))) {
    IM_FREE(pixels);
    return false;
  }

  // Nothing can fail from here on, so ownership passes to the atlas. The lookup tables are derived
  // from the glyphs rather than stored, and remap_fullwidth_plus needs them.
  for (auto& f : fonts) {
    atlas->Fonts.push_back(f.release());
    atlas->Fonts.back()->BuildLookupTable();
  }
  atlas->TexPixelsRGBA32 = pixels;
  atlas->TexPixelsUseColors = true;
  atlas->TexWidth = w;
  atlas->TexHeight = h;
  atlas->TexUvScale = uv_scale;
  atlas->TexUvWhitePixel = uv_white;
  std::copy(std::begin(lines), std::end(lines), atlas->TexUvLines);
  atlas->TexReady = true;
  g_fonts = std::move(built);
  return true;
}

}  // namespace

float text_style_size(TextStyle style) {
  switch (style) {
    case TextStyle::Heading: return 16.0f;
    case TextStyle::Body: return 13.0f;
    case TextStyle::Button: return 13.0f;
    case TextStyle::Small: return 11.0f;
    case TextStyle::Monospace: return 12.5f;
  }
  return 13.0f;
}

bool text_style_monospace(TextStyle style) { return style == TextStyle::Monospace; }

float fonts_scale() { return g_scale; }

std::span<const char32_t> layered_symbols() { return kLayered; }

// Zero can mean "not layered" because real codes start at U+E000.
char16_t layered_code_point(char32_t symbol) {
  for (std::size_t i = 0; i < std::size(kLayered); ++i)
    if (kLayered[i] == symbol) return static_cast<char16_t>(kLayerBase + i);
  return 0;
}

Result<void> build_fonts(ImFontAtlas* atlas, float scale) {
  // The finite test comes first since clamp would let a NaN through.
  scale = std::clamp(std::isfinite(scale) ? scale : 1.0f, 0.5f, 4.0f);
  atlas->Clear();
  // The clear above destroyed the fonts these entries point to.
  g_fonts.clear();
  g_scale = scale;

  const std::string sans = find_font({"DejaVuSans.ttf"});
  const std::string mono = find_font({"DejaVuSansMono.ttf"});
  const std::string symbola = find_font({"Symbola_hint.ttf", "Symbola.ttf"});
  const std::string emoji = find_font({"NotoColorEmoji.ttf"});
  std::string missing;
  for (auto [path, name] : {std::pair{&sans, "DejaVuSans.ttf"}, {&mono, "DejaVuSansMono.ttf"},
                            {&symbola, "Symbola"}, {&emoji, "NotoColorEmoji.ttf"}})
    if (path->empty()) missing += (missing.empty() ? "" : ", ") + std::string(name);
  // Only these two faces are indispensable. Without them g_fonts stays empty, ui_font returns null
  // and ImGui's default font is used. A missing symbol or emoji font is reported too, but only
  // after a complete build.
  if (sans.empty() || mono.empty()) {
    atlas->AddFontDefault();
    atlas->Build();
    unsigned char* px;
    int w, h;
    atlas->GetTexDataAsRGBA32(&px, &w, &h);
    return fail(trf("Polices introuvables : {}", "Fonts not found: {}", missing));
  }

  atlas->TexDesiredWidth = 4096;
  // Lets the texture stop near the last used row instead of growing to a power of two: 1100 rows
  // need not become 2048.
  atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  const std::filesystem::path cache = atlas_cache_path(scale);
  const std::string cache_key = cache.empty() ? std::string() : atlas_cache_key(scale, {&sans, &mono, &symbola, &emoji});
  // A loaded atlas already contains the layer's pixels and colour flags, so only the remap remains
  // to be done.
  if (!cache.empty() && load_atlas_cache(cache, cache_key, atlas)) {
    remap_fullwidth_plus();
    if (!missing.empty()) return fail(trf("Polices introuvables : {}", "Fonts not found: {}", missing));
    return {};
  }
  auto add = [&](const std::string& path, float points, bool is_mono) {
    ImFontConfig cfg;
    // Horizontal oversampling sharpens small text; a zoomed interface does not need it.
    cfg.OversampleH = scale >= 1.5f || points >= kFullRangeBelow ? 1 : 2;
    cfg.OversampleV = 1;
    // Whole-pixel advances keep monospaced columns aligned.
    cfg.PixelSnapH = is_mono;
    const ImWchar* ranges = glyph_ranges(points < kFullRangeBelow).Data;
    ImFont* f = add_font_file(atlas, path, points * scale, cfg, ranges);
    if (f && !symbola.empty()) {
      // Fills only what DejaVu lacks: merged glyphs never replace existing ones.
      ImFontConfig merge;
      // Merging adds to the font added last, so this must directly follow the call that created f.
      merge.MergeMode = true;
      merge.OversampleH = 1;
      merge.OversampleV = 1;
      add_font_file(atlas, symbola, points * scale, merge, ranges);
    }
    if (f) g_fonts.push_back({points, is_mono, f});
  };
  // The body size first: it is the toolkit's default font.
  add(sans, text_style_size(TextStyle::Body), false);
  for (float s : kPropSizes)
    if (s != text_style_size(TextStyle::Body)) add(sans, s, false);
  for (float s : kMonoSizes) add(mono, s, true);

  // The glyph layer: each symbol rasterised for each font size, colour emoji first.
  FtLibrary ft;
  // Kept until after the atlas is built, when each glyph's place is known and its pixels can be
  // copied.
  std::vector<LayerGlyph> layer;
  if (FT_Init_FreeType(&ft.lib) == 0) {
    // Colour bitmaps exist only at fixed sizes, and load_emoji needs one selected. A face without
    // any is closed again, leaving its symbols to the outline font.
    if (!emoji.empty() && FT_New_Face(ft.lib, emoji.c_str(), 0, &ft.emoji) == 0 && ft.emoji->num_fixed_sizes > 0)
      FT_Select_Size(ft.emoji, 0);
    else if (ft.emoji) {
      FT_Done_Face(ft.emoji);
      ft.emoji = nullptr;
    }
    if (!symbola.empty() && FT_New_Face(ft.lib, symbola.c_str(), 0, &ft.symbols) != 0) ft.symbols = nullptr;
    // Indexed like kLayered. Each emoji is decoded once and then scaled for each of the 18 fonts,
    // for up to 720 layer glyphs in all.
    std::vector<std::optional<EmojiSource>> sources(std::size(kLayered));
    if (ft.emoji)
      for (std::size_t i = 0; i < std::size(kLayered); ++i) sources[i] = load_emoji(ft.emoji, kLayered[i]);
    for (const BuiltFont& bf : g_fonts) {
      const float px = bf.points * scale;
      for (std::size_t i = 0; i < std::size(kLayered); ++i) {
        LayerGlyph g;
        g.font = bf.font;
        g.code = static_cast<char16_t>(kLayerBase + i);
        bool ok = sources[i].has_value();
        if (ok) {
          raster_emoji(*sources[i], std::round(px), g);
          // Centres the emoji in the line and lowers it by 4% of the size: at 20 pixels with a
          // height of 19, 0.5 + 0.8 rounds to 1.
          g.off_y = std::round((px - g.h) * 0.5f + px * 0.04f);
        }
        // Reached when the emoji font lacks the symbol; the baseline is put at 80% of the pixel
        // size.
        if (!ok && ft.symbols) ok = raster_outline(ft.symbols, kLayered[i], px, px * 0.80f, g);
        if (!ok) continue;
        // Only reserves the space and registers the glyph; it has to happen before the build,
        // which does the packing.
        g.rect = atlas->AddCustomRectFontGlyph(bf.font, g.code, g.w, g.h, g.advance, ImVec2(g.off_x, g.off_y));
        layer.push_back(std::move(g));
      }
    }
  }

  if (!atlas->Build()) {
    // A failed build leaves no usable fonts, so both the atlas and the list pointing into it are
    // reset before the default font goes in.
    atlas->Clear();
    g_fonts.clear();
    atlas->AddFontDefault();
    atlas->Build();
    unsigned char* px;
    int w, h;
    atlas->GetTexDataAsRGBA32(&px, &w, &h);
    return fail(tr("Impossible de construire les polices", "Cannot build the fonts"));
  }
  unsigned char* pixels = nullptr;
  int tex_w = 0, tex_h = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &tex_w, &tex_h);
  for (const LayerGlyph& g : layer) {
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(g.rect);
    // A rectangle that found no room has no valid position to copy to.
    if (!r || !r->IsPacked()) continue;
    // Rows are copied singly because the texture is wider than the glyph: at X = 10, Y = 2 in a
    // texture 4096 wide, the first row starts at byte (2 × 4096 + 10) × 4 = 32808.
    for (int y = 0; y < g.h; ++y)
      std::copy_n(&g.rgba[static_cast<std::size_t>(y) * g.w * 4], static_cast<std::size_t>(g.w) * 4,
                  pixels + (static_cast<std::size_t>(r->Y + y) * tex_w + r->X) * 4);
    // The flag can be set only now, because the build is what creates the font's glyph entries.
    if (g.colour)
      for (ImFontGlyph& fg : g.font->Glyphs)
        if (fg.Codepoint == g.code) fg.Colored = 1;  // drawn untinted, in its own colours
  }
  // Saved after the layer's pixels and flags are in place, since loading does not redo them.
  if (!cache.empty()) save_atlas_cache(cache, cache_key, atlas);
  remap_fullwidth_plus();
  if (!missing.empty()) return fail(trf("Polices introuvables : {}", "Fonts not found: {}", missing));
  return {};
}

// Takes the smallest size not below the request, else the largest: proportional 15 gives 16, and
// 40 gives 32. Null when no font of that kind was built.
ImFont* ui_font(float points, bool monospace) {
  ImFont* best = nullptr;
  float best_pts = 0;
  ImFont* largest = nullptr;
  float largest_pts = -1;
  for (const BuiltFont& f : g_fonts) {
    if (f.mono != monospace) continue;
    // The small tolerance lets a size that rounding pushed slightly above a built one still match
    // it.
    if (f.points >= points - 1e-3f && (!best || f.points < best_pts)) best = f.font, best_pts = f.points;
    if (f.points > largest_pts) largest = f.font, largest_pts = f.points;
  }
  return best ? best : largest;
}

ImFont* text_font(TextStyle style) { return ui_font(text_style_size(style), text_style_monospace(style)); }

std::string fit_text_width(std::string_view text, float max_width) {
  auto width = [](std::string_view t) {
    // The end pointer is passed because a string_view need not end in a zero byte.
    return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
  };
  if (width(text) <= max_width) return std::string(text);
  static constexpr std::string_view kEllipsis = "\u2026";
  // The prefixes of k characters grow with k: bisect for the longest that fits with the mark.
  std::vector<std::size_t> starts;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a cut never falls inside a
  // character: the bytes 61 C3 A9 give starts 0 and 1.
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  auto prefix = [&](std::size_t k) {
    return std::string(text.substr(0, k < starts.size() ? starts[k] : text.size())) +
           std::string(kEllipsis);
  };
  // The whole text is already known not to fit, so at most all characters but the last are kept.
  std::size_t lo = 0, hi = starts.empty() ? 0 : starts.size() - 1;
  while (lo < hi) {
    // Rounded up, otherwise lo and hi one apart would loop forever. For five characters of which
    // two fit: 2 fits, 3 does not, and the search ends at 2.
    const std::size_t mid = (lo + hi + 1) / 2;
    if (width(prefix(mid)) <= max_width)
      lo = mid;
    else
      hi = mid - 1;
  }
  // With lo at 0 this is the mark alone, even if that is wider than max_width.
  return prefix(lo);
}

void add_clipped_text(ImDrawList* dl, ImFont* font, float size, float x, float y, std::uint32_t colour,
                      std::string_view text, const std::array<float, 4>& clip) {
  // Written as negated comparisons so that a clip with a NaN is rejected along with an empty one.
  if (!dl || text.empty() || !(clip[2] > clip[0]) || !(clip[3] > clip[1])) return;
  const ImVec4 fine(clip[0], clip[1], clip[2], clip[3]);
  const std::string shown = ui_text(text);
  // The 0.0f turns wrapping off. The fine rectangle trims glyphs on the processor and leaves the
  // draw list's clip rectangle alone, so no new draw command is started.
  dl->AddText(font ? font : ImGui::GetFont(), size, ImVec2(x, y), colour, shown.data(),
              shown.data() + shown.size(), 0.0f, &fine);
}

// For valid UTF-8 a second pass changes nothing, because the output holds neither layered symbols
// nor selectors.
std::string ui_text(std::string_view text) {
  // Fast path: nothing above U+FFFF and no variation selector (EF B8 8E/8F).
  bool plain = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Deliberately coarse: EF B8 also begins characters other than the selectors. Those merely
    // take the slow path, which copies them unchanged.
    if (c >= 0xF0 || (c == 0xEF && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB8)) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0xF0 && c <= 0xF4 && i + 3 < text.size() + 0 && i + 4 <= text.size()) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]), b2 = static_cast<unsigned char>(text[i + 2]),
                 b3 = static_cast<unsigned char>(text[i + 3]);
      if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 && (b3 & 0xC0) == 0x80) {
        // F0 9F 8C 8A gives 0x1F000 + 0x300 + 0x0A = 0x1F30A, which is written as U+E000, three
        // bytes instead of four.
        const char32_t cp = (static_cast<char32_t>(c & 0x07) << 18) | (static_cast<char32_t>(b1 & 0x3F) << 12) |
                            (static_cast<char32_t>(b2 & 0x3F) << 6) | (b3 & 0x3F);
        if (char16_t pua = layered_code_point(cp)) {
          append_utf8(out, pua);
          i += 4;
          continue;
        }
      }
    }
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB8 &&
        (static_cast<unsigned char>(text[i + 2]) == 0x8F || static_cast<unsigned char>(text[i + 2]) == 0x8E)) {
      i += 3;  // U+FE0E / U+FE0F: the glyph layer has one presentation only
      continue;
    }
    // All other bytes pass through one at a time, including four-byte characters outside the layer
    // and malformed sequences.
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

}  // namespace tv

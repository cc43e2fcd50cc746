// Gaussian-splat model files: 3DGS binary little-endian .ply and 32-byte-record .splat.
#include "geo/splat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/file.h"
#include "base/lang.h"
#include "base/utf.h"

namespace tv {

namespace {

// Reads four bytes as a little-endian float. memcpy lets p have any alignment, which .ply data
// needs because it starts wherever the text header ends.
float f32_at(const std::uint8_t* p) {
  std::uint32_t u;
  std::memcpy(&u, p, 4);
  if constexpr (std::endian::native == std::endian::big) u = __builtin_bswap32(u);
  return std::bit_cast<float>(u);
}

// truncate(v) into 0..255; NaN gives 0.
std::uint8_t sat_u8(float v) {
  // v > 0 is false for NaN, so NaN leaves here and never reaches the cast, where it would be
  // undefined.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

// Which splats survive thinning: indices 0, step, 2 step, … of n.
struct Thinning {
  // At least 1, or the loops that advance by it would not end.
  std::uint64_t step = 1;
  std::uint64_t kept = 0;
};

// Both divisions round up with a remainder test, because n + budget - 1 could overflow for a huge
// count. For n = 10 and budget = 4, step is 2 + 1 = 3 and kept is 3 + 1 = 4: indices 0, 3, 6 and
// 9. A budget of 0 leaves step at 1, which keeps all splats.
Thinning thinning(std::uint64_t n, std::uint64_t budget) {
  Thinning t;
  if (budget > 0) t.step = std::max<std::uint64_t>(1, n / budget + (n % budget != 0));
  t.kept = n / t.step + (n % t.step != 0);
  return t;
}

// Room is reserved for exactly the splats that survive thinning, so the readers' push_back calls
// do not reallocate. total keeps the count before thinning.
SplatCloud empty_cloud(std::uint64_t total, std::uint64_t kept) {
  SplatCloud c;
  c.total = total;
  auto reserve = [&](auto& v) {
    v.reserve(kept);
    // sizeof does not evaluate v[0], so the still empty vector is not accessed.
    prepare_large_buffer(v.data(), v.capacity() * sizeof(v[0]));
  };
  reserve(c.positions);
  reserve(c.covariances);
  reserve(c.colours);
  return c;
}

// ---- .splat ---------------------------------------------------------------------------------

Result<SplatCloud> read_dot_splat(std::span<const std::uint8_t> b, std::uint64_t budget) {
  // Size 0 passes the remainder test, so it is refused separately. After this check each record
  // read below lies wholly inside b.
  if (b.empty() || b.size() % 32 != 0)
    return fail(tr("Fichier .splat invalide (taille non multiple de 32).",
                   "Invalid .splat file (size not a multiple of 32)."));
  const std::uint64_t n = b.size() / 32;
  const Thinning t = thinning(n, budget);
  SplatCloud c = empty_cloud(n, t.kept);
  for (std::uint64_t i = 0; i < n; i += t.step) {
    const std::uint8_t* r = b.data() + i * 32;
    c.positions.push_back({f32_at(r), f32_at(r + 4), f32_at(r + 8)});
    // These scales are used as stored, while read_ply has to apply exp to its own.
    const std::array<float, 3> s{f32_at(r + 12), f32_at(r + 16), f32_at(r + 20)};
    c.colours.push_back({r[24], r[25], r[26], r[27]});
    std::array<float, 4> q;
    // Maps a byte to -1 up to just under 1: 0 gives -1, 128 gives 0 and 192 gives 0.5. The result
    // need not have unit length, since splat_covariance normalises it.
    for (int k = 0; k < 4; ++k) q[k] = (static_cast<float>(r[28 + k]) - 128.0f) * 0.0078125f;
    c.covariances.push_back(splat_covariance(q, s));
  }
  return c;
}

// ---- .ply -----------------------------------------------------------------------------------

// Words separated by Unicode white space.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  // Byte offset of the word being read, or npos between words.
  std::size_t start = std::string_view::npos;
  while (i < line.size()) {
    // Decoding moves i past the character, so its first byte is noted before. A word then ends
    // ahead of the space, however many bytes that space takes.
    const std::size_t at = i;
    auto cp = next_code_point(line, i);
    const bool space = cp && is_unicode_space(*cp);
    if (space) {
      if (start != std::string_view::npos) words.push_back(line.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(line.substr(start));
  return words;
}

// A decimal unsigned 64-bit count; one leading '+' is allowed.
std::optional<std::uint64_t> parse_count(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const unsigned d = static_cast<unsigned>(ch - '0');
    // Tested before multiplying, as unsigned overflow would wrap unnoticed. The largest value
    // 18446744073709551615 still passes, because (max - 5) / 10 equals its leading digits; with a
    // last digit of 6 it is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

constexpr std::string_view kEndHeader = "end_header";
// end_header has to lie wholly within this many bytes, which keeps the search from running through
// a large binary body.
constexpr std::size_t kHeaderWindow = 65536;

Result<SplatCloud> read_ply(std::span<const std::uint8_t> b, std::uint64_t budget) {
  const std::string_view all(reinterpret_cast<const char*>(b.data()), b.size());
  const std::size_t eh = all.substr(0, std::min(all.size(), kHeaderWindow)).find(kEndHeader);
  if (all.size() < kEndHeader.size() || eh == std::string_view::npos)
    return fail(tr("PLY : en-tête sans end_header.", "PLY: header has no end_header."));
  const std::size_t nl = all.find('\n', eh + kEndHeader.size());
  if (nl == std::string_view::npos) return fail(tr("PLY : en-tête tronqué.", "PLY: truncated header."));
  // Taken from the raw bytes, because utf8_lossy can change the length of the header text and its
  // offsets would then not fit b.
  const std::size_t data_start = nl + 1;
  const std::string header = utf8_lossy(all.substr(0, data_start));

  if (!header.starts_with("ply")) return fail(tr("Pas un fichier PLY.", "Not a PLY file."));
  if (header.find("format binary_little_endian") == std::string::npos)
    return fail(tr("PLY : seul le binaire little-endian est géré.",
                   "PLY: only little-endian binary is supported."));

  // Vertex properties in declared order. The place of a name times 4 is its byte offset in a
  // vertex record, so the third property starts at byte 8.
  std::vector<std::string> names;
  std::uint64_t n = 0;
  bool in_vertex = false;
  std::string_view rest = header;
  while (!rest.empty()) {
    std::size_t e = rest.find('\n');
    std::string_view line = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view{} : rest.substr(e + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto w = split_words(line);
    if (w.empty()) continue;
    if (w.size() == 3 && w[0] == "property") {
      if (!in_vertex) continue;
      // The offsets and the stride below count 4 bytes for each property, so another type would
      // shift all that follows it.
      if (w[1] != "float")
        return fail(trf("PLY : propriété {} de type {} (float attendu).",
                        "PLY: property {} of type {} (float expected).", w[2], w[1]));
      names.emplace_back(w[2]);
    } else if (w.size() == 3 && w[0] == "element" && w[1] == "vertex") {
      auto count = parse_count(w[2]);
      if (!count) return fail(tr("PLY : nombre de sommets.", "PLY: vertex count."));
      n = *count;
      in_vertex = true;
    } else if (w[0] == "element") {
      in_vertex = false;
    }
  }

  // When a name is declared twice, the first one is used.
  auto find = [&](std::string_view name) -> std::optional<std::size_t> {
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return std::nullopt;
    return static_cast<std::size_t>(it - names.begin());
  };
  // Field order: x y z, f_dc_0..2, opacity, scale_0..2, rot_0..3.
  struct Group {
    std::initializer_list<const char*> names;
    const char* fr;
    const char* en;
  };
  // The order here fixes the slots of `at`, and so the numbers passed to f below: 0-2 position,
  // 3-5 colour, 6 opacity, 7-9 scales, 10-13 rotation. The names must add up to the 14 slots of
  // `at`.
  static const Group groups[] = {
      {{"x", "y", "z"}, "PLY : propriétés x/y/z absentes.", "PLY: x/y/z properties missing."},
      {{"f_dc_0", "f_dc_1", "f_dc_2"}, "PLY : pas un modèle 3DGS (f_dc_* absents).",
       "PLY: not a 3DGS model (f_dc_* missing)."},
      {{"opacity", "scale_0", "scale_1", "scale_2"}, "PLY : opacité/échelles absentes.",
       "PLY: opacity/scales missing."},
      {{"rot_0", "rot_1", "rot_2", "rot_3"}, "PLY : rotation absente.", "PLY: rotation missing."},
  };
  std::array<std::size_t, 14> at{};
  std::size_t k = 0;
  for (const Group& g : groups) {
    for (const char* name : g.names) {
      auto i = find(name);
      if (!i) return fail(tr(g.fr, g.en));
      at[k++] = *i * 4;
    }
  }

  // Counts unused properties too, so that they are stepped over from one vertex to the next.
  const std::uint64_t stride = 4 * static_cast<std::uint64_t>(names.size());
  const std::uint64_t available = b.size() - data_start;
  // Checked: a huge declared count must not wrap around into a small size.
  std::uint64_t need = 0;
  // Bytes left over after the last vertex are accepted. Passing this test keeps the record reads
  // below inside b.
  if (__builtin_mul_overflow(n, stride, &need) || need > available)
    return fail(tr("PLY : données tronquées.", "PLY: truncated data."));

  const Thinning t = thinning(n, budget);
  SplatCloud c = empty_cloud(n, t.kept);
  const std::uint8_t* data = b.data() + data_start;
  for (std::uint64_t i = 0; i < n; i += t.step) {
    const std::uint8_t* r = data + i * stride;
    auto f = [&](int j) { return f32_at(r + at[j]); };
    c.positions.push_back({f(0), f(1), f(2)});
    std::array<std::uint8_t, 4> col;
    for (int j = 0; j < 3; ++j) {
      // A stored 0 gives 0.5 and byte 127; a stored 1 gives about 0.782 and byte 199.
      float v = 0.5f + 0.28209478f * f(3 + j);
      v = v > 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN lands on 0
      col[j] = sat_u8(255.0f * v);
    }
    // The sigmoid brings a stored opacity of any size into 0..1: a stored 0 gives 0.5 and byte
    // 127.
    col[3] = sat_u8(255.0f * (1.0f / (1.0f + std::exp(-f(6)))));
    c.colours.push_back(col);
    // Scales are stored as logarithms, so a stored 0 means 1 and exp never gives a negative scale.
    const std::array<float, 3> s{std::exp(f(7)), std::exp(f(8)), std::exp(f(9))};
    c.covariances.push_back(splat_covariance({f(10), f(11), f(12), f(13)}, s));
  }
  return c;
}

}  // namespace

// The formula does not divide by the squared norm, so a quaternion of length 2 would give a matrix
// 4 times too large. With w = z = √½, a quarter turn about z, the rows are (0, -1, 0), (1, 0, 0)
// and (0, 0, 1).
std::array<double, 9> quaternion_matrix(double w, double x, double y, double z) {
  return {w * w + x * x - y * y - z * z, 2 * (x * y - w * z),           2 * (x * z + w * y),
          2 * (x * y + w * z),           w * w - x * x + y * y - z * z, 2 * (y * z - w * x),
          2 * (x * z - w * y),           2 * (y * z + w * x),           w * w - x * x - y * y + z * z};
}

// Scales the columns of the rotation R to get M = R · S, then forms M · Mᵀ. That product is
// symmetric, so six terms are enough. Without rotation, scales 1, 2, 3 give 1, 0, 0, 4, 0, 9.
std::array<float, 6> splat_covariance(const std::array<float, 4>& quat, const std::array<float, 3>& scales) {
  double w = quat[0], x = quat[1], y = quat[2], z = quat[3];
  const double n = std::sqrt(w * w + x * x + y * y + z * z);
  w /= n;
  x /= n;
  y /= n;
  z /= n;
  const auto r = quaternion_matrix(w, x, y, z);
  double m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = r[i * 3 + j] * static_cast<double>(scales[j]);
  // Entry (i, k) of M · Mᵀ is the dot product of rows i and k of m.
  auto sigma = [&](int i, int k) {
    return static_cast<float>(m[i][0] * m[k][0] + m[i][1] * m[k][1] + m[i][2] * m[k][2]);
  };
  return {sigma(0, 0), sigma(0, 1), sigma(0, 2), sigma(1, 1), sigma(1, 2), sigma(2, 2)};
}

Result<SplatCloud> read_splat_bytes(std::span<const std::uint8_t> bytes, std::string_view ext,
                                    std::uint64_t budget) {
  // An extension that is not valid UTF-8 can match neither format and ends in the error below.
  const std::string e = is_valid_utf8(ext) ? ascii_lower(ext) : std::string{};
  if (e == "splat") return read_dot_splat(bytes, budget);
  if (e == "ply") return read_ply(bytes, budget);
  return fail(tr("Format non géré (attendu : .ply 3DGS ou .splat).",
                 "Unsupported format (expected a 3DGS .ply or a .splat)."));
}

Result<SplatCloud> read_splat_file(const std::filesystem::path& path, std::uint64_t budget) {
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(tr("Ouverture impossible : ", "Cannot open file: ") + bytes.error());
  std::string ext = path.extension().native();
  if (!ext.empty()) ext.erase(0, 1);  // the dot
  auto cloud = read_splat_bytes(*bytes, ext, budget);
  // Set only here; a cloud read straight from bytes has no path.
  if (cloud) cloud->path = path;
  return cloud;
}

}  // namespace tv

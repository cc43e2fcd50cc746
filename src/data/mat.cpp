/*
 * Turns little-endian MATLAB v5 data, from a plain file or the first .mat member of a zip, into a
 * dataset. The header is checked first, then the top-level elements are walked, compressed ones
 * are inflated, and each numeric matrix with two columns or two rows becomes a pair of times and
 * values. Those pairs are then shifted to a common zero and become channels with their own time
 * axes. A variable that does not fit this shape is skipped, and the parse fails only when none is
 * left or the header is wrong.
 */
#include "data/mat.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/file.h"
#include "base/lang.h"
#include "base/utf.h"
#include "base/zlib.h"
#include "data/zip.h"

namespace tv {

namespace {

constexpr std::uint64_t kHeaderSize = 128;
constexpr std::uint32_t kMiMatrix = 14;
constexpr std::uint32_t kMiCompressed = 15;

std::string no_usable_channel() {
  return tr("Aucun canal utilisable dans le fichier MAT.", "No usable channel in the MAT file.");
}

// Rounds up to a multiple of 8: 0 stays 0, 5 gives 8, 8 stays 8.
std::uint64_t padded8(std::uint64_t n) { return (n + 7) / 8 * 8; }

struct SubElement {
  std::uint32_t type = 0;
  Bytes data;
  bool small = false;
};

// The sub-element at `pos` inside a matrix element, advancing `pos` past it and its padding.
// Nothing when its tag or data does not fit.
std::optional<SubElement> next_sub_element(Bytes el, std::uint64_t& pos) {
  auto tag = load_le<std::uint32_t>(el, pos);
  if (!tag) return std::nullopt;
  SubElement s;
  // Type codes are small, so a non-zero upper half can only be a count: 0x00040005 means 4 bytes
  // of type 5. The whole sub-element then takes 8 bytes, whatever its count.
  if (*tag >> 16) {
    // Small form: count in the upper half, type in the lower, data in the next 4 bytes.
    std::uint32_t n = *tag >> 16;
    if (n > 4) return std::nullopt;
    auto d = load_bytes(el, pos + 4, n);
    if (!d) return std::nullopt;
    s.type = *tag & 0xFFFF;
    s.data = *d;
    s.small = true;
    pos += 8;
    return s;
  }
  auto n = load_le<std::uint32_t>(el, pos + 4);
  if (!n) return std::nullopt;
  auto d = load_bytes(el, pos + 8, *n);
  if (!d) return std::nullopt;
  s.type = *tag;
  s.data = *d;
  // A count of 12 moves `pos` by 8 + 16 = 24. The padding itself is not checked, so `pos` may end
  // up beyond `el`, where the next tag no longer loads.
  pos += 8 + padded8(*n);
  return s;
}

// Size in bytes of one element of a numeric data type we convert; 0 for the others.
std::size_t element_size(std::uint32_t type) {
  switch (type) {
    case 1: case 2: return 1;          // miINT8, miUINT8
    case 3: case 4: return 2;          // miINT16, miUINT16
    case 5: case 6: case 7: return 4;  // miINT32, miUINT32, miSINGLE
    case 9: return 8;                  // miDOUBLE
    default: return 0;
  }
}

template <class T>
void convert_into(Bytes data, std::uint64_t count, auto&& put) {
  // The load is dereferenced unchecked: `count` must not exceed the whole elements of type T in
  // `data`.
  for (std::uint64_t k = 0; k < count; ++k) put(k, static_cast<double>(*load_le<T>(data, k * sizeof(T))));
}

}  // namespace

// The sub-elements are taken strictly in order (flags, dimensions, name, real part), each call
// moving `pos` on to the next. An imaginary part, if there is one, is not read.
std::optional<MatVariable> parse_mat_matrix(Bytes el) {
  std::uint64_t pos = 0;

  auto flags = next_sub_element(el, pos);
  if (!flags || flags->data.empty()) return std::nullopt;
  // The flags word is little-endian, so its lowest byte, which holds the class, comes first.
  const std::uint8_t cls = flags->data[0];
  if (cls < 6 || cls > 15) return std::nullopt;  // numeric classes only

  auto dims_el = next_sub_element(el, pos);
  if (!dims_el) return std::nullopt;
  std::vector<std::int32_t> dims;
  for (std::uint64_t off = 0; off + 4 <= dims_el->data.size(); off += 4)
    dims.push_back(*load_le<std::int32_t>(dims_el->data, off));

  auto name_el = next_sub_element(el, pos);
  if (!name_el) return std::nullopt;
  std::string name = utf8_lossy(name_el->data);
  while (!name.empty() && name.back() == '\0') name.pop_back();
  name = std::string(trim_unicode(name));

  auto real = next_sub_element(el, pos);
  if (!real) return std::nullopt;
  // The stored type may be narrower than the matrix class, since MATLAB can save doubles as small
  // integers. Size and conversion therefore follow the type of the data and not `cls`.
  const std::size_t size = element_size(real->type);
  // Leaving here on 0 also protects the division below.
  if (size == 0) return std::nullopt;
  const std::uint64_t count = real->data.size() / size;

  // Negative dimensions are damage, whatever their product.
  if (dims.size() != 2 || dims[0] <= 0 || dims[1] <= 0) return std::nullopt;
  const std::uint64_t rows = static_cast<std::uint64_t>(dims[0]);
  const std::uint64_t cols = static_cast<std::uint64_t>(dims[1]);
  // Both factors are positive and below 2^31, so the 64-bit product cannot overflow. Matching it
  // to `count` ensures that the data holds exactly the declared matrix.
  if (rows * cols != count) return std::nullopt;
  if (cols != 2 && rows != 2) return std::nullopt;
  if (name.empty()) return std::nullopt;

  MatVariable v;
  v.name = std::move(name);
  // One dimension is 2, so `count` is even and nothing is lost.
  const std::uint64_t n = count / 2;
  v.times.resize(static_cast<std::size_t>(n));
  v.values.resize(static_cast<std::size_t>(n));
  // Column-major: N × 2 is taken by columns (so is 2 × 2), 2 × N by alternate elements.
  const bool by_columns = cols == 2;
  // For 3 × 2, elements 0 to 2 are times and 3 to 5 values. For 2 × 3 they alternate, so element 4
  // is times[2] and element 5 is values[2].
  auto put = [&](std::uint64_t k, double x) {
    if (by_columns) {
      (k < n ? v.times[k] : v.values[k - n]) = x;
    } else {
      (k % 2 == 0 ? v.times : v.values)[k / 2] = x;
    }
  };
  // The cases must stay in step with element_size: a type given a size there but no case here
  // would leave the vectors at zero.
  switch (real->type) {
    case 1: convert_into<std::int8_t>(real->data, count, put); break;
    case 2: convert_into<std::uint8_t>(real->data, count, put); break;
    case 3: convert_into<std::int16_t>(real->data, count, put); break;
    case 4: convert_into<std::uint16_t>(real->data, count, put); break;
    case 5: convert_into<std::int32_t>(real->data, count, put); break;
    case 6: convert_into<std::uint32_t>(real->data, count, put); break;
    case 7: convert_into<float>(real->data, count, put); break;
    case 9: convert_into<double>(real->data, count, put); break;
  }
  return v;
}

namespace {
// The 128-byte header says whether the file is one we read.
std::optional<std::string> header_error(Bytes file) {
  // Must come first, as the bytes at 126 and 127 are read without another check.
  if (file.size() < kHeaderSize) return tr("Fichier MAT tronqué.", "Truncated MAT file.");
  if (file[126] != 'I' || file[127] != 'M')
    return tr("Fichier MAT non reconnu (pas un v5 petit-boutiste).",
              "Unrecognised MAT file (not little-endian v5).");
  return std::nullopt;
}
}  // namespace

Result<std::vector<MatVariable>> parse_mat_v5(Bytes file, std::uint64_t inflate_limit) {
  if (auto err = header_error(file)) return fail(std::move(*err));

  std::vector<MatVariable> vars;
  std::uint64_t pos = kHeaderSize;
  // `pos` never passes the end of the file, thanks to the header check and the test on `next`, so
  // the unsigned subtraction cannot wrap. With 8 bytes left, both loads of the tag succeed.
  while (file.size() - pos >= 8) {
    const std::uint32_t type = *load_le<std::uint32_t>(file, pos);
    const std::uint32_t n = *load_le<std::uint32_t>(file, pos + 4);
    auto data = load_bytes(file, pos + 8, n);
    // A cut-off element ends the walk, but the variables found before it are kept.
    if (!data) break;
    if (type == kMiMatrix) {
      if (auto v = parse_mat_matrix(*data)) vars.push_back(std::move(*v));
    } else if (type == kMiCompressed) {
      // Only the first element of the inflated stream is read.
      auto out = zlib_inflate(*data, inflate_limit);
      // A failed inflate or another element type skips only this element; the walk goes on.
      if (out && out->size() >= 8 && load_le<std::uint32_t>(*out, 0) == kMiMatrix) {
        const std::uint64_t m = *load_le<std::uint32_t>(*out, 4);
        if (auto inner = load_bytes(*out, 8, m))
          if (auto v = parse_mat_matrix(*inner)) vars.push_back(std::move(*v));
      }
    }
    // MATLAB does not pad compressed elements to 8 bytes; every other element is padded.
    const std::uint64_t next = pos + 8 + (type == kMiCompressed ? n : padded8(n));
    // The last element may lack its padding; its variable has already been added by now.
    if (next > file.size()) break;
    pos = next;
  }
  if (vars.empty()) return fail(no_usable_channel());
  return vars;
}

Result<Dataset> build_mat_channels(const std::filesystem::path& path, std::vector<MatVariable> vars) {
  // NaN means no start found yet. The earliest first timestamp becomes zero for all channels,
  // which keeps their offsets: starts at 100 and 102.5 become 0 and 2.5.
  double t0 = std::numeric_limits<double>::quiet_NaN();
  for (const MatVariable& v : vars) {
    if (v.times.empty() || std::isnan(v.times[0])) continue;
    if (std::isnan(t0) || v.times[0] < t0) t0 = v.times[0];
  }
  if (!std::isfinite(t0))
    return fail(tr("Aucun échantillon horodaté dans le fichier MAT.",
                   "No time-stamped sample in the MAT file."));

  Dataset ds;
  ds.source = path_display(path);
  double duration = 0.0;
  for (MatVariable& v : vars) {
    const std::size_t n = std::min(v.times.size(), v.values.size());
    std::vector<double> times;
    std::vector<double> values;
    times.reserve(n);
    values.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      const double d = v.times[k] - t0;
      // Keeps the time axis finite and strictly increasing: 0, 1, 1, 0.5, 2 becomes 0, 1, 2. A NaN
      // value is kept, as it marks a missing sample.
      if (!std::isfinite(d) || (!times.empty() && !(d > times.back()))) continue;
      times.push_back(d);
      values.push_back(v.values[k]);
    }
    // A variable left without samples gives no channel.
    if (times.empty()) continue;
    duration = std::max(duration, times.back());
    Channel ch;
    ch.name = std::move(v.name);
    ch.values = std::move(values);
    ch.time = std::move(times);
    ds.channels.push_back(std::move(ch));
    v = MatVariable{};  // release the decoded copy early
  }
  if (ds.channels.empty()) return fail(no_usable_channel());
  // Every channel has its own times, so the master axis only has to span from 0 to the latest
  // sample.
  ds.time = two_point_master_axis(duration);
  return ds;
}

Result<Dataset> read_mat_file(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes)
    return fail(trf("Impossible d'ouvrir le fichier : {}", "Cannot open file: {}", bytes.error()));
  auto vars = parse_mat_v5(*bytes);
  if (!vars) return fail(std::move(vars).error());
  return build_mat_channels(path, std::move(*vars));
}

Result<Dataset> read_mat_in_zip(const std::filesystem::path& zip_path) {
  auto bytes = read_whole_file(zip_path);
  if (!bytes)
    return fail(trf("Impossible d'ouvrir le fichier : {}", "Cannot open file: {}", bytes.error()));
  return read_mat_in_zip(zip_path, *bytes);
}

Result<Dataset> read_mat_in_zip(const std::filesystem::path& zip_path, Bytes archive) {
  auto no_mat = [] {
    return fail(tr("Aucun fichier .mat lisible dans ce zip.", "No readable .mat file in this zip."));
  };
  auto entries = open_zip_archive(archive);
  if (!entries) return no_mat();
  // No character outside ASCII lower-cases to ".mat", so an ASCII comparison matches what
  // Unicode lower-casing would.
  const ZipEntry* member = nullptr;
  for (const ZipEntry& e : *entries) {
    // The first match in archive order is taken; later .mat members are ignored.
    if (ascii_iends_with(e.name, ".mat")) {
      member = &e;
      break;
    }
  }
  if (!member) return no_mat();
  // The header is judged from the member's first bytes, before the whole of it is inflated.
  {
    // A member of the wrong format is thus refused without the cost of inflating it.
    auto head = read_zip_entry_head(archive, *member, kHeaderSize);
    if (!head) return fail(std::move(head).error());
    if (auto err = header_error(*head)) return fail(std::move(*err));
  }
  auto data = read_zip_entry(archive, *member);
  if (!data) return fail(std::move(data).error());
  auto vars = parse_mat_v5(*data);
  if (!vars) return fail(std::move(vars).error());
  // The dataset's source is the zip's path, not the member's name.
  return build_mat_channels(zip_path, std::move(*vars));
}

}  // namespace tv

#include "data/zip.h"

#include <algorithm>
#include <string_view>

#include "base/lang.h"
#include "base/utf.h"
#include "base/zlib.h"

namespace tv {

namespace {

constexpr std::uint32_t kEocdSig = 0x06054b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint64_t kEocdSize = 22;
constexpr std::uint64_t kCentralSize = 46;
constexpr std::uint64_t kLocalSize = 30;
constexpr std::uint64_t kMaxComment = 65535;

// Where the end record starts, searching back over a comment of up to 65,535 bytes.
std::optional<std::uint64_t> find_eocd(Bytes a) {
  const std::uint64_t last = a.size() - kEocdSize;
  const std::uint64_t reach = kEocdSize + kMaxComment + 1;
  const std::uint64_t first = a.size() >= reach ? a.size() - reach : 0;
  for (std::uint64_t p = last + 1; p-- > first;) {
    if (load_le<std::uint32_t>(a, p) == kEocdSig) return p;
  }
  return std::nullopt;
}

// zlib's own texts are English; the French message gets its own wording.
std::string codec_error_text(const std::string& err) {
  if (ui_english()) return err;
  if (err == "unexpected end of compressed data") return "données compressées incomplètes";
  return "données compressées invalides (" + err + ")";
}

}  // namespace

Result<std::vector<ZipEntry>> open_zip_archive(Bytes a) {
  if (a.size() < kEocdSize)
    return fail(tr("Fichier trop court pour être un zip.", "File too short to be a zip."));
  auto eocd = find_eocd(a);
  if (!eocd)
    return fail(tr("Zip invalide (fin du répertoire central introuvable).",
                   "Invalid zip (end of central directory not found)."));
  // The search range keeps the whole 22-byte record inside the archive.
  const std::uint16_t count = *load_le<std::uint16_t>(a, *eocd + 10);
  const std::uint32_t dir_size = *load_le<std::uint32_t>(a, *eocd + 12);
  const std::uint32_t dir_offset = *load_le<std::uint32_t>(a, *eocd + 16);
  // ZIP64 writers leave these placeholders in the classic record; reading it as it stands
  // would show an empty or wrong archive.
  if (count == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF)
    return fail(tr("Zip non pris en charge (archive ZIP64).", "Unsupported zip (ZIP64 archive)."));

  std::vector<ZipEntry> entries;
  std::uint64_t pos = dir_offset;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (load_le<std::uint32_t>(a, pos) != kCentralSig) break;
    auto name_len = load_le<std::uint16_t>(a, pos + 28);
    auto extra_len = load_le<std::uint16_t>(a, pos + 30);
    auto comment_len = load_le<std::uint16_t>(a, pos + 32);
    auto local = load_le<std::uint32_t>(a, pos + 42);
    std::optional<Bytes> name;
    if (local && name_len) name = load_bytes(a, pos + kCentralSize, *name_len);
    if (!name)
      return fail(tr("Zip tronqué (répertoire central).", "Truncated zip (central directory)."));
    ZipEntry e;
    e.name = utf8_lossy(*name);
    e.method = *load_le<std::uint16_t>(a, pos + 10);
    e.compressed_size = *load_le<std::uint32_t>(a, pos + 20);
    e.uncompressed_size = *load_le<std::uint32_t>(a, pos + 24);
    e.local_header_offset = *local;
    entries.push_back(std::move(e));
    pos += kCentralSize + std::uint64_t{*name_len} + *extra_len + *comment_len;
  }
  return entries;
}

namespace {
Unexpected too_large(const ZipEntry& e) {
  return fail(trf("« {} » est trop volumineux pour être décompressé.",
                  "“{}” is too large to unpack.", e.name));
}
}  // namespace

namespace {

// The member's data bytes as the directory places them.
Result<Bytes> member_data(Bytes a, const ZipEntry& e) {
  // ZIP64 writers put these placeholders in the classic fields and the true values in an
  // extra field this reader does not follow.
  if (e.compressed_size == 0xFFFFFFFF || e.uncompressed_size == 0xFFFFFFFF ||
      e.local_header_offset == 0xFFFFFFFF)
    return fail(trf("Zip non pris en charge (membre ZIP64 « {} »).",
                    "Unsupported zip (ZIP64 member “{}”).", e.name));
  const std::uint64_t h = e.local_header_offset;
  if (load_le<std::uint32_t>(a, h) != kLocalSig)
    return fail(trf("Zip corrompu (en-tête local de « {} »).",
                    "Corrupt zip (local header of “{}”).", e.name));
  auto name_len = load_le<std::uint16_t>(a, h + 26);
  auto extra_len = load_le<std::uint16_t>(a, h + 28);
  std::optional<Bytes> data;
  if (name_len && extra_len)  // both present: the 30-byte header fits
    data = load_bytes(a, h + kLocalSize + *name_len + *extra_len, e.compressed_size);
  if (!data) return fail(trf("Zip tronqué (« {} »).", "Truncated zip (“{}”).", e.name));
  if (e.method != 0 && e.method != 8)
    return fail(trf("Méthode de compression zip non prise en charge ({}).",
                    "Unsupported zip compression method ({}).", e.method));
  return *data;
}

Unexpected inflate_failed(const ZipEntry& e, const std::string& err) {
  return fail(trf("Décompression de « {} » échouée : {}", "Failed to inflate “{}”: {}", e.name,
                  codec_error_text(err)));
}

}  // namespace

Result<std::vector<std::uint8_t>> read_zip_entry(Bytes a, const ZipEntry& e,
                                                 std::uint64_t inflate_limit) {
  auto data = member_data(a, e);
  if (!data) return fail(std::move(data).error());
  if (e.method == 0) {
    if (e.compressed_size > inflate_limit) return too_large(e);
    return std::vector<std::uint8_t>(data->begin(), data->end());
  }
  // The declared size is refused over the cap before any work, and bounds the output: a member
  // that inflates past it is damaged. The output takes what the member really inflates to.
  if (e.uncompressed_size > inflate_limit) return too_large(e);
  auto out = raw_inflate(*data, e.uncompressed_size, e.uncompressed_size);
  if (out) return out;
  if (std::string_view(out.error()).starts_with("output exceeds"))
    return fail(trf("« {} » dépasse la taille annoncée dans l'archive.",
                    "“{}” is larger than the archive declares.", e.name));
  return inflate_failed(e, out.error());
}

Result<std::vector<std::uint8_t>> read_zip_entry_head(Bytes a, const ZipEntry& e, std::uint64_t n) {
  auto data = member_data(a, e);
  if (!data) return fail(std::move(data).error());
  if (e.method == 0) {
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(n, data->size()));
    return std::vector<std::uint8_t>(data->begin(), data->begin() + take);
  }
  auto out = raw_inflate_head(*data, n);
  if (out) return out;
  return inflate_failed(e, out.error());
}

Result<std::optional<std::vector<std::uint8_t>>> read_zip_member(Bytes a, std::string_view name) {
  auto entries = open_zip_archive(a);
  if (!entries) return fail(std::move(entries).error());
  for (const ZipEntry& e : *entries) {
    if (e.name != name) continue;
    auto data = read_zip_entry(a, e);
    if (!data) return fail(std::move(data).error());
    return std::optional<std::vector<std::uint8_t>>(std::move(*data));
  }
  return std::optional<std::vector<std::uint8_t>>();
}

}  // namespace tv

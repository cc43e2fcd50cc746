// BRX reader: header, metadata, then the blobs walked in order.
#include "data/brx.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "base/file.h"
#include "base/lang.h"
#include "base/zlib.h"

namespace tv {

namespace {

constexpr char kMagic[4] = {'B', 'R', 'X', '1'};
constexpr std::uint32_t kMaxFormat = 1;

template <class T>
T load_raw(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = detail::byteswap_value(v);
  return v;
}

// zlib_inflate reports a stream longer than its cap this way; for us it is a size mismatch.
bool exceeded_cap(const std::string& err) { return err.rfind("output exceeds", 0) == 0; }

template <class Code>
void decode_codes(const std::uint8_t* p, std::size_t n, double scale, double offset, double* out) {
  // The writer verified every code against exactly this expression: product, then sum.
  for (std::size_t i = 0; i < n; ++i)
    out[i] = offset + scale * static_cast<double>(load_raw<Code>(p + i * sizeof(Code)));
}

// f64 values from the first `count` × 8 bytes at `p`.
std::vector<double> load_f64s(const std::uint8_t* p, std::size_t count) {
  std::vector<double> out(count);
  if constexpr (std::endian::native == std::endian::little) {
    if (count > 0) std::memcpy(out.data(), p, count * 8);
  } else {
    for (std::size_t i = 0; i < count; ++i) out[i] = load_raw<double>(p + i * 8);
  }
  return out;
}

std::string misaligned(const std::string& name) {
  return trf("Canal {} : temps et valeurs ne sont pas alignés.", "Channel {}: time and values are misaligned.", name);
}

}  // namespace

std::size_t value_width(ValEnc::Kind k) {
  switch (k) {
    case ValEnc::Kind::U8: return 1;
    case ValEnc::Kind::U16: return 2;
    case ValEnc::Kind::U32:
    case ValEnc::Kind::F32: return 4;
    case ValEnc::Kind::F64: break;
  }
  return 8;
}

std::string brx_meta_error(const std::string& json_error) {
  return trf("Méta BRX : {}", "BRX metadata: {}", json_error);
}

std::string brx_truncated_error() { return tr("Fichier BRX tronqué.", "Truncated BRX file."); }

Result<std::vector<std::uint8_t>> read_brx_blob(Bytes image, std::uint64_t& cursor) {
  const auto truncated = [] { return fail(tr("Bloc tronqué.", "Truncated blob.")); };
  if (cursor > image.size() || image.size() - cursor < 8) return truncated();
  const std::uint64_t len = *load_le<std::uint32_t>(image, cursor);
  const std::uint64_t raw_len = *load_le<std::uint32_t>(image, cursor + 4);
  if (image.size() - cursor - 8 < len) return truncated();
  const Bytes data = image.subspan(static_cast<std::size_t>(cursor + 8), static_cast<std::size_t>(len));
  cursor += 8 + len;
  const auto inconsistent = [] { return fail(tr("Taille de bloc BRX incohérente.", "Inconsistent BRX blob size.")); };
  // The declared size caps the inflation, so a lying header cannot make it grow without end.
  auto raw = zlib_inflate(data, raw_len);
  if (!raw) {
    if (exceeded_cap(raw.error())) return inconsistent();
    return fail(trf("Échec de la décompression BRX : {}", "BRX inflate failed: {}", raw.error()));
  }
  if (raw->size() != raw_len) return inconsistent();
  return raw;
}

Result<std::vector<double>> decode_value_blob(Bytes blob, const ValEnc& enc, std::uint64_t n) {
  const std::size_t w = value_width(enc.kind);
  if (n > blob.size() / w) return fail(tr("Bloc de valeurs tronqué.", "Truncated value blob."));
  const auto count = static_cast<std::size_t>(n);
  const std::uint8_t* p = blob.data();
  switch (enc.kind) {
    case ValEnc::Kind::U8: {
      std::vector<double> out(count);
      decode_codes<std::uint8_t>(p, count, enc.scale, enc.offset, out.data());
      return out;
    }
    case ValEnc::Kind::U16: {
      std::vector<double> out(count);
      decode_codes<std::uint16_t>(p, count, enc.scale, enc.offset, out.data());
      return out;
    }
    case ValEnc::Kind::U32: {
      std::vector<double> out(count);
      decode_codes<std::uint32_t>(p, count, enc.scale, enc.offset, out.data());
      return out;
    }
    case ValEnc::Kind::F32: {
      std::vector<double> out(count);
      for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<double>(load_raw<float>(p + i * 4));
      return out;
    }
    case ValEnc::Kind::F64: break;
  }
  return load_f64s(p, count);
}

std::uint64_t time_segments_count(std::span<const TimeSegment> runs) {
  std::uint64_t total = 0;
  for (const auto& r : runs) total += r.count;
  return total;
}

std::vector<double> expand_time_segments(std::span<const TimeSegment> runs) {
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(time_segments_count(runs)));
  for (const auto& r : runs)
    for (std::uint32_t j = 0; j < r.count; ++j) out.push_back(r.start + r.step * static_cast<double>(j));
  return out;
}

Result<BrxFile> read_brx_image(Bytes image, std::string source) {
  if (image.size() < 16 || std::memcmp(image.data(), kMagic, 4) != 0)
    return fail(tr("Fichier BRX non reconnu (signature).", "Unrecognised BRX file (magic)."));
  const std::uint32_t version = *load_le<std::uint32_t>(image, 4);
  if (version > kMaxFormat)
    return fail(trf("Fichier BRX au format {} — cette version ne lit que les formats ≤ {}.",
                    "BRX file of format {} — this version only reads ≤ {}.", version, kMaxFormat));
  const std::uint64_t meta_len = *load_le<std::uint32_t>(image, 8);
  const std::uint64_t meta_raw_len = *load_le<std::uint32_t>(image, 12);
  if (image.size() - 16 < meta_len) return fail(tr("Méta BRX tronquée.", "Truncated BRX metadata."));

  Meta meta;
  {
    const auto inconsistent = [] { return fail(tr("Taille de méta BRX incohérente.", "Inconsistent BRX metadata size.")); };
    auto text = zlib_inflate(image.subspan(16, static_cast<std::size_t>(meta_len)), meta_raw_len);
    if (!text) {
      if (exceeded_cap(text.error())) return inconsistent();
      return fail(trf("Méta BRX illisible : {}", "Unreadable BRX metadata: {}", text.error()));
    }
    if (text->size() != meta_raw_len) return inconsistent();
    auto parsed = from_json<Meta>(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    if (!parsed) return fail(brx_meta_error(parsed.error()));
    meta = std::move(*parsed);
  }
  if (image.size() - 16 - meta_len < 4) return fail(brx_truncated_error());
  std::uint64_t cursor = 20 + meta_len;  // the blob count is not needed

  // Master axis. Runs are expanded only at the end, once the channels that share the axis
  // have shown (with real bytes) that they hold as many values as the runs claim times.
  if (meta.time.kind == TimeAxis::Kind::Shared)
    return fail(tr("Axe de temps du jeu de données marqué « partagé ».", "Dataset time axis marked as “shared”."));
  bool any_shared = false;
  for (const auto& cm : meta.channels) any_shared |= cm.time.kind == TimeAxis::Kind::Shared;
  std::vector<double> master;
  std::uint64_t master_count = 0;
  if (meta.time.kind == TimeAxis::Kind::Segments) {
    master_count = time_segments_count(meta.time.segments);
    if (!any_shared && master_count > kBrxMaxUnsharedRunTimes)
      return fail(trf("Axe de temps BRX trop long ({} échantillons).", "BRX time axis too long ({} samples).",
                      master_count));
  } else {
    auto blob = read_brx_blob(image, cursor);
    if (!blob) return fail(std::move(blob).error());
    master = load_f64s(blob->data(), blob->size() / 8);
    master_count = master.size();
  }

  BrxFile out;
  Dataset& ds = out.dataset;
  ds.channels.reserve(meta.channels.size());
  for (auto& cm : meta.channels) {
    auto blob = read_brx_blob(image, cursor);
    if (!blob) return fail(std::move(blob).error());
    auto values = decode_value_blob(*blob, cm.enc, cm.n);
    if (!values) return fail(std::move(values).error());
    Channel ch;
    switch (cm.time.kind) {
      case TimeAxis::Kind::Shared:
        // A shared channel must match the master axis sample for sample.
        if (values->size() != master_count)
          return fail(trf("Canal {} : {} valeurs pour {} instants sur l'axe de temps principal.",
                          "Channel {}: {} values for {} times on the master axis.", cm.name, values->size(),
                          master_count));
        break;
      case TimeAxis::Kind::Segments:
        if (time_segments_count(cm.time.segments) != values->size()) return fail(misaligned(cm.name));
        ch.time = expand_time_segments(cm.time.segments);
        break;
      case TimeAxis::Kind::Array: {
        const std::size_t used = values->size() * value_width(cm.enc.kind);
        const std::size_t count = blob->size() > used ? (blob->size() - used) / 8 : 0;
        if (count != values->size()) return fail(misaligned(cm.name));
        ch.time = load_f64s(blob->data() + used, count);
        break;
      }
    }
    ch.filter = cm.filter;
    ch.name = std::move(cm.name);
    ch.values = std::move(*values);
    ch.cal = std::move(cm.cal);
    ch.formula = std::move(cm.formula);
    ch.is_virtual = cm.is_virtual;
    ds.channels.push_back(std::move(ch));
  }
  if (meta.time.kind == TimeAxis::Kind::Segments) master = expand_time_segments(meta.time.segments);

  ds.epoch_utc = meta.epoch_utc;
  ds.epoch_hint_utc = meta.epoch_hint_utc;
  ds.source = std::move(source);
  ds.time = std::move(master);
  out.laps = std::move(meta.laps);
  out.aliases = std::move(meta.aliases);
  return out;
}

Result<BrxFile> read_brx(const std::filesystem::path& path) {
  auto image = read_whole_file(path);
  if (!image) return fail(trf("Impossible d'ouvrir le fichier : {}", "Cannot open file: {}", image.error()));
  return read_brx_image(*image, path_display(path));
}

}  // namespace tv

// BRX reader: header, metadata, then the blobs walked in order.
#include "data/brx.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/file.h"
#include "base/lang.h"
#include "base/zlib.h"

#include <libdeflate.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <new>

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

namespace {

std::string truncated_blob() { return tr("Bloc tronqué.", "Truncated blob."); }

// Checks that a whole blob starts at `cursor` and moves the cursor past it.
bool skip_blob(Bytes image, std::uint64_t& cursor) {
  if (cursor > image.size() || image.size() - cursor < 8) return false;
  const std::uint64_t len = *load_le<std::uint32_t>(image, cursor);
  if (image.size() - cursor - 8 < len) return false;
  cursor += 8 + len;
  return true;
}

// A decompressor per thread, kept for the thread's life.
libdeflate_decompressor* thread_decompressor() {
  struct Holder {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Holder() {
      if (d) libdeflate_free_decompressor(d);
    }
  };
  thread_local Holder h;
  return h.d;
}

// Large buffers about to be filled get transparent huge pages where the system offers them:
// far fewer page faults while the values are written.
void advise_huge_pages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < 2 * kHuge) return;
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t lo = (a + kHuge - 1) & ~(kHuge - 1), hi = (a + bytes) & ~(kHuge - 1);
  if (hi > lo) ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

// `v` resized to n elements, its storage advised first.
template <class T>
void resize_for_fill(std::vector<T>& v, std::size_t n) {
  v.reserve(n);
  advise_huge_pages(v.data(), n * sizeof(T));
  v.resize(n);
}

// Above this many raw bytes per compressed byte the declared size is not allocated up front:
// the stream is inflated as it goes, so a lying header costs nothing.
constexpr std::uint64_t kUpFrontRatio = 64;

// The blob at `at`, known to be whole, inflated into elements of T (its declared raw size
// must be a multiple of sizeof(T); the bytes are little-endian).
template <class T>
Result<std::vector<T>> inflate_blob(Bytes image, std::uint64_t at) {
  const std::uint64_t len = *load_le<std::uint32_t>(image, at);
  const std::uint64_t raw_len = *load_le<std::uint32_t>(image, at + 4);
  const Bytes data = image.subspan(static_cast<std::size_t>(at + 8), static_cast<std::size_t>(len));
  const auto inconsistent = [] { return fail(tr("Taille de bloc BRX incohérente.", "Inconsistent BRX blob size.")); };
  const auto damaged = [](const std::string& why) {
    return fail(trf("Échec de la décompression BRX : {}", "BRX inflate failed: {}", why));
  };
  std::vector<T> out;
  if (libdeflate_decompressor* d = thread_decompressor(); d && raw_len <= len * kUpFrontRatio) {
    // The usual case: one pass into a buffer of the declared size.
    resize_for_fill(out, static_cast<std::size_t>(raw_len / sizeof(T)));
    std::size_t got = 0;
    switch (libdeflate_zlib_decompress(d, data.data(), data.size(), out.data(), raw_len, &got)) {
      case LIBDEFLATE_SUCCESS:
        if (got != raw_len) return inconsistent();
        break;
      case LIBDEFLATE_INSUFFICIENT_SPACE: return inconsistent();
      default: return damaged("invalid or incomplete compressed data");
    }
  } else {
    // The declared size caps the inflation, so the output cannot grow without end.
    auto raw = zlib_inflate(data, raw_len);
    if (!raw) {
      if (exceeded_cap(raw.error())) return inconsistent();
      return damaged(raw.error());
    }
    if (raw->size() != raw_len) return inconsistent();
    if constexpr (sizeof(T) == 1) return std::move(*raw);
    out.resize(raw->size() / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), raw->data(), raw->size());
  }
  if constexpr (sizeof(T) > 1 && std::endian::native == std::endian::big)
    for (auto& v : out) v = detail::byteswap_value(v);
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_brx_blob(Bytes image, std::uint64_t& cursor) {
  const std::uint64_t at = cursor;
  if (!skip_blob(image, cursor)) return fail(truncated_blob());
  return inflate_blob<std::uint8_t>(image, at);
}

Result<std::vector<double>> decode_value_blob(Bytes blob, const ValEnc& enc, std::uint64_t n) {
  const std::size_t w = value_width(enc.kind);
  if (n > blob.size() / w) return fail(tr("Bloc de valeurs tronqué.", "Truncated value blob."));
  const auto count = static_cast<std::size_t>(n);
  const std::uint8_t* p = blob.data();
  switch (enc.kind) {
    case ValEnc::Kind::U8: {
      std::vector<double> out;
      resize_for_fill(out, count);
      decode_codes<std::uint8_t>(p, count, enc.scale, enc.offset, out.data());
      return out;
    }
    case ValEnc::Kind::U16: {
      std::vector<double> out;
      resize_for_fill(out, count);
      decode_codes<std::uint16_t>(p, count, enc.scale, enc.offset, out.data());
      return out;
    }
    case ValEnc::Kind::U32: {
      std::vector<double> out;
      resize_for_fill(out, count);
      decode_codes<std::uint32_t>(p, count, enc.scale, enc.offset, out.data());
      return out;
    }
    case ValEnc::Kind::F32: {
      std::vector<double> out;
      resize_for_fill(out, count);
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
  advise_huge_pages(out.data(), out.capacity() * sizeof(double));
  for (const auto& r : runs)
    for (std::uint32_t j = 0; j < r.count; ++j) out.push_back(r.start + r.step * static_cast<double>(j));
  return out;
}

namespace {

// The channel's own time, the check of its length, and the settings from the metadata.
// `after_values` holds the blob's bytes after the values (the own times of an Array axis).
Result<Channel> finish_channel(ChanMeta& cm, std::vector<double> values, Bytes after_values,
                               std::uint64_t master_count) {
  Channel ch;
  switch (cm.time.kind) {
    case TimeAxis::Kind::Shared:
      // A shared channel must match the master axis sample for sample.
      if (values.size() != master_count)
        return fail(trf("Canal {} : {} valeurs pour {} instants sur l'axe de temps principal.",
                        "Channel {}: {} values for {} times on the master axis.", cm.name, values.size(),
                        master_count));
      break;
    case TimeAxis::Kind::Segments:
      if (time_segments_count(cm.time.segments) != values.size()) return fail(misaligned(cm.name));
      ch.time = expand_time_segments(cm.time.segments);
      break;
    case TimeAxis::Kind::Array:
      if (after_values.size() / 8 != values.size()) return fail(misaligned(cm.name));
      ch.time = load_f64s(after_values.data(), values.size());
      break;
  }
  ch.filter = cm.filter;
  ch.name = std::move(cm.name);
  ch.values = std::move(values);
  ch.cal = std::move(cm.cal);
  ch.formula = std::move(cm.formula);
  ch.is_virtual = cm.is_virtual;
  return ch;
}

// One channel from its blob at `at` (known to be whole) and its metadata, which it empties.
Result<Channel> build_channel(Bytes image, std::uint64_t at, ChanMeta& cm, std::uint64_t master_count) {
  if (cm.enc.kind == ValEnc::Kind::F64 && cm.time.kind != TimeAxis::Kind::Array &&
      *load_le<std::uint32_t>(image, at + 4) % 8 == 0) {
    // Doubles with no own times after them: inflated straight into the channel's values.
    auto words = inflate_blob<double>(image, at);
    if (!words) return fail(std::move(words).error());
    if (cm.n > words->size()) return fail(tr("Bloc de valeurs tronqué.", "Truncated value blob."));
    words->resize(cm.n);
    return finish_channel(cm, std::move(*words), {}, master_count);
  }
  auto blob = inflate_blob<std::uint8_t>(image, at);
  if (!blob) return fail(std::move(blob).error());
  auto values = decode_value_blob(*blob, cm.enc, cm.n);
  if (!values) return fail(std::move(values).error());
  const std::size_t used = values->size() * value_width(cm.enc.kind);
  return finish_channel(cm, std::move(*values), Bytes(*blob).subspan(used), master_count);
}

}  // namespace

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
    const std::uint64_t at = cursor;
    if (!skip_blob(image, cursor)) return fail(truncated_blob());
    if (*load_le<std::uint32_t>(image, at + 4) % 8 == 0) {
      auto times = inflate_blob<double>(image, at);
      if (!times) return fail(std::move(times).error());
      master = std::move(*times);
    } else {
      auto blob = inflate_blob<std::uint8_t>(image, at);
      if (!blob) return fail(std::move(blob).error());
      master = load_f64s(blob->data(), blob->size() / 8);
    }
    master_count = master.size();
  }

  // Find every channel blob first (headers only), then inflate and decode them, on several
  // threads for a large file. The first failure in file order is the one reported, exactly as
  // if the blobs had been read one after the other.
  std::vector<std::uint64_t> starts;
  starts.reserve(meta.channels.size());
  bool walk_truncated = false;
  std::uint64_t raw_total = 0;
  for (std::size_t i = 0; i < meta.channels.size(); ++i) {
    const std::uint64_t at = cursor;
    if (!skip_blob(image, cursor)) {
      walk_truncated = true;
      break;
    }
    raw_total += *load_le<std::uint32_t>(image, at + 4);
    starts.push_back(at);
  }

  BrxFile out;
  Dataset& ds = out.dataset;
  ds.channels.resize(starts.size());
  std::vector<std::string> errors(starts.size());
  {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> first_failed{starts.size()};
    // Largest blobs first, so that no thread is left with a big one at the end.
    std::vector<std::uint32_t> order(starts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return *load_le<std::uint32_t>(image, starts[a]) > *load_le<std::uint32_t>(image, starts[b]);
    });
    const auto work = [&] {
      for (;;) {
        const std::size_t k = next.fetch_add(1);
        if (k >= order.size()) return;
        const std::size_t i = order[k];
        if (i > first_failed.load()) continue;  // a failure before it is reported anyway
        auto ch = build_channel(image, starts[i], meta.channels[i], master_count);
        if (ch) {
          ds.channels[i] = std::move(*ch);
          continue;
        }
        errors[i] = std::move(ch).error();
        for (std::size_t f = first_failed.load(); i < f && !first_failed.compare_exchange_weak(f, i);) {
        }
      }
    };
    constexpr std::uint64_t kParallelBytes = 4u << 20;
    std::size_t helpers = 0;
    if (raw_total >= kParallelBytes && starts.size() > 1)
      helpers = std::min<std::size_t>(starts.size(), std::max(1u, std::thread::hardware_concurrency())) - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer helpers; this thread works too
      }
    }
    work();
    for (auto& t : threads) t.join();
    if (first_failed.load() < starts.size()) return fail(std::move(errors[first_failed.load()]));
  }
  if (walk_truncated) return fail(truncated_blob());
  // Then the formula channels' values from before their formulas, in channel order.
  for (std::size_t i = 0; i < meta.channels.size(); ++i) {
    const std::optional<RecordedMeta>& rm = meta.channels[i].before_formula;
    if (!rm) continue;
    const std::uint64_t at = cursor;
    if (!skip_blob(image, cursor)) return fail(truncated_blob());
    RecordedSeries series;
    if (rm->n > 0 || rm->time.kind != TimeAxis::Kind::Shared) {  // else: made by the formula
      ChanMeta cm;
      cm.name = ds.channels[i].name;
      cm.n = rm->n;
      cm.enc = rm->enc;
      cm.time = rm->time;
      auto ch = build_channel(image, at, cm, master_count);
      if (!ch) return fail(std::move(ch).error());
      series.values = std::move(ch->values);
      series.time = std::move(ch->time);
    }
    ds.channels[i].before_formula = std::make_shared<const RecordedSeries>(std::move(series));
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

namespace {

// A whole file in memory. A regular file is read with as few calls as its size allows into a
// buffer that is not cleared first; anything else goes through read_whole_file.
struct FileImage {
  std::unique_ptr<std::uint8_t[]> buf;
  std::size_t size = 0;
  std::vector<std::uint8_t> other;
  Bytes bytes() const { return buf ? Bytes(buf.get(), size) : Bytes(other); }
};

Result<FileImage> read_file_image(const std::filesystem::path& path) {
  const auto whole = [&]() -> Result<FileImage> {
    auto v = read_whole_file(path);
    if (!v) return fail(std::move(v).error());
    FileImage img;
    img.other = std::move(*v);
    return img;
  };
  FdGuard f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return fail(os_error_text(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<std::uint64_t>(st.st_size) > std::numeric_limits<std::size_t>::max() / 2)
    return whole();
  FileImage img;
  img.size = static_cast<std::size_t>(st.st_size);
  img.buf.reset(new (std::nothrow) std::uint8_t[img.size]);
  if (!img.buf) return fail(os_error_text(ENOMEM));
  advise_huge_pages(img.buf.get(), img.size);
  std::size_t got = 0;
  while (got < img.size) {
    const ssize_t n = ::read(f.fd, img.buf.get() + got, img.size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;  // the file shrank meanwhile: what was there is the file
    got += static_cast<std::size_t>(n);
  }
  img.size = got;
  if (got == static_cast<std::size_t>(st.st_size)) {
    // The file grew meanwhile: read it to its end the ordinary way.
    std::uint8_t probe;
    ssize_t n;
    while ((n = ::read(f.fd, &probe, 1)) < 0 && errno == EINTR) {
    }
    if (n > 0) return whole();
  }
  return img;
}

}  // namespace

Result<BrxFile> read_brx(const std::filesystem::path& path) {
  auto image = read_file_image(path);
  if (!image) return fail(trf("Impossible d'ouvrir le fichier : {}", "Cannot open file: {}", image.error()));
  return read_brx_image(image->bytes(), path_display(path));
}

}  // namespace tv

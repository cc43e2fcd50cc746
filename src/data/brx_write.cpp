// BRX writer: value encodings, time runs, threaded blob compression and the file image.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include "base/file.h"
#include "base/lang.h"
#include "base/version.h"
#include "base/zlib.h"
#include "data/brx.h"

namespace tv {

namespace {

// Turns a dataset into the bytes of a BRX file and saves them. build_brx_image checks the lengths,
// then encodes each series into a raw blob while noting its encoding and time axis in the
// metadata. The metadata becomes JSON and is read back as a test, the blobs are compressed on
// threads, and everything is laid out in one buffer. Blobs carry no index, so their order in `raw`
// must match the order of the metadata. Nothing touches the disk until write_brx has the complete
// image.
constexpr int kLevel = 6;
// Lengths in the file are u32 fields, so anything larger is refused with a message instead of
// being cut.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
// Largest span of a quantised channel, in quanta (exactly 4e9 is allowed).
constexpr double kMaxQuanta = 4e9;

// Goes through memcpy because `p` may be unaligned; the caller provides sizeof(T) writable bytes.
template <class T>
void store_raw(std::uint8_t* p, T v) {
  if constexpr (std::endian::native == std::endian::big) v = detail::byteswap_value(v);
  std::memcpy(p, &v, sizeof v);
}

// The cast drops the high bits without a word, so lengths are compared with kU32Max before they
// get here.
void put_u32(std::vector<std::uint8_t>& out, std::uint64_t v) {
  std::uint8_t b[4];
  store_raw(b, static_cast<std::uint32_t>(v));
  out.insert(out.end(), b, b + 4);
}

void append_f64s(std::vector<std::uint8_t>& out, std::span<const double> v) {
  const std::size_t at = out.size();
  out.resize(at + v.size() * 8);
  if constexpr (std::endian::native == std::endian::little) {
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!v.empty()) std::memcpy(out.data() + at, v.data(), v.size() * 8);
  } else {
    for (std::size_t i = 0; i < v.size(); ++i) store_raw(out.data() + at + i * 8, v[i]);
  }
}

// Single precision, round to nearest; beyond the float range an infinity.
float to_f32(double v) {
  // Casting a double outside the float range is undefined, so both ends are handled first. NaN
  // fails both comparisons and reaches the cast, which keeps it NaN.
  if (v > static_cast<double>(FLT_MAX)) return std::numeric_limits<float>::infinity();
  if (v < -static_cast<double>(FLT_MAX)) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// NaN and the infinities exist in single precision, so they count as surviving. Among finite
// values 0.5 survives and 0.1 does not.
bool survives_f32(double v) {
  if (!std::isfinite(v)) return true;
  if (std::fabs(v) > static_cast<double>(FLT_MAX)) return false;
  return static_cast<double>(static_cast<float>(v)) == v;
}

// A single value that needs double precision moves the whole channel to F64.
ValEnc float_encoding(std::span<const double> v) {
  for (double x : v)
    if (!survives_f32(x)) return ValEnc{ValEnc::Kind::F64, 1.0, 0.0};
  return ValEnc{ValEnc::Kind::F32, 1.0, 0.0};
}

// Codes on the smallest gap of a sample of the sorted values, when every value comes back.
std::optional<ValEnc> quantised_encoding(std::span<const double> v, double lo, double hi) {
  // A constant channel has no gap to measure. With the value itself as offset, each code is 0: a
  // channel of 12.5s stores one zero byte per value.
  if (lo == hi) return ValEnc{ValEnc::Kind::U8, 1.0, lo};
  const std::size_t n = v.size();
  // The stride keeps the sort below 8192 values: 10,000 values give k = 2 and a sample of 5,000.
  // The sample can miss the true smallest gap, but the loop over all values below rejects a
  // quantum that does not fit.
  const std::size_t k = std::max<std::size_t>(1, n / 4096);
  std::vector<double> sample;
  sample.reserve(n / k + 1);
  for (std::size_t i = 0; i < n; i += k) sample.push_back(v[i]);
  std::sort(sample.begin(), sample.end());
  double q = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < sample.size(); ++i) {
    const double d = sample[i] - sample[i - 1];
    if (d > 0 && d < q) q = d;
  }
  // Still infinite when all sampled values are equal although lo and hi differ, as with a lone
  // spike between two samples.
  if (!std::isfinite(q)) return std::nullopt;
  // The limit keeps each code below the u32 maximum; a range that overflows to infinity is turned
  // down here too.
  const double quanta = (hi - lo) / q;
  if (!std::isfinite(quanta) || quanta > kMaxQuanta) return std::nullopt;
  double largest = 0;
  for (double x : v) {
    // With lo = 10 and q = 0.5, 11.5 gives code 3 and comes back as 10 + 0.5 × 3 = 11.5.
    const double code = std::round((x - lo) / q);
    const double r = lo + q * code;  // exactly the reader's arithmetic
    if (std::fabs(r - x) > std::fabs(x) * 1e-9 + 1e-30) return std::nullopt;
    largest = std::max(largest, code);
  }
  // The width follows the largest code in use: 255 still fits U8, 256 needs U16 and 65536 needs
  // U32.
  const auto kind = largest < 256     ? ValEnc::Kind::U8
                    : largest < 65536 ? ValEnc::Kind::U16
                                      : ValEnc::Kind::U32;
  return ValEnc{kind, q, lo};
}

template <class Code>
void encode_codes(std::span<const double> v, double scale, double offset, std::uint8_t* out) {
  constexpr double kTop = static_cast<double>(std::numeric_limits<Code>::max());
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Same rounding as in quantised_encoding, so codes it has accepted pass the limits unchanged.
    // For any other encoding the limits matter, since casting an out-of-range double to an integer
    // is undefined.
    double c = std::round((v[i] - offset) / scale);
    if (!(c >= 0)) c = 0;  // also NaN
    if (c > kTop) c = kTop;
    store_raw(out + i * sizeof(Code), static_cast<Code>(c));
  }
}

std::string too_much(const std::string& what) {
  return trf("Trop de données pour un fichier BRX : {}.", "Too much data for a BRX file: {}.",
             what);
}

}  // namespace

ValEnc choose_value_encoding(std::span<const double> values) {
  if (values.empty()) return ValEnc{ValEnc::Kind::F32, 1.0, 0.0};
  double lo = values[0], hi = values[0];
  for (double x : values) {
    // Codes cannot stand for NaN or infinity, so one such value sends the channel to single or
    // double precision.
    if (!std::isfinite(x)) return float_encoding(values);
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  if (auto q = quantised_encoding(values, lo, hi)) return *q;
  return float_encoding(values);
}

std::vector<std::uint8_t> encode_value_blob(std::span<const double> values, const ValEnc& enc) {
  std::vector<std::uint8_t> out(values.size() * value_width(enc.kind));
  switch (enc.kind) {
    case ValEnc::Kind::U8:
      encode_codes<std::uint8_t>(values, enc.scale, enc.offset, out.data());
      break;
    case ValEnc::Kind::U16:
      encode_codes<std::uint16_t>(values, enc.scale, enc.offset, out.data());
      break;
    case ValEnc::Kind::U32:
      encode_codes<std::uint32_t>(values, enc.scale, enc.offset, out.data());
      break;
    case ValEnc::Kind::F32:
      for (std::size_t i = 0; i < values.size(); ++i)
        store_raw(out.data() + i * 4, to_f32(values[i]));
      break;
    case ValEnc::Kind::F64:
      // `out` already has the full size; clearing it keeps the capacity, so the append does not
      // allocate again.
      out.clear();
      append_f64s(out, values);
      break;
  }
  return out;
}

// Grows one run at a time and starts a new one when the spacing changes. The times 0 1 2 3 4 10 11
// 12 13 14 give the runs {0, 1, 5} and {10, 1, 5}: 40 bytes against 40, so they are kept. Fewer
// than five times can never pay for a run and end up as Array.
TimeAxis segment_time_axis(std::span<const double> t) {
  TimeAxis axis;
  axis.kind = TimeAxis::Kind::Segments;
  const std::size_t n = t.size();
  // An empty axis is Segments without runs, so it needs no blob bytes.
  if (n == 0) return axis;
  TimeAxis array;
  array.kind = TimeAxis::Kind::Array;
  // 20 bytes a run against 4 a time: once the runs cannot pay any more, stop.
  const auto pays = [n](std::size_t runs) {
    return 20 * static_cast<std::uint64_t>(runs) <= 4 * static_cast<std::uint64_t>(n);
  };
  std::vector<TimeSegment> runs;
  TimeSegment cur{t[0], 0.0, 1};
  for (std::size_t i = 1; i < n; ++i) {
    const double dt = t[i] - t[i - 1];
    // The second time of a run sets its step, whatever the gap. Later gaps are compared with that
    // step, not with the previous gap.
    if (cur.count == 1) {
      cur.step = dt;
      cur.count = 2;
    } else if (cur.count < kU32Max &&
               std::fabs(dt - cur.step) <= std::fabs(cur.step) * 1e-9 + 1e-12) {
      ++cur.count;
    } else {
      runs.push_back(cur);
      // The +1 counts the run about to start, which lets an irregular axis give up early instead
      // of being scanned to its end.
      if (!pays(runs.size() + 1)) return array;
      cur = TimeSegment{t[i], 0.0, 1};
    }
  }
  runs.push_back(cur);
  if (!pays(runs.size())) return array;
  // A run from a time that is not finite could not be written as a number.
  for (const auto& r : runs)
    if (!std::isfinite(r.start) || !std::isfinite(r.step)) return array;
  axis.segments = std::move(runs);
  return axis;
}

std::vector<std::size_t> compress_chunk_sizes(std::size_t blobs, std::size_t threads) {
  std::vector<std::size_t> sizes;
  if (blobs == 0) return sizes;
  const std::size_t t = std::min(std::max<std::size_t>(threads, 1), blobs);
  // Rounded up, so there can be fewer chunks than threads: 10 blobs on 4 threads give 3, 3, 3, 1,
  // but 5 blobs give 2, 2, 1.
  const std::size_t c = (blobs + t - 1) / t;
  for (std::size_t left = blobs; left > 0; left -= std::min(c, left))
    sizes.push_back(std::min(c, left));
  return sizes;
}

std::vector<std::vector<std::uint8_t>> compress_blobs_scoped(
    const std::vector<std::vector<std::uint8_t>>& raw, int level) {
  // Sized before any thread starts: each worker assigns only its own elements, so no lock is
  // needed and the vector must not grow.
  std::vector<std::vector<std::uint8_t>> out(raw.size());
  const auto sizes = compress_chunk_sizes(raw.size(), std::thread::hardware_concurrency());
  const auto compress = [&](std::size_t begin, std::size_t count) {
    for (std::size_t i = begin; i < begin + count; ++i) out[i] = zlib_deflate(raw[i], level);
  };
  std::vector<std::thread> workers;
  workers.reserve(sizes.size());
  std::size_t begin = 0;
  for (std::size_t s : sizes) {
    try {
      // `begin` is copied into the thread, so advancing it below does not disturb a worker already
      // running.
      workers.emplace_back(compress, begin, s);
    } catch (const std::system_error&) {
      compress(begin, s);  // no thread to be had: the same work here
    }
    begin += s;
  }
  // The workers hold references to `raw` and `out`, and destroying an unjoined thread ends the
  // program, so all are joined before returning.
  for (auto& w : workers) w.join();
  return out;
}

Result<std::vector<std::uint8_t>> build_brx_image(const Dataset& ds, const LapConfig& laps,
                                                  const std::vector<AliasConfig>& aliases) {
  bool any_shared = false;
  for (const auto& ch : ds.channels) {
    if (!ch.time) {
      any_shared = true;
      if (ch.values.size() != ds.time.size())
        return fail(trf("Canal {} : {} valeurs pour {} instants sur l'axe de temps principal.",
                        "Channel {}: {} values for {} times on the master axis.", ch.name,
                        ch.values.size(), ds.time.size()));
    } else if (ch.time->size() != ch.values.size()) {
      return fail(trf("Canal {} : temps et valeurs ne sont pas alignés.",
                      "Channel {}: time and values are misaligned.", ch.name));
    }
  }

  Meta meta;
  meta.format = 1;
  meta.app_version = kAppVersion;
  meta.source = ds.source;
  meta.time = segment_time_axis(ds.time);
  // Without a sharing channel the runs are subject to kBrxMaxUnsharedRunTimes, so a longer axis
  // goes back to Array.
  if (meta.time.kind == TimeAxis::Kind::Segments && !any_shared &&
      ds.time.size() > kBrxMaxUnsharedRunTimes)
    meta.time = TimeAxis{TimeAxis::Kind::Array, {}};

  std::vector<std::vector<std::uint8_t>> raw;
  raw.reserve(ds.channels.size() + 1);
  if (meta.time.kind == TimeAxis::Kind::Array) {
    // At 8 bytes a time, the blob's u32 length allows at most 536,870,911 times.
    if (ds.time.size() > kU32Max / 8) return fail(too_much(tr("axe de temps", "time axis")));
    raw.emplace_back();
    raw.back().reserve(ds.time.size() * 8);
    append_f64s(raw.back(), ds.time);
  }
  // One series as stored: its values, then its own times when they go sample by sample.
  const auto series_blob =
      [&raw](const std::string& name, const std::vector<double>& values,
             const std::optional<std::vector<double>>& time) -> Result<RecordedMeta> {
    if (values.size() > kU32Max) return fail(too_much(name));
    RecordedMeta m{static_cast<std::uint32_t>(values.size()), choose_value_encoding(values),
                   time ? segment_time_axis(*time) : TimeAxis{TimeAxis::Kind::Shared, {}}};
    const bool own_array = m.time.kind == TimeAxis::Kind::Array;
    // Values and own times share one blob, so the limit applies to their sum: 1,000 U16 values
    // with an Array axis take 1,000 × (2 + 8) = 10,000 bytes.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(values.size()) * (value_width(m.enc.kind) + (own_array ? 8 : 0));
    if (bytes > kU32Max) return fail(too_much(name));
    auto blob = encode_value_blob(values, m.enc);
    if (own_array) {
      blob.reserve(bytes);
      append_f64s(blob, *time);
    }
    // The order of calls to series_blob is the order of blobs in the file.
    raw.push_back(std::move(blob));
    return m;
  };
  meta.channels.reserve(ds.channels.size());
  for (const auto& ch : ds.channels) {
    auto m = series_blob(ch.name, ch.values, ch.time);
    if (!m) return fail(std::move(m).error());
    meta.channels.push_back(
        ChanMeta{ch.name, ch.is_virtual, ch.cal, ch.filter, ch.formula, m->n, m->enc, m->time, {}});
  }
  // A formula channel's values from before its formula follow every channel blob, so that a
  // formula reading its own channel reads the same series once the file is opened again.
  const std::size_t first_recorded = raw.size();
  std::vector<std::string> recorded_names;
  for (std::size_t i = 0; i < ds.channels.size(); ++i) {
    const Channel& ch = ds.channels[i];
    // The index `i` is valid in meta.channels because the loop above added exactly one entry per
    // channel, in order.
    if (!ch.formula || !ch.before_formula) continue;
    const RecordedSeries& r = *ch.before_formula;
    // A series that does not fit its time axis is not stored: the values stand for it.
    if (r.time ? r.time->size() != r.values.size()
               : !r.values.empty() && r.values.size() != ds.time.size())
      continue;
    auto m = series_blob(ch.name, r.values, r.time);
    if (!m) return fail(std::move(m).error());
    meta.channels[i].before_formula = *m;
    recorded_names.push_back(ch.name);
  }
  meta.laps = laps;
  meta.aliases = aliases;
  meta.epoch_utc = ds.epoch_utc;
  meta.epoch_hint_utc = ds.epoch_hint_utc;

  // A real that is not finite inside a record (a calibration, a lap setting) is clamped so
  // that the file always reads again; the epochs become null, which reads back as absent.
  const std::string text = to_json(meta, NonFinite::Clamp);
  if (text.size() > kU32Max) return fail(too_much(tr("métadonnées", "metadata")));
  // Metadata the JSON reader would refuse is caught here, before a file that cannot be opened is
  // produced.
  if (auto back = from_json<Meta>(text); !back)
    return fail(trf("Les méta BRX ne se relisent pas : {}", "BRX metadata would not read back: {}",
                    back.error()));

  const auto meta_z =
      zlib_deflate({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, kLevel);
  if (meta_z.size() > kU32Max) return fail(too_much(tr("métadonnées", "metadata")));
  const auto blobs = compress_blobs_scoped(raw, kLevel);
  // The 20 bytes are the 4-byte mark plus four u32 fields: version, both metadata sizes and the
  // blob count. Each blob adds 8 for its own two sizes.
  std::uint64_t total = 20 + meta_z.size();
  const std::size_t first_channel = first_recorded - meta.channels.size();  // 1 after a master blob
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    // Checked again after compression because zlib makes incompressible data slightly larger than
    // its input.
    if (blobs[i].size() > kU32Max)
      return fail(too_much(i < first_channel    ? tr("axe de temps", "time axis")
                           : i < first_recorded ? meta.channels[i - first_channel].name
                                                : recorded_names[i - first_recorded]));
    total += 8 + blobs[i].size();
  }

  std::vector<std::uint8_t> image;
  image.reserve(static_cast<std::size_t>(total));
  image.insert(image.end(), {'B', 'R', 'X', '1'});
  put_u32(image, 1);
  put_u32(image, meta_z.size());
  put_u32(image, text.size());
  image.insert(image.end(), meta_z.begin(), meta_z.end());
  put_u32(image, blobs.size());
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    put_u32(image, blobs[i].size());
    // The raw size comes from `raw`, which therefore has to stay unchanged and in step with
    // `blobs` until here.
    put_u32(image, raw[i].size());
    image.insert(image.end(), blobs[i].begin(), blobs[i].end());
  }
  return image;
}

// The image is complete in memory before the path is used, so a dataset that is refused leaves an
// existing file as it was.
Result<void> write_brx(const std::filesystem::path& path, const Dataset& ds, const LapConfig& laps,
                       const std::vector<AliasConfig>& aliases) {
  auto image = build_brx_image(ds, laps, aliases);
  if (!image) return fail(std::move(image).error());
  if (auto w = write_file_atomic(path, *image); !w)
    return fail(trf("Impossible d'écrire le fichier : {}", "Cannot write file: {}", w.error()));
  return {};
}

}  // namespace tv

// Protocol-buffer reading and the vector tile decoder. One pass over the body, payloads read in
// place; texts are the only copies.
#include "geo/vectile.h"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "base/lang.h"
#include "base/number_text.h"
#include "base/utf.h"

namespace tv {

// Builds the value from groups of seven bits, lowest group first, until a byte has its top bit
// clear. Bytes 0xAC 0x02 give 44 + (2 << 7) = 300. On failure the reader stays after the bytes it
// consumed; it isn't rewound.
Result<std::uint64_t> read_varint(ProtoReader& r) {
  std::uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    if (r.pos >= r.size) return fail(tr("varint tronqué", "truncated varint"));
    const std::uint8_t b = r.data[r.pos++];
    // Nine bytes have already filled 63 bits, so the tenth can supply only bit 63. A continuation
    // bit here is an error, and bits 1 to 6 are dropped.
    if (i == 9) {
      if (b & 0x80) return fail(tr("varint trop long", "varint too long"));
      return v | (static_cast<std::uint64_t>(b & 1) << 63);
    }
    v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) return v;
  }
  return v;  // not reached
}

// Reads a length, then returns a view of that many bytes and steps past them. The view points into
// the reader's own buffer, so it must not outlive it. A length of zero gives an empty view.
Result<std::span<const std::uint8_t>> mvt_read_field(ProtoReader& r) {
  auto len = read_varint(r);
  if (!len) return fail(std::move(len).error());
  const std::uint64_t pos = r.pos;
  // Checked before the addition below, which could otherwise wrap to a small number and pass the
  // bounds test.
  if (*len > UINT64_MAX - pos) return fail(tr("longueur invalide", "invalid length"));
  if (pos + *len > r.size) return fail(tr("champ tronqué", "truncated field"));
  std::span<const std::uint8_t> out(r.data + r.pos, static_cast<std::size_t>(*len));
  r.pos += static_cast<std::size_t>(*len);
  return out;
}

// Steps over a value whose field the caller doesn't use, so that the next read starts on a key.
// Group markers (wire types 3 and 4) have no length to step over and fail like any unknown type.
Result<void> mvt_skip_field(ProtoReader& r, std::uint32_t wire_type) {
  std::uint64_t step = 0;
  switch (wire_type) {
    case 0: {
      auto v = read_varint(r);
      if (!v) return fail(std::move(v).error());
      return {};
    }
    case 1: step = 8; break;
    case 2: {
      auto f = mvt_read_field(r);
      if (!f) return fail(std::move(f).error());
      return {};
    }
    case 5: step = 4; break;
    default: return fail(fmt::format("wire type inconnu : {}", wire_type));
  }
  if (r.remaining() < step) {
    // Leaves the reader at its end, so a loop on at_end() stops even if the error is ignored.
    r.pos = r.size;
    return fail(tr("dépassement", "overflow"));
  }
  r.pos += static_cast<std::size_t>(step);
  return {};
}

namespace {

struct Key {
  std::uint64_t field;
  std::uint32_t wire;
};

// A key holds the field number above three bits of wire type: 26 is field 3, wire type 2, which is
// how a layer starts in decode_mvt_tile.
Result<Key> read_key(ProtoReader& r) {
  auto k = read_varint(r);
  if (!k) return fail(std::move(k).error());
  return Key{*k >> 3, static_cast<std::uint32_t>(*k & 7)};
}

std::string text_of(std::span<const std::uint8_t> b) { return utf8_lossy(b); }

// Even numbers map to n / 2 and odd ones to negatives: the second operand is 0 or all ones, which
// flips every bit. So 4 gives 2, and 3 gives 1 ^ ~0 = -2.
std::int64_t zigzag(std::uint64_t n) {
  return static_cast<std::int64_t>((n >> 1) ^ (~(n & 1) + 1));
}

// Packed varints of a length-delimited field.
Result<void> read_packed(std::span<const std::uint8_t> slice, std::vector<std::uint64_t>& out) {
  ProtoReader r(slice);
  while (!r.at_end()) {
    auto v = read_varint(r);
    if (!v) return fail(std::move(v).error());
    out.push_back(*v);
  }
  return {};
}

// The geometry commands from any source of `count` integers (`next` yields them in order).
template <class Next>
std::vector<std::vector<std::array<float, 2>>> geometry_rings(std::size_t count_total, Next next) {
  std::vector<std::vector<std::array<float, 2>>> rings;
  std::vector<std::array<float, 2>> ring;
  // The cursor wraps rather than overflowing: a hostile tile's deltas are unbounded.
  std::uint64_t cx = 0, cy = 0;
  // Integers not yet taken from `next`. Each call must be covered by this count, because `next`
  // has no end check of its own.
  std::size_t left = count_total;
  while (left > 0) {
    const std::uint64_t c = next();
    --left;
    // The low three bits are the command, the rest its repeat count. The integers 9 4 4 18 0 16 16
    // 0 15 give one ring: (2,2), then (2,10) and (10,10), then a close.
    const std::uint64_t id = c & 7;
    const std::uint64_t count = c >> 3;
    // Closing takes no parameters and adds no point: the first point isn't repeated, and the ring
    // stays pending until the next move or the end.
    if (id == 7) continue;
    // An unknown command has an unknown number of parameters, so nothing after it can be read. The
    // pending ring is still kept.
    if (id != 1 && id != 2) break;
    bool damaged = false;
    for (std::uint64_t k = 0; k < count; ++k) {
      // The declared count can be far larger than the data; this test ends the loop once a full x,
      // y pair is no longer there.
      if (left < 2) {
        damaged = true;
        break;
      }
      // Each repeat of a move starts a new ring, so a move with count 3 gives three rings, the
      // first two of a single point.
      if (id == 1 && !ring.empty()) {
        rings.push_back(std::move(ring));
        ring.clear();
      }
      cx += static_cast<std::uint64_t>(zigzag(next()));
      cy += static_cast<std::uint64_t>(zigzag(next()));
      left -= 2;
      // The cursor is turned back to signed before the float conversion; otherwise a position left
      // of or above the origin would become a huge positive number.
      ring.push_back({static_cast<float>(static_cast<std::int64_t>(cx)),
                      static_cast<float>(static_cast<std::int64_t>(cy))});
    }
    if (damaged) {
      // Only the pending ring is dropped; those already pushed are returned.
      ring.clear();
      break;
    }
  }
  if (!ring.empty()) rings.push_back(std::move(ring));
  return rings;
}

// The packed geometry of a feature (its geometry fields one after the other), read in place:
// one pass to check and count the integers, one to decode them.
Result<std::vector<std::vector<std::array<float, 2>>>> packed_geometry(
    const std::vector<std::span<const std::uint8_t>>& parts) {
  // Each part is checked alone, so an integer split across two parts is an error. The total is
  // what keeps `next` below within `parts`.
  std::size_t n = 0;
  for (auto part : parts) {
    ProtoReader check(part);
    while (!check.at_end()) {
      auto v = read_varint(check);
      if (!v) return fail(std::move(v).error());
      ++n;
    }
  }
  std::size_t at = 0;
  ProtoReader r;
  // Moves on to the following part when one is used up, passing over empty ones. The first call
  // opens parts[0], which relies on a default reader being at its end. The result of read_varint
  // needs no test, as the first pass read the same bytes.
  auto next = [&]() -> std::uint64_t {
    while (r.at_end()) r = ProtoReader(parts[at++]);
    return *read_varint(r);
  };
  return geometry_rings(n, next);
}

// Turns a value of whatever type into text. If several known fields are present the last one wins;
// with none the text is empty.
Result<std::string> decode_value(std::span<const std::uint8_t> slice) {
  ProtoReader r(slice);
  std::string text;
  while (!r.at_end()) {
    auto k = read_key(r);
    if (!k) return fail(std::move(k).error());
    const auto [field, wire] = *k;
    if (field == 1 && wire == 2) {
      auto s = mvt_read_field(r);
      if (!s) return fail(std::move(s).error());
      text = text_of(*s);
    } else if (field == 2 && wire == 5) {
      if (r.remaining() < 4) return fail(tr("dépassement", "overflow"));
      std::uint32_t bits = 0;
      // Copied because the bytes may not be aligned for a float; the swap below is needed since
      // they are stored little-endian.
      std::memcpy(&bits, r.data + r.pos, 4);
      if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
      r.pos += 4;
      text = shortest_decimal_text(std::bit_cast<float>(bits));
    } else if (field == 3 && wire == 1) {
      if (r.remaining() < 8) return fail(tr("dépassement", "overflow"));
      std::uint64_t bits = 0;
      std::memcpy(&bits, r.data + r.pos, 8);
      if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
      r.pos += 8;
      text = shortest_decimal_text(std::bit_cast<double>(bits));
    } else if ((field == 4 || field == 5 || field == 6 || field == 7) && wire == 0) {
      auto v = read_varint(r);
      if (!v) return fail(std::move(v).error());
      // The same raw integer reads differently by field: 3 becomes "3" for fields 4 and 5, "-2"
      // for field 6 and "true" for field 7.
      if (field == 4)
        text = fmt::format("{}", static_cast<std::int64_t>(*v));
      else if (field == 5)
        text = fmt::format("{}", *v);
      else if (field == 6)
        text = fmt::format("{}", zigzag(*v));
      else
        text = *v != 0 ? "true" : "false";
    } else {
      auto s = mvt_skip_field(r, wire);
      if (!s) return fail(s.error());
    }
  }
  return text;
}

Result<MvtFeature> decode_feature(std::span<const std::uint8_t> slice) {
  ProtoReader r(slice);
  MvtFeature f;
  std::vector<std::uint64_t> tags;
  // Geometry is only collected in the loop and decoded after it, since commands and cursor run on
  // from one part to the next.
  std::vector<std::span<const std::uint8_t>> geometry;
  while (!r.at_end()) {
    auto k = read_key(r);
    if (!k) return fail(std::move(k).error());
    const auto [field, wire] = *k;
    if (field == 2 && wire == 2) {
      auto s = mvt_read_field(r);
      if (!s) return fail(std::move(s).error());
      if (auto p = read_packed(*s, tags); !p) return fail(p.error());
    } else if (field == 3 && wire == 0) {
      auto v = read_varint(r);
      if (!v) return fail(std::move(v).error());
      f.geom_type = static_cast<std::uint8_t>(*v);
    } else if (field == 4 && wire == 2) {
      auto s = mvt_read_field(r);
      if (!s) return fail(std::move(s).error());
      geometry.push_back(*s);
    } else {
      auto s = mvt_skip_field(r, wire);
      if (!s) return fail(s.error());
    }
  }
  f.tags.reserve(tags.size() / 2);
  // Tags go in pairs; an odd one at the end is ignored. Writing i + 1 < size also keeps an empty
  // list from underflowing.
  for (std::size_t i = 0; i + 1 < tags.size(); i += 2)
    f.tags.emplace_back(static_cast<std::uint32_t>(tags[i]), static_cast<std::uint32_t>(tags[i + 1]));
  auto rings = packed_geometry(geometry);
  if (!rings) return fail(std::move(rings).error());
  f.rings = std::move(*rings);
  return f;
}

Result<MvtLayer> decode_layer(std::span<const std::uint8_t> slice) {
  ProtoReader r(slice);
  MvtLayer l;
  while (!r.at_end()) {
    auto k = read_key(r);
    if (!k) return fail(std::move(k).error());
    const auto [field, wire] = *k;
    // A known field number with another wire type falls through to the skip below instead of being
    // misread.
    if (wire == 2 && field >= 1 && field <= 4) {
      auto s = mvt_read_field(r);
      if (!s) return fail(std::move(s).error());
      if (field == 1) {
        l.name = text_of(*s);
      } else if (field == 2) {
        auto f = decode_feature(*s);
        if (!f) return fail(std::move(f).error());
        l.features.push_back(std::move(*f));
      } else if (field == 3) {
        // Keys and values keep their order of arrival, because feature tags refer to them by
        // position. They may come after the features, so tags aren't resolved here.
        l.keys.push_back(text_of(*s));
      } else {
        auto v = decode_value(*s);
        if (!v) return fail(std::move(v).error());
        l.values.push_back(std::move(*v));
      }
    } else if (field == 5 && wire == 0) {
      auto v = read_varint(r);
      if (!v) return fail(std::move(v).error());
      l.extent = static_cast<std::uint32_t>(*v);
    } else {
      auto s = mvt_skip_field(r, wire);
      if (!s) return fail(s.error());
    }
  }
  return l;
}

}  // namespace

// For commands already unpacked. It has no error to return: damaged input gives the rings
// completed before the damage.
std::vector<std::vector<std::array<float, 2>>> decode_mvt_geometry(std::span<const std::uint64_t> cmds) {
  std::size_t i = 0;
  return geometry_rings(cmds.size(), [&] { return cmds[i++]; });
}

// One bad layer fails the whole tile and drops the layers decoded before it, while an empty body
// gives an empty list. The layers own their texts and points, so the body can go once this
// returns.
Result<std::vector<MvtLayer>> decode_mvt_tile(std::span<const std::uint8_t> body) {
  ProtoReader r(body);
  std::vector<MvtLayer> layers;
  while (!r.at_end()) {
    auto k = read_key(r);
    if (!k) return fail(std::move(k).error());
    const auto [field, wire] = *k;
    if (field == 3 && wire == 2) {
      auto s = mvt_read_field(r);
      if (!s) return fail(std::move(s).error());
      auto l = decode_layer(*s);
      if (!l) return fail(std::move(l).error());
      layers.push_back(std::move(*l));
    } else {
      auto s = mvt_skip_field(r, wire);
      if (!s) return fail(s.error());
    }
  }
  return layers;
}

}  // namespace tv

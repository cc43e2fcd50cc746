// Compact RINEX (Hatanaka) 1.0 and 3.0 expanded into RINEX 2 and RINEX 3 observation text
// for the observation reader: header passed on, epoch lines rebuilt, values in F14.3, the
// receiver clock offset and the loss-of-lock and strength flags dropped.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tv {

// One differenced field. Positions 1..order of `diffs` hold the current differences of
// orders 1..order; position 0 is unused.
struct DiffArc {
  std::uint8_t order = 0;
  std::uint64_t count = 0;     // differences received since the arc started
  std::int64_t last = 0;       // last value, thousandths
  std::array<std::int64_t, 10> diffs{};
  bool started = false;
};

// The value of one field ("3&5000" starts an arc, "1200" is a difference), thousandths, or
// nothing for an empty or unreadable field, a difference on an arc never started, or a sum
// beyond 64 bits (which also ends the arc until the next initialisation).
std::optional<std::int64_t> decode_diff_field(DiffArc& arc, std::string_view field);

// The epoch line rebuilt from the previous one and a text-difference line.
std::string apply_text_diff(std::string_view prev, std::string_view diff);

// Where the decoder reads a Compact RINEX text from, line by line (without its end of line);
// a line stays valid until the next call.
class CrinexLines {
 public:
  virtual ~CrinexLines() = default;
  // The next line, or nothing at the end (or once the source gives up).
  virtual std::optional<std::string_view> next() = 0;
  // Bytes of the text known so far: what the output may grow in proportion to.
  virtual std::uint64_t known_bytes() const = 0;
};

// Compact RINEX 1.0 (`v3` false) or 3.0 lines decoded into `out` (RINEX 2 or 3 observation
// text) as they come, bounded as crinex1_to_rinex is; `size_hint` (a claim, bounded) sizes the
// output at first.
Result<void> crinex_decode(CrinexLines& in, bool v3, std::string& out, std::uint64_t max_out,
                           std::uint64_t size_hint);

// Compact RINEX 1.0 text to RINEX 2 observation text. A text that expands beyond `max_out`
// bytes, or far beyond its own size, fails.
Result<std::string> crinex1_to_rinex(std::string_view text, std::uint64_t max_out = UINT64_MAX);
// Compact RINEX 3.0 text to RINEX 3 observation text, bounded as crinex1_to_rinex is.
Result<std::string> crinex3_to_rinex(std::string_view text, std::uint64_t max_out = UINT64_MAX);

}  // namespace tv

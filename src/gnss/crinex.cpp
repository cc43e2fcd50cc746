/*
 * Expands Compact RINEX text of versions 1 and 3 into plain RINEX. crinex_decode copies the
 * header, noting how many values to expect, then rebuilds each epoch line from a text difference
 * and each satellite's values from numeric differences. Both depend on earlier epochs: the last
 * epoch line and one DiffArc per satellite and observation are carried along, so the lines have to
 * be consumed strictly in order. The size of the output is checked against a cap that follows the
 * amount of input known so far.
 */
#include "gnss/crinex.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "base/lang.h"
#include "base/utf.h"
#include "gnss/rinex_text.h"

namespace tv {

using rnx::cols;
using rnx::read_int;

std::optional<std::int64_t> decode_diff_field(DiffArc& arc, std::string_view field) {
  field = rnx::trim(field);
  // A blank field is a missing value and leaves the arc as it was.
  if (field.empty()) return std::nullopt;
  // "3&1000" restarts the arc with order 3 and first value 1000. An unreadable order counts as 3,
  // and the order is held within 1 to 9.
  if (auto amp = field.find('&'); amp != std::string_view::npos) {
    std::uint64_t order = read_int<std::uint64_t>(field.substr(0, amp)).value_or(3);
    order = std::clamp<std::uint64_t>(order, 1, 9);
    auto v = read_int<std::int64_t>(field.substr(amp + 1));
    if (!v) return std::nullopt;
    arc = DiffArc{};
    arc.order = static_cast<std::uint8_t>(order);
    arc.last = *v;
    arc.started = true;
    return *v;
  }
  auto d = read_int<std::int64_t>(field);
  // A difference means nothing without a start value, so the field counts as missing until a
  // restart arrives.
  if (!d || !arc.started) return std::nullopt;
  ++arc.count;
  // The level of the incoming difference rises by one per value until it reaches the arc's order.
  // After "3&1000", the fields 10, 5 and -2 arrive at levels 1, 2 and 3 and give 1010, 1025 and
  // 1043.
  const std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(arc.order, arc.count));
  arc.diffs[i] = *d;
  bool overflow = false;
  // Goes from the highest level down, because each level has to add the already updated one above
  // it. For i = 1 the loop does not run.
  for (std::size_t k = i - 1; k >= 1; --k)
    overflow |= __builtin_add_overflow(arc.diffs[k], arc.diffs[k + 1], &arc.diffs[k]);
  overflow |= __builtin_add_overflow(arc.last, arc.diffs[1], &arc.last);
  if (overflow) {
    // Differences of outside input that leave 64 bits: the arc is lost until restarted.
    arc = DiffArc{};
    return std::nullopt;
  }
  return arc.last;
}

namespace {

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) out.push_back(next_code_point(s, i).value_or(U'\uFFFD'));
  return out;
}

// A blank keeps the old character, '&' turns it into a blank and anything else replaces it: "AB12"
// with the difference "  & 7" becomes "AB 27".
template <class Str, class View>
void patch(Str& line, View diff) {
  for (std::size_t k = 0; k < diff.size(); ++k) {
    auto c = diff[k];
    if (c == ' ') continue;
    // Blanks were passed over above, so a difference with trailing blanks does not lengthen the
    // line.
    if (k >= line.size()) line.resize(k + 1, ' ');
    line[k] = c == '&' ? ' ' : c;
  }
}

}  // namespace

std::string apply_text_diff(std::string_view prev, std::string_view diff) {
  // In ASCII text a byte is a column, so the difference can be applied directly; otherwise the
  // columns are characters and both texts are widened first.
  if (is_ascii(prev) && is_ascii(diff)) {
    std::string line(prev);
    patch(line, diff);
    return line;
  }
  std::u32string line = code_points(prev);
  patch(line, std::u32string_view(code_points(diff)));
  std::string out;
  for (char32_t c : line) append_utf8(out, c);
  return out;
}

namespace {

// A Compact RINEX file expands a few times; far beyond that is hostile input.
constexpr std::uint64_t kGrowthFactor = 64;
// Leaves room for short inputs: 1 MiB may grow to 64 + 16 = 80 MiB, unless max_out is lower.
constexpr std::uint64_t kGrowthSlack = 16u << 20;

// [0, n) of the line, or the whole line when it is shorter or the cut falls inside a character.
std::string_view prefix(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s;
  return cols(s, 0, n).value_or(s);
}

// v / 1000 as F14.3, exact for every 64-bit value.
void append_f14_3(std::string& out, std::int64_t v) {
  const bool neg = v < 0;
  // Negated as unsigned, because the smallest 64-bit value has no positive signed counterpart.
  const std::uint64_t mag = neg ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
  char buf[32];
  int p = 32;
  std::uint64_t frac = mag % 1000, ip = mag / 1000;
  // Always three digits, so that -5 is written as -0.005 with its zeros.
  for (int k = 0; k < 3; ++k) {
    buf[--p] = char('0' + frac % 10);
    frac /= 10;
  }
  buf[--p] = '.';
  do {
    buf[--p] = char('0' + ip % 10);
    ip /= 10;
  } while (ip);
  if (neg) buf[--p] = '-';
  const int len = 32 - p;
  // A number wider than 14 characters is written in full, not cut.
  if (len < 14) out.append(std::size_t(14 - len), ' ');
  out.append(buf + p, std::size_t(len));
}

// Writes values as F14.3 plus two blanks, 16 blanks for a missing value, with the trailing
// blanks of the line left out (they are only written once something follows them).
class ValueLine {
 public:
  explicit ValueLine(std::string& out) : out_(out) {}
  // Blanks are only counted here. A value, a missing one and another value leave 2 + 16 = 18
  // blanks between the two numbers.
  void missing(std::size_t count = 1) { pending_ += 16 * count; }
  void value(std::int64_t v) {
    out_.append(pending_, ' ');
    append_f14_3(out_, v);
    pending_ = 2;
  }
  void end() {
    pending_ = 0;
    out_.push_back('\n');
  }

 private:
  std::string& out_;
  std::size_t pending_ = 0;
};

}  // namespace

Result<void> crinex_decode(CrinexLines& rd, bool v3, std::string& out, std::uint64_t max_out,
                           std::uint64_t size_hint) {
  auto first = rd.next();
  if (!first) return fail(tr("CRINEX vide.", "Empty CRINEX."));
  if (first->find("COMPACT RINEX") == std::string_view::npos)
    return fail(tr("Pas un fichier Compact RINEX.", "Not a Compact RINEX file."));
  const double version = rnx::read_f64(cols(*first, 0, 4)).value_or(0.0);
  // The negated range also refuses a NaN, and an unreadable version has become 0 and fails too.
  if (v3 && !(version >= 3.0 && version < 4.0))
    return fail(trf("Compact RINEX v{} non géré (v3 attendu).",
                    "Compact RINEX v{} unsupported (v3 expected).", rnx::shortest_decimal(version)));
  if (!v3 && !(version >= 1.0 && version < 2.0))
    return fail(trf("Compact RINEX v{} non géré ici (v1 attendu).",
                    "Compact RINEX v{} unsupported here (v1 expected).",
                    rnx::shortest_decimal(version)));
  rd.next();  // program and date line

  // The cap follows the text known so far: a text read as it comes may only grow in
  // proportion to what came.
  std::uint64_t cap = 0;
  // Recomputed as reading goes on, since a source that is still arriving knows more bytes later.
  auto update_cap = [&] { cap = std::min(kGrowthFactor * rd.known_bytes() + kGrowthSlack, max_out); };
  update_cap();
  // The text grows by doubling, but never past the cap and a margin for the record being
  // written: refused at the cap, it holds no more than that. (A string asked for less than
  // twice its room doubles it anyway: a fresh one takes the exact room.)
  constexpr std::uint64_t kAhead = 1u << 20;
  out.clear();
  // Room for three times the expected input, limited by the cap so that a large hint alone cannot
  // claim more.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(3 * std::min<std::uint64_t>(size_hint, max_out), cap + kAhead)));
  auto make_room = [&] {
    update_cap();
    const std::uint64_t most = cap + kAhead;
    if (out.capacity() - out.size() >= kAhead || out.capacity() >= most) return;
    std::string grown;
    grown.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(most, 2 * std::uint64_t(out.capacity()) + kAhead)));
    grown.append(out);
    out.swap(grown);
  };

  auto too_large = [&] {
    return fail(trf("Le fichier Compact RINEX dépasse {} octets une fois décompressé.",
                    "Compact RINEX file expands beyond {} bytes.", cap));
  };

  // Version 1 has one count for all satellites, version 3 one per system letter.
  std::uint64_t nobs = 0;
  std::unordered_map<char, std::uint64_t> sys_counts;
  while (auto line = rd.next()) {
    out.append(*line);
    out.push_back('\n');
    auto label = rnx::header_label(*line);
    if (!label) continue;
    if (!v3 && *label == "# / TYPES OF OBSERV") {
      auto n = read_int<std::uint64_t>(cols(*line, 0, 6));
      // Continuation lines of the type list have a blank count and must not overwrite the one
      // already read.
      if (n && *n != 0) nobs = *n;
    } else if (v3 && *label == "SYS / # / OBS TYPES" && (*line)[0] != ' ') {
      sys_counts[(*line)[0]] = read_int<std::uint64_t>(cols(*line, 3, 6)).value_or(0);
    }
    if (*label == "END OF HEADER") break;
  }
  if (!v3 && nobs == 0)
    return fail(tr("En-tête RINEX v2 sans « # / TYPES OF OBSERV ».",
                   "RINEX v2 header without “# / TYPES OF OBSERV”."));

  std::string epoch;
  bool have_epoch = false;
  // Kept for the whole text: a satellite that reappears continues its old arcs unless its fields
  // restart them.
  std::unordered_map<std::string, std::vector<DiffArc>> arcs;
  std::vector<std::string_view> ids;
  std::vector<std::optional<std::int64_t>> values;
  const std::size_t id_base = v3 ? 41 : 32;
  while (auto l = rd.next()) {
    make_room();
    const std::string_view L = *l;
    if (!v3 && !L.empty() && L[0] == '&') {
      // The '&' marks a complete epoch line and takes the place of the blank that a RINEX 2 epoch
      // line starts with.
      epoch.assign(" ");
      epoch.append(L.substr(1));
      have_epoch = true;
    } else if (v3 && !L.empty() && L[0] == '>') {
      epoch.assign(L);
      have_epoch = true;
    } else if (have_epoch) {
      // An empty line changes nothing in the epoch text but still stands for a new epoch.
      if (!L.empty()) epoch = apply_text_diff(epoch, L);
    } else {
      // Before the first complete epoch line there is nothing to apply a difference to.
      continue;
    }
    rd.next();  // receiver clock offset

    const std::string_view ep(epoch);
    bool event;
    if (!v3) {
      // A line too short to hold the flag is treated as an event in version 1 and as a normal
      // epoch in version 3 below.
      auto f = read_int<std::int64_t>(ep.size() < 29 ? std::string_view("9") : cols(ep, 28, 29).value_or(""));
      event = !f || *f > 1;
    } else {
      auto f = read_int<std::uint64_t>(ep.size() < 32 ? std::string_view("0") : cols(ep, 31, 32).value_or(""));
      event = f && *f > 1;
    }
    // For an event this is the number of lines that follow, otherwise the number of satellites.
    const std::uint64_t n = read_int<std::uint64_t>(v3 ? cols(ep, 32, 35) : cols(ep, 29, 32)).value_or(0);

    if (event) {
      out.append(rnx::trim_end_ascii(v3 ? prefix(ep, 35) : ep));
      out.push_back('\n');
      for (std::uint64_t k = 0; k < n; ++k) {
        // The lines of an event are not compressed and are copied as they are.
        auto copy = rd.next();
        if (!copy) break;
        out.append(*copy);
        out.push_back('\n');
      }
      if (out.size() > cap) return too_large();
      continue;
    }

    // The identifiers are views into `epoch`, which must not change until the satellites of this
    // epoch are done.
    ids.clear();
    for (std::uint64_t k = 0; k < n; ++k)
      if (auto id = cols(ep, id_base + 3 * k, id_base + 3 * k + 3)) ids.push_back(*id);

    if (!v3) {
      if (!ids.empty()) {
        out.append(prefix(ep, 32));
        for (std::size_t k = 0; k < ids.size(); ++k) {
          // RINEX 2 holds 12 satellites per line; further ones go on a new line behind 32 blanks.
          if (k > 0 && k % 12 == 0) {
            out.push_back('\n');
            out.append(32, ' ');
          }
          out.append(ids[k]);
        }
        out.push_back('\n');
      }
    } else {
      out.append(rnx::trim_end_ascii(prefix(ep, 35)));
      out.push_back('\n');
    }

    for (std::string_view id : ids) {
      make_room();
      // If the text ends early, the satellite gets an empty line and its values are missing.
      const std::string_view D = rd.next().value_or("");
      std::uint64_t m = nobs;
      if (v3) {
        auto it = sys_counts.find(id[0]);
        m = it == sys_counts.end() ? 0 : it->second;
      }
      std::vector<DiffArc>& sat_arcs = arcs[std::string(id)];
      values.clear();
      std::size_t pos = 0;
      // Single blanks separate the fields, so two in a row enclose a missing value: "5  7" gives
      // 5, missing, 7. Whatever follows the m-th field is not read.
      while (values.size() < m && pos <= D.size()) {
        std::size_t sp = D.find(' ', pos);
        if (sp == std::string_view::npos) sp = D.size();
        const std::size_t i = values.size();
        // Grows with the fields really present, so a large count in the header does not reserve
        // memory by itself.
        if (sat_arcs.size() <= i) sat_arcs.resize(i + 1);
        values.push_back(decode_diff_field(sat_arcs[i], D.substr(pos, sp - pos)));
        pos = sp + 1;
      }

      if (!v3) {
        ValueLine vl(out);
        for (std::size_t i = 0; i < values.size(); ++i) {
          if (values[i]) vl.value(*values[i]);
          else vl.missing();
          // RINEX 2 puts five values on a line.
          if (i % 5 == 4) vl.end();
        }
        // The missing tail: finish the current line, then one empty line per five values.
        std::uint64_t lines_total = (m + 4) / 5;
        // With 12 values expected and 7 read, 3 lines are due: one is complete, the second is
        // closed below, and one empty line remains.
        std::uint64_t lines_done = values.size() / 5;
        if (values.size() % 5 != 0) {
          vl.end();
          ++lines_done;
        }
        const std::uint64_t empty_lines = lines_total - lines_done;
        // Tested before the lines are appended, so that a large count is refused without first
        // filling memory.
        if (empty_lines > cap || out.size() + empty_lines > cap) return too_large();
        out.append(static_cast<std::size_t>(empty_lines), '\n');
      } else {
        const std::size_t line_start = out.size();
        out.append(id);
        ValueLine vl(out);
        for (const auto& v : values) {
          if (v) vl.value(*v);
          else vl.missing();
        }
        // An identifier alone loses its own trailing blanks too.
        std::string_view written(out.data() + line_start, out.size() - line_start);
        // Applies when no value was written; after a value the line ends in a digit and nothing is
        // cut.
        out.resize(line_start + rnx::trim_end_ascii(written).size());
        vl.end();
      }
      if (out.size() > cap) return too_large();
    }
  }
  return {};
}

namespace {

// A whole text in memory, known at once.
class TextLines final : public CrinexLines {
 public:
  explicit TextLines(std::string_view text) : text_(text), rd_(text) {}
  std::optional<std::string_view> next() override { return rd_.next(); }
  // The whole size is known from the start, so the cap stays the same throughout the decoding.
  std::uint64_t known_bytes() const override { return text_.size(); }

 private:
  std::string_view text_;
  rnx::LineReader rd_;
};

Result<std::string> decode_text(std::string_view text, bool v3, std::uint64_t max_out) {
  TextLines lines(text);
  std::string out;
  if (auto ok = crinex_decode(lines, v3, out, max_out, text.size()); !ok) return fail(std::move(ok).error());
  return out;
}

}  // namespace

Result<std::string> crinex1_to_rinex(std::string_view text, std::uint64_t max_out) {
  return decode_text(text, false, max_out);
}
Result<std::string> crinex3_to_rinex(std::string_view text, std::uint64_t max_out) {
  return decode_text(text, true, max_out);
}

}  // namespace tv

/*
 * Turns RINEX 2 and 3 observation text into GPS L1 and L2 code pseudoranges by epoch, and measures
 * how far a growing text reaches. The text is cut into lines; the header gives the version and the
 * observation types and leaves the line index at the first body line. The types become field
 * positions, and the body reader of that version then walks the records. Lines and fields are
 * views into the caller's text, which must stay in place during a call. A window whose start lies
 * after its end makes the same walk keep nothing, which the record scan and the header check use.
 */
#include "gnss/rinex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/lang.h"

namespace tv {

using rnx::cols;
using rnx::cols_cut;
using rnx::read_f64;
using rnx::read_int;

std::optional<std::int64_t> parse_int_token(rnx::Tokens& tokens) {
  auto tok = tokens.next();
  if (!tok) return std::nullopt;
  return read_int<std::int64_t>(*tok);
}

std::optional<std::int64_t> parse_int_cols(std::string_view line, std::size_t a, std::size_t b) {
  return read_int<std::int64_t>(cols(line, a, b));
}

Result<void> check_epoch_date(std::int64_t y, std::int64_t m, std::int64_t d) {
  if (!rnx::valid_date(y, m, d)) return fail(tr("époque : date invalide", "epoch: invalid date"));
  return {};
}

namespace {

// Each list is in order of preference: first_usable tries the codes in this order for every
// satellite, so reordering a list changes which pseudorange is reported.
const char* const kL1v2[] = {"P1", "C1"};
const char* const kL2v2[] = {"P2", "C2"};
const char* const kL1v3[] = {"C1C", "C1W", "C1P", "C1X"};
const char* const kL2v3[] = {"C2W", "C2P", "C2L", "C2X", "C2S", "C2C"};

// The result follows the order of `codes`, not of the header: types {C1, L1, P1} with kL1v2 give
// {2, 0}. Codes the header lacks are left out, and a type listed twice gives its first position.
template <std::size_t N>
std::vector<std::size_t> code_indices(const char* const (&codes)[N],
                                      const std::vector<std::string>& types) {
  std::vector<std::size_t> out;
  for (const char* c : codes) {
    auto it = std::find(types.begin(), types.end(), c);
    if (it != types.end()) out.push_back(static_cast<std::size_t>(it - types.begin()));
  }
  return out;
}

// Plain calendar arithmetic with days of 86400 s and no leap seconds, so the result stays on the
// scale of the written date: 1970-01-02 01:00:00 gives 86400 + 3600 = 90000.
double epoch_time(std::int64_t y, std::int64_t mo, std::int64_t d, std::int64_t h,
                  std::int64_t mi, double sec) {
  return double(rnx::days_from_civil(y, mo, d)) * 86400.0 + double(h) * 3600.0 +
         double(mi) * 60.0 + sec;
}

// The value of the first usable field (a number other than 0) in index order.
template <class FieldOf>
std::optional<double> first_usable(const std::vector<std::size_t>& idx, FieldOf field_of) {
  for (std::size_t i : idx) {
    auto v = read_f64(field_of(i));
    // RINEX writes a missing observation as blanks or as 0.0, so a zero passes on to the next code
    // just as an unreadable field does.
    if (v && *v != 0.0) return v;
  }
  return std::nullopt;
}

std::size_t skip_lines(std::size_t from, std::uint64_t count, std::size_t total) {
  if (from >= total) return total;
  return count >= total - from ? total : from + static_cast<std::size_t>(count);
}

// Positions in the header's type list. With `l1` empty the body readers keep no satellite, which
// does no harm when records are only walked over.
struct Codes {
  std::vector<std::size_t> l1, l2;
};

// `record_end`, when given, is set past the last observation epoch read (events are not).
Result<std::vector<ObsEpoch>> read_body_v3(const std::vector<std::string_view>& lines,
                                           std::size_t i, const Codes& codes, double t_start,
                                           double t_end, std::size_t* record_end = nullptr) {
  std::vector<ObsEpoch> out;
  const std::size_t total = lines.size();
  static const char* const kFr[] = {"époque : année", "époque : mois", "époque : jour",
                                    "époque : heure", "époque : minute"};
  static const char* const kEn[] = {"epoch: year", "epoch: month", "epoch: day", "epoch: hour",
                                    "epoch: minute"};
  while (i < total) {
    std::string_view line = lines[i];
    // Looking for the next '>' brings the reader back in step after stray lines or a wrong
    // satellite count.
    if (line.empty() || line[0] != '>') {
      ++i;
      continue;
    }
    rnx::Tokens tk(line.substr(1));
    std::int64_t ymdhm[5];
    for (int k = 0; k < 5; ++k) {
      auto v = parse_int_token(tk);
      if (!v) return fail(tr(kFr[k], kEn[k]));
      ymdhm[k] = *v;
    }
    auto sec = read_f64(tk.next());
    if (!sec) return fail(tr("époque : seconde", "epoch: second"));
    // An unreadable flag or count becomes 0: an ordinary epoch with no satellite lines. The lines
    // that follow are then passed over one by one until the next '>'.
    std::uint64_t flag = 0, n = 0;
    if (auto f = tk.next()) flag = read_int<std::uint64_t>(*f).value_or(0);
    if (auto c = tk.next()) n = read_int<std::uint64_t>(*c).value_or(0);
    if (auto ok = check_epoch_date(ymdhm[0], ymdhm[1], ymdhm[2]); !ok) return fail(ok.error());
    // One past the record's last line, cut at the end of the text. Both ways out of the loop body
    // set `i` to it.
    const std::size_t end = skip_lines(i + 1, n, total);
    // Flags 0 and 1 carry observations. Above 1 the count is of event lines, stepped over without
    // moving `record_end`.
    if (flag > 1) {
      i = end;
      continue;
    }
    // Set before the window test, so that a caller with an empty window still learns where the
    // epoch ends.
    if (record_end) *record_end = end;
    const double t = epoch_time(ymdhm[0], ymdhm[1], ymdhm[2], ymdhm[3], ymdhm[4], *sec);
    if (t_start <= t && t <= t_end) {
      ObsEpoch ep;
      ep.t = t;
      for (std::size_t j = i + 1; j < end; ++j) {
        std::string_view s = lines[j];
        if (s.empty() || s[0] != 'G') continue;
        auto prn = read_int<std::uint8_t>(cols(s, 1, 3));
        if (!prn || *prn == 0) continue;
        // An observation takes 16 columns after the 3 of the satellite name: a value of 14, then
        // two flag columns left out here. Type 2 starts at 3 + 32 = 35 and ends before 49.
        auto field = [&](std::size_t k) { return cols_cut(s, 3 + 16 * k, 3 + 16 * k + 14); };
        auto c1 = first_usable(codes.l1, field);
        // Without an L1 value the satellite is dropped, since `c1` is never 0; a missing L2 value
        // only leaves `c2` empty.
        if (!c1) continue;
        ep.sats.push_back(SatObs{*prn, *c1, first_usable(codes.l2, field)});
      }
      if (!ep.sats.empty()) out.push_back(std::move(ep));
    }
    i = end;
  }
  return out;
}

// Version 2 epochs have no marker, so the next one is found only by computing the length of the
// current record from its satellite count and the number of types. A line that does not read as an
// epoch is passed over and the next one tried, where version 3 fails.
std::vector<ObsEpoch> read_body_v2(const std::vector<std::string_view>& lines, std::size_t i,
                                   const Codes& codes, std::size_t nobs, double t_start,
                                   double t_end, std::size_t* record_end = nullptr) {
  std::vector<ObsEpoch> out;
  const std::size_t total = lines.size();
  // Five observations fit on a line, rounded up: 5 types take one line, 7 take (7 + 4) / 5 = 2.
  const std::size_t per_sat = (nobs + 4) / 5;
  std::string sat_list;
  while (i < total) {
    std::string_view line = lines[i];
    std::string_view flag_text = line.size() < 29 ? std::string_view("9")
                                                   : cols(line, 28, 29).value_or("");
    auto flag = read_int<std::int64_t>(flag_text);
    // A flag that does not read counts as an event, so its lines are stepped over rather than
    // taken for observations.
    const bool event = !flag || *flag > 1;
    auto n = read_int<std::uint64_t>(cols(line, 29, 32));
    if (!n) {
      ++i;
      continue;
    }
    if (event) {
      i = skip_lines(i + 1, *n, total);
      continue;
    }
    auto y = parse_int_cols(line, 1, 3);
    auto mo = parse_int_cols(line, 4, 6);
    auto d = parse_int_cols(line, 7, 9);
    auto h = parse_int_cols(line, 10, 12);
    auto mi = parse_int_cols(line, 13, 15);
    if (!y || !mo || !d || !h || !mi) {
      ++i;
      continue;
    }
    const double sec = read_f64(cols(line, 15, 26)).value_or(0.0);
    // Years have two digits: 80 to 99 become 1980 to 1999, and 0 to 79 become 2000 to 2079.
    const std::int64_t year = *y < 80 ? 2000 + *y : 1900 + *y;
    if (!rnx::valid_date(year, *mo, *d)) {
      ++i;
      continue;
    }
    // An epoch line names up to 12 satellites in 36 columns. The list is copied because
    // continuation lines are joined to it, so that satellite k can be found at column 3k.
    sat_list.assign(cols_cut(line, 32, 68).value_or(""));
    std::size_t j = i + 1;
    // For 30 satellites `left` goes 30, 18, 6, which takes two continuation lines and leaves `j`
    // on the first observation line.
    for (std::uint64_t left = *n; left > 12 && j < total; left -= 12, ++j)
      sat_list.append(cols_cut(lines[j], 32, 68).value_or(""));
    const double t = epoch_time(year, *mo, *d, *h, *mi, sec);
    if (!(t_start <= t && t <= t_end)) {
      std::uint64_t count = *n * per_sat;  // n has three digits: no overflow
      // The record is left by its computed length, without looking at its satellites.
      i = skip_lines(j, count, total);
      if (record_end) *record_end = i;
      continue;
    }
    ObsEpoch ep;
    ep.t = t;
    std::string_view list(sat_list);
    for (std::uint64_t k = 0; k < *n && j < total; ++k) {
      const std::size_t first = j;
      // `j` moves past the satellite's lines before any test, so that a skipped satellite still
      // uses up its own lines and the next one starts in the right place.
      j = skip_lines(j, per_sat, total);
      auto id = cols(list, 3 * k, 3 * k + 3);
      // In version 2 a blank system letter means GPS.
      if (!id || ((*id)[0] != 'G' && (*id)[0] != ' ')) continue;
      auto prn = read_int<std::uint8_t>(rnx::trim(id->substr(1)));
      if (!prn) continue;
      auto field = [&](std::size_t type) -> std::optional<std::string_view> {
        std::size_t li = first + type / 5;
        // Reached only when the text ends inside the satellite's lines; the field is then missing.
        // Otherwise type 7 is on line `first` + 1, field 2, columns 32 to 45.
        if (li >= j) return std::nullopt;
        std::size_t f = type % 5;
        return cols_cut(lines[li], 16 * f, 16 * f + 14);
      };
      auto c1 = first_usable(codes.l1, field);
      if (!c1) continue;
      ep.sats.push_back(SatObs{*prn, *c1, first_usable(codes.l2, field)});
    }
    if (!ep.sats.empty()) out.push_back(std::move(ep));
    i = j;
    if (record_end) *record_end = i;
  }
  return out;
}

void append_tokens(std::vector<std::string>& list, std::optional<std::string_view> text) {
  if (!text) return;
  rnx::Tokens tk(*text);
  while (auto t = tk.next()) list.emplace_back(*t);
}

struct ObsHeader {
  double version = 0.0;
  std::optional<std::array<double, 3>> approx_xyz;
  std::vector<std::string> types_v2, types_v3;  // version 2; GPS of version 3
};

// The header from lines[i]; `i` is left at the first line of the body.
Result<ObsHeader> read_obs_header(const std::vector<std::string_view>& lines, std::size_t& i) {
  // A missing version line leaves 0, which the callers treat as version 2. Without an END OF
  // HEADER line the loop runs to the end of the text, so the body is empty.
  ObsHeader h;
  double& version = h.version;
  std::vector<std::string>& types_v2 = h.types_v2;
  std::vector<std::string>& types_v3 = h.types_v3;
  bool gps_sys = false;
  for (; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    auto label = rnx::header_label(line);
    if (!label) continue;
    if (*label == "END OF HEADER") {
      ++i;
      break;
    }
    if (*label == "RINEX VERSION / TYPE") {
      version = read_f64(cols(line, 0, 9)).value_or(0.0);
      std::string_view type = cols(line, 20, 21).value_or("");
      if (type != "O")
        return fail(trf("Fichier RINEX de type « {} » (observations attendues).",
                        "RINEX file of type “{}” (observations expected).", type));
    } else if (*label == "APPROX POSITION XYZ") {
      rnx::Tokens tk(cols(line, 0, 60).value_or(""));
      auto x = read_f64(tk.next());
      auto y = read_f64(tk.next());
      auto z = read_f64(tk.next());
      if (x && y && z) h.approx_xyz = std::array<double, 3>{*x, *y, *z};
    } else if (*label == "SYS / # / OBS TYPES") {
      // A long type list goes on in lines with a blank first column. `gps_sys` remembers whether
      // the last system named was G, so a continuation under another system is not added to the
      // GPS types.
      gps_sys = line[0] == 'G' || (line[0] == ' ' && gps_sys);
      if (gps_sys) append_tokens(types_v3, cols(line, 7, 60));
    } else if (*label == "# / TYPES OF OBSERV") {
      // The size of this list later sets how many lines each satellite takes in version 2, so a
      // type lost here would put the whole body out of step.
      append_tokens(types_v2, cols(line, 6, 60));
    }
  }
  return h;
}

}  // namespace

Result<RinexObs> read_rinex_obs(std::string_view text, double t_start, double t_end) {
  const std::vector<std::string_view> lines = rnx::split_lines(text);
  RinexObs res;
  std::size_t i = 0;
  auto header = read_obs_header(lines, i);
  if (!header) return fail(std::move(header).error());
  res.approx_xyz = header->approx_xyz;
  const std::vector<std::string>& types_v2 = header->types_v2;
  const std::vector<std::string>& types_v3 = header->types_v3;
  const bool v3 = header->version >= 3.0;
  Codes codes;
  if (v3) {
    codes.l1 = code_indices(kL1v3, types_v3);
    codes.l2 = code_indices(kL2v3, types_v3);
    // With no L1 code every satellite would be dropped, so this fails with a clear message instead
    // of giving an empty result. Missing L2 codes are accepted.
    if (codes.l1.empty())
      return fail(tr("Aucun code C1 GPS dans l'en-tête RINEX.", "No GPS C1 code in the RINEX header."));
    auto body = read_body_v3(lines, i, codes, t_start, t_end);
    if (!body) return fail(std::move(body).error());
    res.epochs = std::move(*body);
  } else {
    codes.l1 = code_indices(kL1v2, types_v2);
    codes.l2 = code_indices(kL2v2, types_v2);
    if (codes.l1.empty())
      return fail(tr("Aucun code C1/P1 dans l'en-tête RINEX v2.",
                     "No C1/P1 code in the RINEX v2 header."));
    res.epochs = read_body_v2(lines, i, codes, types_v2.size(), t_start, t_end);
  }
  return res;
}

std::optional<std::uint64_t> rinex_obs_day_bytes(std::string_view text) {
  // No system numbers more than 63 satellites; an epoch line takes at most 81 bytes a dozen
  // satellites (version 2) or 81 bytes (version 3).
  constexpr std::uint64_t kSatellitesPerSystem = 64;
  constexpr std::uint64_t kSystemsV2 = 6;
  constexpr std::uint64_t kLine = 81;
  constexpr std::uint64_t kSlack = 1u << 20;  // comments and event records
  rnx::LineReader rd(text);
  double version = 0.0, interval = 0.0;
  char system = 'M';
  std::uint64_t types_v2 = 0;
  std::vector<std::uint64_t> types_v3;
  std::uint64_t header = 0;
  bool ended = false;
  while (auto line = rd.next()) {
    header += line->size() + 1;
    auto label = rnx::header_label(*line);
    if (!label) continue;
    if (*label == "RINEX VERSION / TYPE") {
      version = read_f64(cols(*line, 0, 9)).value_or(0.0);
      const std::string_view sys = cols(*line, 40, 41).value_or("");
      system = sys.empty() || sys[0] == ' ' ? 'G' : sys[0];  // blank: GPS
    } else if (*label == "INTERVAL") {
      interval = read_f64(cols(*line, 0, 10)).value_or(0.0);
    } else if (*label == "# / TYPES OF OBSERV") {
      // Continuation lines leave the count blank and so keep the number already read. The cap of
      // 999 bounds the lines per satellite to 200.
      if (auto n = read_int<std::uint64_t>(cols(*line, 0, 6)); n && *n > 0) types_v2 = std::min<std::uint64_t>(*n, 999);
    } else if (*label == "SYS / # / OBS TYPES" && (*line)[0] != ' ') {
      types_v3.push_back(std::min<std::uint64_t>(read_int<std::uint64_t>(cols(*line, 3, 6)).value_or(0), 999));
    } else if (*label == "END OF HEADER") {
      ended = true;
      break;
    }
  }
  if (!ended) return std::nullopt;
  // Without an interval, one epoch a second; a finer one is taken as it stands.
  const double step = interval > 0.0 && std::isfinite(interval) ? std::max(interval, 1e-3) : 1.0;
  // The extra epoch allows for one at both ends of the day: a 30 s interval gives 2880 + 1 = 2881.
  const auto epochs = static_cast<std::uint64_t>(std::ceil(86400.0 / step)) + 1;
  std::uint64_t epoch_bytes = 0;
  if (version >= 3.0) {
    epoch_bytes = kLine;
    // A satellite line is 3 columns of name, 16 for each type and the end of line; 10 types give
    // 64 * 164 = 10496 bytes for a system.
    for (std::uint64_t n : types_v3) epoch_bytes += kSatellitesPerSystem * (4 + 16 * n);
  } else {
    const std::uint64_t sats = kSatellitesPerSystem * (system == 'M' ? kSystemsV2 : 1);
    // GPS alone with 7 types gives 6 epoch lines, 486 bytes, plus 64 * 81 * 2 = 10368 bytes of
    // observations: 10854 an epoch.
    epoch_bytes = kLine * ((sats + 11) / 12) + sats * kLine * ((types_v2 + 4) / 5);
  }
  return header + kSlack + epochs * epoch_bytes;
}

bool rinex_obs_has_epoch(std::string_view text) {
  auto r = read_rinex_obs(text, -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::infinity());
  return r && !r->epochs.empty();
}

RinexRecordScan::RinexRecordScan(std::string_view text) {
  const std::vector<std::string_view> lines = rnx::split_lines(text);
  std::size_t i = 0;
  if (auto h = read_obs_header(lines, i)) {
    v3_ = h->version >= 3.0;
    nobs_ = h->types_v2.size();
  }
  // Lines are views into `text`, so the pointer difference is a byte offset. Only offsets are kept
  // between calls, because the grown text may lie elsewhere in memory.
  pos_ = i < lines.size() ? static_cast<std::size_t>(lines[i].data() - text.data()) : text.size();
}

std::uint64_t RinexRecordScan::advance(std::string_view text) {
  // Only lines already closed by a newline are walked; an unfinished last line waits for a later
  // call.
  const std::size_t nl = text.rfind('\n');
  if (nl == std::string_view::npos || nl < pos_) return end_;
  const std::string_view piece = text.substr(pos_, nl + 1 - pos_);
  const std::vector<std::string_view> lines = rnx::split_lines(piece);
  // An index into `lines` just past the last observation epoch. An epoch ends at 1 or later, so 0
  // can stand for none found, and `end_` then keeps its value.
  std::size_t last = 0;
  // An empty window: records are walked over, none kept.
  if (v3_) {
    if (!read_body_v3(lines, 0, Codes{}, 1.0, 0.0, &last)) last = 0;
  } else {
    read_body_v2(lines, 0, Codes{}, nobs_, 1.0, 0.0, &last);
  }
  if (last > 0)
    end_ = pos_ + (last < lines.size() ? static_cast<std::size_t>(lines[last].data() - piece.data()) : piece.size());
  // With `pos_` at 100 and the last newline at 249, the piece is 150 bytes and the next walk
  // starts at 250, always at the start of a line.
  pos_ = nl + 1;
  return end_;
}

Result<void> check_rinex_obs_header(std::string_view text) {
  std::string_view header = text;
  if (const std::size_t end = text.find("END OF HEADER"); end != std::string_view::npos) {
    const std::size_t eol = text.find('\n', end);
    header = text.substr(0, eol == std::string_view::npos ? text.size() : eol + 1);
  }
  // The text is cut after the END OF HEADER line, so a long body is not split into lines for
  // nothing, and only header failures can come out.
  auto r = read_rinex_obs(header, 1.0, 0.0);
  if (!r) return fail(std::move(r).error());
  return {};
}

}  // namespace tv

// RINEX 2 and 3 observation files: the GPS L1/L2 code pseudoranges of every epoch inside a
// time window, and the receiver's approximate position from the header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gnss/rinex_text.h"

namespace tv {

struct SatObs {
  std::uint8_t prn = 0;
  double c1 = 0.0;                // L1 code pseudorange, m, never 0
  std::optional<double> c2;       // L2 code pseudorange, m
  bool operator==(const SatObs&) const = default;
};

struct ObsEpoch {
  double t = 0.0;                 // seconds since 1970 of the written date and time (GPS scale)
  std::vector<SatObs> sats;       // never empty
  bool operator==(const ObsEpoch&) const = default;
};

struct RinexObs {
  std::optional<std::array<double, 3>> approx_xyz;  // ECEF, m
  std::vector<ObsEpoch> epochs;                     // file order
};

// The next token read as a signed 64-bit decimal integer; absent when there is no token or
// it does not read.
std::optional<std::int64_t> parse_int_token(rnx::Tokens& tokens);

// Columns [a, b) of the line, trimmed, as a signed 64-bit integer; absent when the range lies
// outside the line or the text does not read.
std::optional<std::int64_t> parse_int_cols(std::string_view line, std::size_t a, std::size_t b);

// Fails with the invalid-date message of an epoch line when y-m-d is no calendar date.
Result<void> check_epoch_date(std::int64_t y, std::int64_t m, std::int64_t d);

// Reads the whole observation text; keeps the epochs with t_start <= t <= t_end.
Result<RinexObs> read_rinex_obs(std::string_view text, double t_start, double t_end);

// The header of an observation text read as read_rinex_obs reads it, without the epochs: its
// failures, or nothing when the text is an observation file this reader takes.
Result<void> check_rinex_obs_header(std::string_view text);

// The most bytes a day of observations written under the text's header can take: the header,
// then an epoch every interval (every second when it gives none), each with every satellite its
// systems can number and every type it lists observed. Nothing when the text holds no whole
// header.
std::optional<std::uint64_t> rinex_obs_day_bytes(std::string_view text);

// Follows an observation text as it grows: how far its observation epochs reach, as
// read_rinex_obs walks them. Text past the last of them is events at best.
class RinexRecordScan {
 public:
  // `text` holds the whole header.
  explicit RinexRecordScan(std::string_view text);
  // Walks the whole lines `text` (the same text, grown) gained since the last call; returns the
  // offset just past the last epoch seen so far, 0 before the first. An epoch that the lines
  // cut short counts as ending there.
  std::uint64_t advance(std::string_view text);

 private:
  bool v3_ = false;
  std::size_t nobs_ = 0;
  std::size_t pos_ = 0;   // start of the first line not yet walked
  std::uint64_t end_ = 0;
};

// Whether the text holds at least one epoch read_rinex_obs keeps, at any time.
bool rinex_obs_has_epoch(std::string_view text);

}  // namespace tv

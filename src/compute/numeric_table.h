// What the numeric table shows, computed without drawing: the row model (one row every
// 1/rate seconds over the recording, at most 2,000,000 rows), the scroll position kept in
// double precision so that the last of two million rows is still reached exactly, the
// channel-rate groups of its settings menu and the text it copies to the clipboard.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace tv {

inline constexpr std::size_t kTableMaxRows = 2'000'000;
// At most this many values go to the clipboard (rows × columns).
inline constexpr std::size_t kTableCopyValues = 200'000;

// The row rate actually used: within 0.01 … 10000 Hz (NaN gives 1 Hz).
double table_rate(double table_hz);

// Row i stands for t0 + i × row_step.
struct TableModel {
  double t0 = 0.0, t_last = 1.0;
  double hz = 1.0, row_step = 1.0;
  std::size_t row_count = 1;
  int time_decimals = 2;  // clamp(−⌊log10 row_step⌋, 2, 6)
  double row_time(std::size_t i) const { return t0 + row_step * static_cast<double>(i); }
};

// The model over a master time axis: its first and last samples when the last is greater than
// the first, else 0 and 1.
TableModel table_model(std::span<const double> master_time, double table_hz);

// The row nearest to a time (halves away from zero), within 0 … row_count − 1.
std::size_t table_cursor_row(const TableModel& m, double cursor);

// The vertical scroll of the table in points, in double precision (the toolkit's float scroll
// position would lose whole rows near the end of two million rows).
struct TableScroll {
  std::size_t rows = 0;
  double row_h = 22.0;  // row pitch: row height plus the item spacing
  double view_h = 0.0;  // the visible height
  double offset = 0.0;  // points scrolled from the top

  double content_h() const { return static_cast<double>(rows) * row_h; }
  double max_offset() const;
  void clamp();
  // The offset that puts row c 40 % down the visible part: max(row_h × c − 0.4 × view_h, 0).
  void follow(std::size_t c);
  // The row under a point `y` below the area's top: ⌊(y + offset) / row_h⌋ within 0 … rows − 1.
  std::size_t row_at(double y) const;
  // The rows in view: the first, how many, and the first one's top relative to the area's top.
  struct Visible {
    std::size_t first = 0, count = 0;
    double top = 0.0;
  };
  Visible visible() const;
  // The scrollbar's thumb on a track of `track_h` points: its top and length (at least
  // `min_thumb`, never longer than the track).
  struct Thumb {
    double top = 0.0, length = 0.0;
  };
  Thumb thumb(double track_h, double min_thumb) const;
  // The offset that puts the thumb's top at `thumb_top` on that track.
  void set_from_thumb(double thumb_top, double track_h, double min_thumb);
};

// One column of the table: what a curve shows on its time base, and its shift.
struct TableColumn {
  std::string name;                // the column name; empty for a missing channel
  std::span<const double> times;   // the channel's own timestamps, else the master time
  std::span<const double> values;  // display values, else raw values
  double shift = 0.0;              // seconds subtracted from the row's time
};

// The value of a column at a row's time: the sample nearest to t − shift (the earlier on a tie,
// the last past the end); NaN without a sample or when the sample lies beyond the values.
double table_value(const TableColumn& c, double t);

// "{:.3f}" of a value, "NaN" when it is not finite.
std::string table_cell_text(double v);

// A channel rate and the comma-separated names of the channels sharing it (within 1 %).
struct RateGroup {
  double rate = 0.0;
  std::string names;
};
struct ChannelRate {
  double rate = 0.0;
  std::string name;
};
// Groups in order of rate (equal rates keep their order); rates not above 0 are skipped.
std::vector<RateGroup> channel_rate_groups(std::span<const ChannelRate> rates);
// "100 Hz  ·  speed, rpm": the rate with 2 decimals below 1 Hz, else in its shortest form that
// reads back the same; names of 43 characters or more cut to 41 and "…".
std::string rate_group_label(const RateGroup& g);
// The group's button shows selected when |table_hz − rate| ≤ 0.5 % of the rate.
bool rate_group_selected(double table_hz, double rate);

// The clipboard text: "t (s)" and the column names, then one line per row up to
// ⌊200000 / columns⌋ rows, time with max(decimals, 3) decimals and values with 6 ("NaN" when
// missing), tab separated, every line ended by a line feed.
std::string table_copy_text(const TableModel& m, std::span<const TableColumn> columns);

}  // namespace tv

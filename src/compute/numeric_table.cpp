/*
 * Works out the numbers and text behind a table of samples over time. table_model turns a time
 * span and a rate into a TableModel, from which table_cursor_row and table_copy_text derive rows
 * and times. TableScroll maps between offsets, rows and the scrollbar thumb; its results rest on
 * the rows, row_h and view_h set beforehand, and clamp brings the offset back in range after they
 * change. The remaining functions group channel rates and label the groups.
 */
#include "compute/numeric_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/number_text.h"
#include "base/utf.h"
#include "compute/spectral_view.h"
#include "settings/window_settings.h"

namespace tv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The byte length of the first `n` code points, and whether the text has more.
std::size_t code_point_bytes(std::string_view s, std::size_t n, bool& more) {
  // Counts code points but returns bytes, so a cut at the result doesn't split a multi-byte
  // character.
  std::size_t i = 0, k = 0;
  while (i < s.size() && k < n) {
    next_code_point(s, i);
    ++k;
  }
  more = i < s.size();
  return i;
}

std::size_t code_points(std::string_view s) {
  std::size_t i = 0, k = 0;
  while (i < s.size()) {
    next_code_point(s, i);
    ++k;
  }
  return k;
}

void append_value(std::string& out, double v, int decimals) {
  if (std::isfinite(v))
    fmt::format_to(std::back_inserter(out), "{:.{}f}", v, decimals);
  else
    out += "NaN";
}

}  // namespace

double table_rate(double table_hz) {
  // Tested first because std::clamp would pass NaN through.
  if (std::isnan(table_hz)) return 1.0;
  constexpr auto used = WindowSettings::table_hz_used;
  return std::clamp(table_hz, used.lo, used.hi);
}

TableModel table_model(std::span<const double> master_time, double table_hz) {
  TableModel m;
  if (!master_time.empty() && master_time.back() > master_time.front() &&
      std::isfinite(master_time.front()) && std::isfinite(master_time.back())) {
    m.t0 = master_time.front();
    m.t_last = master_time.back();
  }
  m.hz = table_rate(table_hz);
  m.row_step = 1.0 / m.hz;
  // The extra row is the one at t0 itself: 0 to 10 s at 2 Hz gives 21 rows. The count stays a
  // double until it has been compared with the cap, since converting a value too large for size_t
  // is undefined.
  const double span_rows = std::floor((m.t_last - m.t0) * m.hz) + 1.0;
  m.row_count = span_rows >= static_cast<double>(kTableMaxRows)
                    ? kTableMaxRows
                    : static_cast<std::size_t>(std::max(span_rows, 1.0));
  // Enough decimals to reach the step's first significant digit: at 400 Hz the step is 0.0025 s,
  // its logarithm about -2.6, so times get 3 decimals.
  const double d = -std::floor(std::log10(m.row_step));
  m.time_decimals = static_cast<int>(std::clamp(d, 2.0, 6.0));
  return m;
}

std::size_t table_cursor_row(const TableModel& m, double cursor) {
  const double r = std::round(m.hz * (cursor - m.t0));
  // Also sends a NaN cursor to row 0, before any conversion to an integer.
  if (!(r > 0.0)) return 0;
  const double last = static_cast<double>(m.row_count - 1);
  return r >= last ? m.row_count - 1 : static_cast<std::size_t>(r);
}

double TableScroll::max_offset() const { return std::max(content_h() - view_h, 0.0); }

void TableScroll::clamp() {
  // A NaN offset would survive the clamp below and spoil every later position.
  if (!std::isfinite(offset)) offset = 0.0;
  offset = std::clamp(offset, 0.0, max_offset());
}

void TableScroll::follow(std::size_t c) {
  offset = std::max(row_h * static_cast<double>(c) - 0.4 * view_h, 0.0);
  // Near the end the offset is capped, so the last rows sit lower in the view than 40 %.
  clamp();
}

std::size_t TableScroll::row_at(double y) const {
  if (rows == 0 || !(row_h > 0.0)) return 0;
  const double j = std::floor((y + offset) / row_h);
  if (!(j > 0.0)) return 0;
  return j >= static_cast<double>(rows - 1) ? rows - 1 : static_cast<std::size_t>(j);
}

TableScroll::Visible TableScroll::visible() const {
  Visible v;
  if (rows == 0 || !(row_h > 0.0)) return v;
  const double first = std::floor(std::max(offset, 0.0) / row_h);
  v.first = std::min(static_cast<std::size_t>(first), rows - 1);
  // Zero or negative while the offset is in range, as the first row may be partly scrolled off.
  // With 22-point rows, an offset of 50 and a view of 100, first is 2, top is -6 and 5 rows cover
  // the remaining 106 points.
  v.top = static_cast<double>(v.first) * row_h - offset;
  const double span = std::max(view_h - v.top, 0.0);
  const auto n = static_cast<std::size_t>(std::ceil(span / row_h));
  v.count = std::min(std::max<std::size_t>(n, 1), rows - v.first);
  return v;
}

TableScroll::Thumb TableScroll::thumb(double track_h, double min_thumb) const {
  Thumb t;
  const double content = content_h();
  if (!(track_h > 0.0)) return t;
  t.length = content > 0.0 ? track_h * std::min(view_h / content, 1.0) : track_h;
  // The track length wins over min_thumb when the two conflict.
  t.length = std::min(std::max(t.length, min_thumb), track_h);
  // The thumb moves over what its length leaves free, so it meets the track's end just at the
  // greatest offset. With a track of 200, a thumb of 30 and an offset halfway through its range,
  // top is 85.
  const double travel = track_h - t.length, range = max_offset();
  t.top = range > 0.0 ? travel * (offset / range) : 0.0;
  return t;
}

void TableScroll::set_from_thumb(double thumb_top, double track_h, double min_thumb) {
  // Uses the same length as thumb, minimum included, so that this is its inverse and a dragged
  // thumb stays under the pointer.
  const Thumb t = thumb(track_h, min_thumb);
  const double travel = track_h - t.length;
  offset = travel > 0.0 ? std::clamp(thumb_top / travel, 0.0, 1.0) * max_offset() : 0.0;
  clamp();
}

double table_value(const TableColumn& c, double t) {
  if (c.times.empty() || c.values.empty()) return kNaN;
  return value_near(c.times, c.values, t - c.shift);
}

std::string table_cell_text(double v) {
  std::string s;
  append_value(s, v, 3);
  return s;
}

std::vector<RateGroup> channel_rate_groups(std::span<const ChannelRate> rates) {
  std::vector<RateGroup> groups;
  for (const ChannelRate& r : rates) {
    if (!(r.rate > 0.0)) continue;
    // Compares with the rate of the group's first channel, so groups don't drift and the input
    // order matters: after 100, a rate of 100.9 joins, but 101.5 starts a new group although it is
    // within 1 % of 100.9.
    auto it = std::find_if(groups.begin(), groups.end(), [&](const RateGroup& g) {
      return std::fabs(g.rate - r.rate) <= 0.01 * std::max(g.rate, r.rate);
    });
    if (it != groups.end()) {
      it->names += ", ";
      it->names += r.name;
    } else {
      groups.push_back(RateGroup{r.rate, r.name});
    }
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const RateGroup& a, const RateGroup& b) { return a.rate < b.rate; });
  return groups;
}

std::string rate_group_label(const RateGroup& g) {
  std::string s =
      g.rate < 1.0 ? fmt::format("{:.2f} Hz", g.rate) : shortest_decimal_text(g.rate) + " Hz";
  s += "  \u00B7  ";
  // Names of 42 code points still fit whole; 43 become 41 plus the ellipsis, so the shown part
  // never exceeds 42.
  if (code_points(g.names) >= 43) {
    bool more = false;
    s += std::string_view(g.names).substr(0, code_point_bytes(g.names, 41, more));
    s += "\u2026";
  } else {
    s += g.names;
  }
  return s;
}

bool rate_group_selected(double table_hz, double rate) {
  // A group at 100 Hz is selected from 99.5 to 100.5 Hz; a NaN table rate selects none.
  return std::fabs(table_hz - rate) <= 0.005 * rate;
}

std::string table_copy_text(const TableModel& m, std::span<const TableColumn> columns) {
  std::string out = "t (s)";
  for (const TableColumn& c : columns) {
    out += '\t';
    out += c.name;
  }
  out += '\n';
  const std::size_t lines =
      std::min(m.row_count, kTableCopyValues / std::max<std::size_t>(columns.size(), 1));
  const int td = std::max(m.time_decimals, 3);
  out.reserve(out.size() + lines * (12 + 14 * columns.size()));
  for (std::size_t i = 0; i < lines; ++i) {
    // Taken from the row's index rather than by adding steps, so rounding errors don't build up
    // over long tables.
    const double t = m.row_time(i);
    fmt::format_to(std::back_inserter(out), "{:.{}f}", t, td);
    for (const TableColumn& c : columns) {
      out += '\t';
      append_value(out, table_value(c, t), 6);
    }
    out += '\n';
  }
  return out;
}

}  // namespace tv

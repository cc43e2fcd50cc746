#include "app/compare.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "app/laps.h"
#include "base/lang.h"
#include "base/utf.h"
#include "compute/align.h"
#include "compute/dsp.h"
#include "compute/vchan.h"
#include "data/open.h"
#include "platform/plot_theme.h"

namespace tv {

std::string compare_file_label(std::string_view source) {
  const std::filesystem::path p{std::string(source)};
  const std::string name = p.filename().string();
  return (!name.empty() && is_valid_utf8(name)) ? name : std::string(source);
}

CurveColor compare_colour(std::uint32_t counter) {
  const Rgba c = theme_colors().palette[counter % 8];
  return CurveColor{c.r, c.g, c.b, 255};
}

std::optional<std::size_t> find_compare_item(const App& app, const CompareItem& item) {
  for (std::size_t i = 0; i < app.compare_selections.size(); ++i) {
    const CompareSelection& s = app.compare_selections[i];
    if (s.file == item.file && s.lap == item.lap) return i;
  }
  return std::nullopt;
}

void toggle_compare_item(App& app, const CompareItem& item) {
  if (const auto i = find_compare_item(app, item)) {
    app.compare_selections.erase(app.compare_selections.begin() + static_cast<std::ptrdiff_t>(*i));
    auto& target = app.compare_reference;
    if (target && *target == *i)
      target.reset();
    else if (target && *target > *i)
      --*target;
    return;
  }
  CompareSelection s;
  s.file = item.file;
  s.lap = item.lap;
  s.offset = 0.0;
  s.colour = compare_colour(app.compare_colour_counter++);
  app.compare_selections.push_back(s);
}

void apply_compare_requests(App& app, const CompareRequests& r) {
  if (r.untick_all) {
    app.compare_selections.clear();
    app.compare_reference.reset();
  }
  for (const CompareItem& item : r.toggles) toggle_compare_item(app, item);
  for (const auto& [i, offset] : r.offset_edits)
    if (i < app.compare_selections.size()) app.compare_selections[i].offset = offset;
  if (r.drag_target && (!*r.drag_target || **r.drag_target < app.compare_selections.size()))
    app.compare_reference = *r.drag_target;
  for (std::size_t k : r.alignments)
    if (k > 0 && k < app.compare_selections.size()) align_compare_selection(app, k);
  if (r.add_file) add_compare_file_dialog(app);
}

std::vector<CompareSourceRow> collect_compare_sources(CompareSourceRow current,
                                                      std::span<const CompareFile> files) {
  std::vector<CompareSourceRow> rows;
  rows.reserve(files.size() + 1);
  current.file.reset();
  rows.push_back(std::move(current));
  for (std::size_t i = 0; i < files.size(); ++i)
    rows.push_back(CompareSourceRow{i, files[i].label, files[i].laps.size()});
  return rows;
}

std::vector<std::string> collect_compare_labels(const std::set<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// ---- adding a file ---------------------------------------------------------------------------

std::vector<FileFilter> compare_file_filters() {
  return {FileFilter{
      tr("Données (CSV, PDS, MAT, ZIP, ZTX, BRX)", "Data (CSV, PDS, MAT, ZIP, ZTX, BRX)"),
      {"csv", "pds", "mat", "zip", "ztx", "brx"}}};
}

namespace {

// The current recording's formulas the new one lacks, then its calibrations and filters by
// name (an absent one removes the new channel's own).
void adopt_channel_settings(const Dataset& current, Dataset& ds) {
  for (const Channel& c : current.channels) {
    if (!c.formula || find_exact_channel(ds, c.name)) continue;
    Channel v;
    v.name = c.name;
    v.formula = c.formula;
    v.is_virtual = c.is_virtual;
    ds.channels.push_back(std::move(v));
  }
  for (Channel& c : ds.channels)
    if (const Channel* m = find_exact_channel(current, c.name)) {
      c.cal = m->cal;
      c.filter = m->filter;
    }
}

// Calibration, then filter, into the values; neither is left on the channel.
void bake_display_values(Dataset& ds) {
  for (Channel& c : ds.channels) {
    if (auto shown = shown_values(c, ds.channel_time(c))) c.values = std::move(*shown);
    c.cal.reset();
    c.filter = Filter::none();
  }
}

}  // namespace

void add_compare_file(App& app, const std::filesystem::path& path) {
  auto loaded = load_dataset_by_extension(path);
  if (!loaded) {
    app.status = trf("Comparaison : {}", "Comparison: {}", loaded.error());
    return;
  }
  Dataset ds = std::move(*loaded);
  if (app.dataset) adopt_channel_settings(*app.dataset, ds);
  compute_virtual_channels(ds);
  bake_display_values(ds);
  ds.generation = next_dataset_generation();  // its values changed in place
  CompareFile file;
  file.label = compare_file_label(ds.source.empty() ? path.string() : ds.source);
  file.dataset = std::move(ds);
  app.compare_files.push_back(std::move(file));
  app.status.reset();
  recompute_laps(app);
}

void add_compare_file_dialog(App& app) {
  FileDialogRequest req;
  req.title = tr("Ajouter un fichier à comparer", "Add a file to compare");
  req.filters = compare_file_filters();
  if (auto path = file_dialogs().open_file(req)) add_compare_file(app, *path);
}

// ---- alignment -------------------------------------------------------------------------------

namespace {

struct SelectionSpan {
  const Dataset* ds = nullptr;
  double start = 0.0, end = 0.0;
};

// Where a selection lies in its source's time; none when its source, lap or time axis is gone.
std::optional<SelectionSpan> selection_span(const App& app, const CompareSelection& s) {
  const Dataset* ds = nullptr;
  std::span<const Lap> laps;
  if (!s.file) {
    ds = app.source();
    laps = app.laps;
  } else if (*s.file < app.compare_files.size()) {
    ds = &app.compare_files[*s.file].dataset;
    laps = app.compare_files[*s.file].laps;
  }
  if (!ds) return std::nullopt;
  if (s.lap) {
    if (*s.lap >= laps.size()) return std::nullopt;
    return SelectionSpan{ds, laps[*s.lap].start, laps[*s.lap].end};
  }
  if (ds->time.empty()) return std::nullopt;
  return SelectionSpan{ds, ds->time.front(), ds->time.back()};
}

// The channel names of the time windows of the active tab, sorted, without repeats.
std::vector<std::string> time_window_channels(const App& app) {
  std::set<std::string> names;
  const Dataset* src = app.source();
  if (!src) return {};
  for (const PlotWindow& w : app.windows) {
    if (w.kind != WindowKind::Time) continue;
    for (const PlotCurve& c : w.curves)
      if (c.channel_index < src->channels.size()) names.insert(src->channels[c.channel_index].name);
  }
  return collect_compare_labels(names);
}

}  // namespace

void align_compare_selection(App& app, std::size_t k) {
  if (k == 0 || k >= app.compare_selections.size()) return;
  const std::vector<std::string> names = time_window_channels(app);
  if (names.empty()) {
    app.status = tr("Recalage : aucun canal affiché dans une fenêtre temps.",
                    "Align: no channel displayed in a time window.");
    return;
  }
  const char* not_found = tr("Recalage : canaux affichés introuvables dans les deux sélections.",
                             "Align: displayed channels not found in both selections.");
  const CompareSelection& ref_sel = app.compare_selections[0];
  const auto ref = selection_span(app, ref_sel);
  const auto other = selection_span(app, app.compare_selections[k]);
  if (!ref || !other) {
    app.status = not_found;
    return;
  }

  // Both sides as the time windows draw them: calibrated, then filtered (a compare file's
  // values already are).
  std::deque<std::vector<double>> shown;
  auto series = [&shown](const Dataset& ds, const Channel& ch) {
    const std::vector<double>& t = ds.channel_time(ch);
    if (auto v = shown_values(ch, t)) {
      shown.push_back(std::move(*v));
      return SeriesView{t, shown.back()};
    }
    return SeriesView{t, ch.values};
  };
  std::vector<ChannelPair> pairs;
  for (const std::string& name : names) {
    const Channel* a = find_exact_channel(*ref->ds, name);
    const Channel* b = find_exact_channel(*other->ds, name);
    if (a && b) pairs.push_back(ChannelPair{series(*ref->ds, *a), series(*other->ds, *b)});
  }
  if (pairs.empty()) {
    app.status = not_found;
    return;
  }
  const double ref_len = ref->end - ref->start, other_len = other->end - other->start;
  const std::optional<double> offset =
      find_time_offset(pairs, ref->start - ref_sel.offset, ref_len, other->start,
                       0.5 * std::min(ref_len, other_len));
  if (!offset) {
    // Flat or unrelated channels, a match beyond the search, two matches nearly as good or a
    // loose one: the offset stays as it was.
    app.status = tr("Recalage : pas d'alignement fiable.", "Align: no reliable alignment.");
    return;
  }
  app.compare_selections[k].offset = *offset;
  app.status.reset();
}

}  // namespace tv

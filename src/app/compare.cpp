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
#include "compute/vchan_parse.h"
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
void bake_display_values(const Dataset& ds, Channel& c) {
  if (auto shown = shown_values(c, ds.channel_time(c))) c.values = std::move(*shown);
  c.cal.reset();
  c.filter = Filter::none();
}
void bake_display_values(Dataset& ds) {
  for (Channel& c : ds.channels) bake_display_values(ds, c);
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
  if (app.dataset) file.missing_inputs = missing_formula_inputs(*app.dataset, ds);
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

// ---- formulas ---------------------------------------------------------------------------------

namespace {

// A formula channel as a compare file takes it: no values (they are computed there), and the
// series from before the formula that the file itself had under that name.
Channel formula_for_file(const Channel& c, const Channel* old) {
  Channel n;
  n.name = c.name;
  n.formula = c.formula;
  n.is_virtual = c.is_virtual;
  n.cal = c.cal;
  n.filter = c.filter;
  if (old) n.before_formula = old->before_formula;
  return n;
}

// What `formulas` (from formula_part) does to compare file `ds`, as far as `current` took it
// (an arrival refused there is refused here too): its formula channels of those names are
// removed or replaced, a missing one is added; a recorded channel of the name stays.
ChannelChange formula_change_for(const Dataset& current, const Dataset& ds,
                                 const ChannelChange& formulas) {
  ChannelChange c;
  for (const std::string& name : formulas.removed) {
    if (const Channel* now = find_exact_channel(current, name); now && now->formula) continue;
    if (const Channel* old = find_exact_channel(ds, name); old && old->formula)
      c.removed.push_back(name);
  }
  auto put = [&](const std::string& name, const Channel& ch) {
    const Channel* now = find_exact_channel(current, ch.name);
    if (!now || now->formula != ch.formula) return;
    const Channel* old = find_exact_channel(ds, name);
    if (old && old->formula)
      c.replaced.emplace_back(name, formula_for_file(ch, old));
    else if (!old && !find_exact_channel(ds, ch.name))
      c.added.push_back(formula_for_file(ch, nullptr));
  };
  for (const auto& [name, ch] : formulas.replaced) put(name, ch);
  for (const Channel& ch : formulas.added) put(ch.name, ch);
  return c;
}

// The file's formula channels take the current recording's calibration and filter, are
// evaluated on the file's values (baked already) and are baked in turn. A formula of the file's
// own, which the current recording lacks, keeps the values it had.
void evaluate_formulas(const Dataset& current, CompareFile& f) {
  Dataset& ds = f.dataset;
  ds.readers.close();  // values are replaced below
  std::vector<std::pair<std::size_t, RecordedSeries>> own;
  for (std::size_t i = 0; i < ds.channels.size(); ++i) {
    Channel& c = ds.channels[i];
    if (!c.formula) continue;
    if (const Channel* m = find_exact_channel(current, c.name); m && m->formula) {
      c.cal = m->cal;
      c.filter = m->filter;
    } else {
      own.emplace_back(i, RecordedSeries{c.values, c.time});
    }
  }
  compute_virtual_channels(ds);
  for (auto& [i, kept] : own) {
    ds.channels[i].values = std::move(kept.values);
    ds.channels[i].time = std::move(kept.time);
  }
  for (Channel& c : ds.channels)
    if (c.formula) bake_display_values(ds, c);
  ds.generation = next_dataset_generation();
  f.missing_inputs = missing_formula_inputs(current, ds);
}

}  // namespace

ChannelChange formula_part(const ChannelChange& change, const Dataset& current) {
  ChannelChange f;
  for (const std::string& name : change.removed)
    if (const Channel* c = find_exact_channel(current, name); c && c->formula)
      f.removed.push_back(name);
  for (const auto& [name, ch] : change.replaced)
    if (ch.formula) f.replaced.emplace_back(name, formula_for_file(ch, nullptr));
  for (const Channel& ch : change.added)
    if (ch.formula) f.added.push_back(formula_for_file(ch, nullptr));
  return f;
}

std::map<std::string, std::vector<std::string>> missing_formula_inputs(const Dataset& current,
                                                                       const Dataset& ds) {
  std::map<std::string, std::vector<std::string>> out;
  for (const Channel& c : ds.channels) {
    if (!c.formula || parse_formula(*c.formula, ds)) continue;
    const auto compiled = parse_formula(*c.formula, current);
    if (!compiled) continue;
    std::vector<std::string> names;
    for (std::size_t i : compiled->channels)
      if (i < current.channels.size() && !find_channel(ds, current.channels[i].name))
        names.push_back(current.channels[i].name);
    if (!names.empty()) out.emplace(c.name, std::move(names));
  }
  return out;
}

void follow_formulas_on_compare_files(App& app, const ChannelChange& formulas) {
  if (!app.dataset || formulas.empty()) return;
  const Dataset& current = *app.dataset;
  for (CompareFile& f : app.compare_files) {
    ChannelChange change = formula_change_for(current, f.dataset, formulas);
    if (change.empty()) continue;
    change_channels(f.dataset, std::move(change));
    evaluate_formulas(current, f);
  }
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

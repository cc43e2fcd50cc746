// The kinds table: one row per window kind, in the order of the View menu. A new instrument is
// its body file plus its declaration and row here.
#include "instruments/instrument_kind.h"

#include <array>

#include "base/lang.h"

namespace tv {

// The bodies, each in a file of its own in this folder.
void time_plot_body(const BodyContext& ctx);
// These are declared here rather than in a header, so nothing compares them with their definitions
// until link time. A body defined with other parameters is a different overload, and the table's
// reference to this one would stay unresolved.
void xy_plot_ui(const BodyContext& ctx);
void xyz_plot_ui(const BodyContext& ctx);
void numeric_table_ui(const BodyContext& ctx);
void histogram_ui(const BodyContext& ctx);
void psd_ui(const BodyContext& ctx);
void rainfall_ui(const BodyContext& ctx);
void gg_diagram_ui(const BodyContext& ctx);
void bargraph_ui(const BodyContext& ctx);
void gauges_ui(const BodyContext& ctx);
void display_value_ui(const BodyContext& ctx);
void lap_report_ui(const BodyContext& ctx);
void lap_trend_ui(const BodyContext& ctx);

// Their cards in the window carousel, in the same files.
void time_plot_miniature(const Miniature& m);
// As with the bodies, each signature must match its definition exactly; it is also the type the
// miniature field of the table expects.
void xy_plot_miniature(const Miniature& m);
void xyz_plot_miniature(const Miniature& m);
void numeric_table_miniature(const Miniature& m);
void histogram_miniature(const Miniature& m);
void psd_miniature(const Miniature& m);
void rainfall_miniature(const Miniature& m);
void gg_diagram_miniature(const Miniature& m);
void bargraph_miniature(const Miniature& m);
void gauges_miniature(const Miniature& m);
void display_value_miniature(const Miniature& m);
void lap_report_miniature(const Miniature& m);
void lap_trend_miniature(const Miniature& m);

// The language is picked on each call, so the table can hold both texts and needs no rebuilding
// when the language changes. Only fr decides whether a text is present, so a row that sets one
// language has to set both.
const char* KindText::text() const { return fr ? tr(fr, en) : ""; }

namespace {

// Both flags stay false: each dropped channel becomes one more curve, with no limit set by the
// rule.
constexpr DropRule kAppend{};
// The first channel dropped supplies X and the later ones are appended as curves against it.
constexpr DropRule kXFirst{.x_axis_first = true};
// Once two curves are there, another drop takes the place of the second, so the first one stays
// put.
constexpr DropRule kTwoCurves{.replace_second = true};
// Combines both rules for the 3D cloud: one channel for X and two curves for Y and Z make its
// three channels, and a further drop replaces the last.
constexpr DropRule kXFirstTwoCurves{.x_axis_first = true, .replace_second = true};

// Order matters: the first channel is the lateral one, for X, and the second the longitudinal one,
// for Y. The Gg row keeps only a span over this array, so it must have static lifetime as it does
// here.
constexpr std::array<const char*, 2> kGgChannels{"acc_y", "acc_x"};

// Designated initialisers must follow the order in which InstrumentKind declares its fields, or
// the row does not compile. A field left out takes its default: no prepare step, no tooltip, no
// curves required, no Auto-zoom button. Moving a row moves its menu entry, but the Time row has to
// stay first because instrument_kind falls back on kKinds[0].
const InstrumentKind kKinds[] = {
    {.kind = WindowKind::Time,
     .body = time_plot_body,
     .miniature = time_plot_miniature,
     .prepare = time_window_prepare,
     .menu = KindMenu::None,
     .title = {"Temps", "Time"},
     .drop = kAppend,
     .needs_curves = true},
    {.kind = WindowKind::Xy,
     .body = xy_plot_ui,
     .miniature = xy_plot_miniature,
     .menu = KindMenu::View,
     .menu_label = {"📈  Fenêtre X/Y…", "📈  X/Y window…"},
     .title = {"X/Y", "X/Y"},
     .drop = kXFirst,
     .needs_curves = true,
     .fit_button = true},
    {.kind = WindowKind::Xyz,
     .body = xyz_plot_ui,
     .miniature = xyz_plot_miniature,
     .menu = KindMenu::View,
     .menu_label = {"🧊  Fenêtre XYZ (3D)…", "🧊  XYZ window (3D)…"},
     .title = {"XYZ 3D", "XYZ 3D"},
     .hover = {"Nuage 3D : X/Y/Z = 3 canaux — pivoter à la souris (WinTAX XYZ)",
               "3D cloud: X/Y/Z = 3 channels — rotate with the mouse (WinTAX XYZ)"},
     .drop = kXFirstTwoCurves},
    {.kind = WindowKind::Table,
     .body = numeric_table_ui,
     .miniature = numeric_table_miniature,
     .menu = KindMenu::View,
     .menu_label = {"🔢  Table numérique…", "🔢  Numeric table…"},
     .title = {"Table numérique", "Numeric table"},
     .drop = kAppend,
     .needs_curves = true},
    {.kind = WindowKind::Histogram,
     .body = histogram_ui,
     .miniature = histogram_miniature,
     .menu = KindMenu::View,
     .menu_label = {"📊  Histogramme…", "📊  Histogram…"},
     .title = {"Histogramme", "Histogram"},
     .drop = kAppend},
    {.kind = WindowKind::Psd,
     .body = psd_ui,
     .miniature = psd_miniature,
     .menu = KindMenu::View,
     .menu_label = {"📶  Analyse PSD…", "📶  PSD analysis…"},
     .title = {"Analyse PSD", "PSD analysis"},
     .hover = {"Densité spectrale de puissance (Welch) sur toute la série",
               "Power spectral density (Welch) over the whole series"},
     .drop = kAppend},
    {.kind = WindowKind::Rainfall,
     .body = rainfall_ui,
     .miniature = rainfall_miniature,
     .menu = KindMenu::View,
     .menu_label = {"🌊  Rainfall (spectrogramme)…", "🌊  Rainfall (spectrogram)…"},
     .title = {"Rainfall", "Rainfall"},
     .hover = {"Spectrogramme temps-fréquence (STFT), curseur lié",
               "Time-frequency spectrogram (STFT), linked cursor"},
     .drop = kAppend},
    {.kind = WindowKind::Gg,
     .body = gg_diagram_ui,
     .miniature = gg_diagram_miniature,
     .menu = KindMenu::View,
     .menu_label = {"🎯  Diagramme G-G…", "🎯  G-G diagram…"},
     .title = {"Diagramme G-G", "G-G diagram"},
     .hover = {"Accélération latérale × longitudinale, grille circulaire (WinTAX G-G)",
               "Lateral × longitudinal acceleration, circular grid (WinTAX G-G)"},
     .drop = kTwoCurves,
     .default_channels = kGgChannels},
    {.kind = WindowKind::Bars,
     .body = bargraph_ui,
     .miniature = bargraph_miniature,
     .menu = KindMenu::Instruments,
     .menu_label = {"📊  Bargraph…", "📊  Bargraph…"},
     .title = {"Bargraph", "Bargraph"},
     .hover = {"Une barre par canal, valeur au curseur", "One bar per channel, value at cursor"},
     .drop = kAppend},
    {.kind = WindowKind::Gauge,
     .body = gauges_ui,
     .miniature = gauges_miniature,
     .menu = KindMenu::Instruments,
     .menu_label = {"🕐  Jauges…", "🕐  Gauges…"},
     .title = {"Jauges", "Gauges"},
     .hover = {"Cadrans à aiguille, valeur au curseur", "Needle dials, value at cursor"},
     .drop = kAppend},
    {.kind = WindowKind::Value,
     .body = display_value_ui,
     .miniature = display_value_miniature,
     .menu = KindMenu::Instruments,
     .menu_label = {"🔢  Affichage de valeurs…", "🔢  Display value…"},
     .title = {"Valeurs", "Values"},
     .hover = {"Gros chiffres au curseur (Δ datum, référence)",
               "Big digits at cursor (datum Δ, reference)"},
     .drop = kAppend},
    {.kind = WindowKind::LapReport,
     .body = lap_report_ui,
     .miniature = lap_report_miniature,
     .menu = KindMenu::View,
     .menu_label = {"🏁  Rapport de laps…", "🏁  Lap report…"},
     .title = {"Rapport de laps", "Lap report"},
     .hover = {"Durée et min/max/moy par lap et par canal (WinTAX Lap Report)",
               "Time and min/max/avg per lap and channel (WinTAX Lap Report)"},
     .drop = kAppend},
    {.kind = WindowKind::Trend,
     .body = lap_trend_ui,
     .miniature = lap_trend_miniature,
     .menu = KindMenu::View,
     .menu_label = {"📉  Tendance par laps…", "📉  Lap trend…"},
     .title = {"Tendance", "Trend"},
     .hover = {"Une statistique par lap, tracée lap par lap (WinTAX Trend)",
               "One statistic per lap, plotted lap by lap (WinTAX Trend)"},
     .drop = kAppend},
};

// The row of each kind, the first one when a kind had two (a test keeps them one each).
struct KindIndex {
  // Indexed directly by the numeric value of the kind, so that value must stay between 0 and 255.
  // Slots that no row claims remain null, which is how instrument_kind recognises a kind without a
  // row.
  std::array<const InstrumentKind*, 256> rows{};
  KindIndex() {
    // Stores addresses inside kKinds rather than copies; they stay valid because the table is
    // never resized and lives as long as the program.
    for (const InstrumentKind& k : kKinds) {
      const auto i = static_cast<std::size_t>(k.kind);
      if (!rows[i]) rows[i] = &k;
    }
  }
};

// Built on the first call and reused afterwards. The language guarantees that the initialisation
// of a local static runs once even when several threads arrive together, and the index is only
// read after that, so no lock is needed.
const KindIndex& kind_index() {
  static const KindIndex index;
  return index;
}

}  // namespace

// A view over the static table, without a copy, so callers may keep the span or pointers to its
// rows.
std::span<const InstrumentKind> instrument_kinds() { return kKinds; }

// One array read instead of a search through the table, cheap enough to call for each window in
// each frame. The reference stays valid for the whole run.
const InstrumentKind& instrument_kind(WindowKind kind) {
  const InstrumentKind* row = kind_index().rows[static_cast<std::size_t>(kind)];
  return row ? *row : kKinds[0];  // a kind without a row draws as a time window
}

// Looks up the row's chooser and lets it decide whether this window needs work now. In this table
// only the Time row sets one, so the other kinds get an empty step at once. A null result
// therefore means nothing to prepare, not a failure, and callers must test for it before running
// the step.
PrepareStep kind_prepare(const PlotWindow& w, const Dataset& source) {
  const PrepareChooser choose = instrument_kind(w.kind).prepare;
  return choose ? choose(w, source) : nullptr;
}

}  // namespace tv

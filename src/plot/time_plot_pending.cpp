// Stand-ins for the time plot bodies until the time plot module lands; weak, so the real
// definitions take their place at link time.
#include "base/lang.h"
#include "instruments/body_dispatch.h"
#include "instruments/instrument_bodies.h"

namespace tv {

__attribute__((weak)) void time_plot_ui(PlotWindow& w, const Dataset&, double&,
                                        std::span<const CompareTrace>) {
  centered_hint(w.curves.empty() ? drop_channels_text() : tr("Aucune donnée.", "No data."));
}

__attribute__((weak)) void time_plot_3d_ui(PlotWindow& w, const Dataset&, double&) {
  centered_hint(w.curves.empty() ? drop_channels_text() : tr("Aucune donnée.", "No data."));
}

}  // namespace tv

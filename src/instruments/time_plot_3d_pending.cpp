// Stand-in for the 3D-planes time plot until it lands; delete this file then.
#include "base/lang.h"
#include "editors/hints.h"
#include "instruments/instrument_bodies.h"

namespace tv {

void time_plot_3d_ui(PlotWindow& w, const Dataset&, double&) {
  centered_hint(w.curves.empty() ? drop_channels_text() : tr("Aucune donnée.", "No data."));
}

}  // namespace tv

// The time window's body: the time plot, or its 3D-planes view.
#include "instruments/instrument_bodies.h"
#include "instruments/instrument_kind.h"
#include "instruments/miniature.h"

namespace tv {

void time_plot_body(const BodyContext& ctx) {
  if (ctx.window.fx3d)
    time_plot_3d_ui(ctx.window, ctx.ds, ctx.cursor);
  else
    time_plot_ui(ctx.window, ctx.ds, ctx.cursor, ctx.traces);
}

// The card of the window carousel.
void time_plot_miniature(const Miniature& m) {
  miniature::time_curves(m);
}

}  // namespace tv

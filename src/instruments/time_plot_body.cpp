// The time window's body: the time plot, or its 3D-planes view.
#include "instruments/instrument_bodies.h"
#include "instruments/instrument_kind.h"

namespace tv {

void time_plot_body(const BodyContext& ctx) {
  if (ctx.window.fx3d)
    time_plot_3d_ui(ctx.window, ctx.ds, ctx.cursor);
  else
    time_plot_ui(ctx.window, ctx.ds, ctx.cursor, ctx.traces);
}

}  // namespace tv

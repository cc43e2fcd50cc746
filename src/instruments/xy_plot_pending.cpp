// Stand-in for the X/Y plot body until it lands: the hint it shows while it lacks channels.
#include "base/lang.h"
#include "editors/hints.h"
#include "instruments/instrument_kind.h"

namespace tv {

void xy_plot_ui(const BodyContext&) { xy_empty_hint(); }

}  // namespace tv

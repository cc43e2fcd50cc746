// Stand-in for the lap report body until it lands: the hint it shows while it lacks channels.
#include "base/lang.h"
#include "editors/hints.h"
#include "instruments/instrument_kind.h"

namespace tv {

void lap_report_ui(const BodyContext&) { centered_hint(tr("Aucune donnée.", "No data.")); }

}  // namespace tv

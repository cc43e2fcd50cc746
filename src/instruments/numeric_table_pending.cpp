// Stand-in for the numeric table body until it lands: the hint it shows while it lacks channels.
#include "base/lang.h"
#include "editors/hints.h"
#include "instruments/instrument_kind.h"

namespace tv {

void numeric_table_ui(const BodyContext&) { table_empty_hint(); }

}  // namespace tv

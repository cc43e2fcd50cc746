// Stand-in for the G-G diagram body until it lands: the hint it shows while it lacks channels.
#include "base/lang.h"
#include "editors/hints.h"
#include "instruments/instrument_kind.h"

namespace tv {

void gg_diagram_ui(const BodyContext&) {
  centered_hint(tr("Déposez 2 canaux : latéral (X) puis longitudinal (Y) — ex. acc_y, acc_x.",
                   "Drop 2 channels: lateral (X) then longitudinal (Y) — e.g. acc_y, acc_x."));
}

}  // namespace tv

// Stand-in for the bargraph body until it lands: the hint it shows while it lacks channels.
#include "base/lang.h"
#include "editors/hints.h"
#include "instruments/instrument_kind.h"

namespace tv {

void bargraph_ui(const BodyContext&) {
  centered_hint(tr("Glissez des canaux ici : une barre par canal (valeur au curseur).",
                   "Drop channels here: one bar per channel (value at cursor)."));
}

}  // namespace tv

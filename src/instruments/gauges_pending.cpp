// Stand-in for the gauges body until it lands: the hint it shows while it lacks channels.
#include "base/lang.h"
#include "editors/hints.h"
#include "instruments/instrument_kind.h"

namespace tv {

void gauges_ui(const BodyContext&) {
  centered_hint(tr("Glissez des canaux ici : un cadran par canal (valeur au curseur).",
                   "Drop channels here: one gauge per channel (value at cursor)."));
}

}  // namespace tv

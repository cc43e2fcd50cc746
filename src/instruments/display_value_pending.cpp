// Stand-in for the value display body until it lands: the hint it shows while it lacks channels.
#include "base/lang.h"
#include "editors/hints.h"
#include "instruments/instrument_kind.h"

namespace tv {

void display_value_ui(const BodyContext&) {
  centered_hint(tr("Glissez des canaux ici : valeur au curseur en gros chiffres.",
                   "Drop channels here: value at cursor in big digits."));
}

}  // namespace tv

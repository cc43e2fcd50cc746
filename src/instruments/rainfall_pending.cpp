// Stand-in for the rainfall spectrogram body until it lands: the hint it shows while it lacks
// channels.
#include "base/lang.h"
#include "editors/hints.h"
#include "instruments/instrument_kind.h"

namespace tv {

void rainfall_ui(const BodyContext&) { drop_channels_hint(); }

}  // namespace tv

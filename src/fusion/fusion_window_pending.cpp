// Placeholder until the fusion settings window lands: nothing is drawn, no run is asked for.
#include "fusion/fusion_window.h"

namespace tv {

bool show_fusion_window(bool&, const Dataset&, FusionConfig&) { return false; }

}  // namespace tv

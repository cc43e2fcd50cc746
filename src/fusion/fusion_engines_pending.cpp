// Placeholders of the orientation and mono-antenna engines: until they exist, their modes give
// an empty result, which removes the earlier fused channels.
#include "fusion/fusion.h"

namespace tv {

std::vector<Channel> run_orientation_filter(const Dataset&, const FusionConfig&, bool) {
  return {};
}

std::vector<Channel> run_mono_antenna_fusion(const Dataset&, const FusionConfig&) { return {}; }

}  // namespace tv

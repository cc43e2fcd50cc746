// Placeholder until the 3D render window lands.
#include "geo/render_window.h"

namespace tv {

void show_render_window(RenderView&, const Dataset&, double&, const std::array<float, 4>&) {}

}  // namespace tv

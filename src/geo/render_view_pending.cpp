// Stand-in for the 3D render window's state until the render window lands; delete this file then.
#include "geo/render_view.h"

namespace tv {

RenderView new_render_view() { return RenderView{}; }

}  // namespace tv

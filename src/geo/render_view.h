// The state of the 3D render window.
#pragma once

namespace tv {

struct RenderView {
  bool open = false;
  void* gpu = nullptr;  // the shell's GPU render state of this frame
};
RenderView new_render_view();

}  // namespace tv

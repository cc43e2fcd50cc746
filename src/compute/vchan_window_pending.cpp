// Placeholder until the virtual channels and function reference windows land.
#include "compute/vchan_window.h"

namespace tv {

void show_function_reference_window(VchanEditorState&) {}
bool show_virtual_channels_window(VchanEditorState&, Dataset&) { return false; }

}  // namespace tv

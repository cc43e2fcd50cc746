// The virtual channels window and the function reference window.
#pragma once

#include "compute/vchan_editor.h"

namespace tv {

struct Dataset;

// Draws the reference while `open` is set (also without a recording).
void show_function_reference_window(FunctionReferenceState& state);
// Draws the virtual channels window while `editor.open` is set; hands back the change of the
// channel list asked for in this frame (`ds` is left as it is). Its reference button opens
// `reference`.
VirtualChannelChange show_virtual_channels_window(VirtualChannelEditor& editor,
                                                  FunctionReferenceState& reference,
                                                  const Dataset& ds);

}  // namespace tv

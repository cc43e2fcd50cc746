// The virtual channels window and the function reference window.
#pragma once

#include "compute/vchan_editor.h"

namespace tv {

struct Dataset;

// The windows' names for the toolkit (their titles change with the language), and the
// reference's first size.
inline constexpr const char* kVirtualChannelsWindow = "###virtual_channels";
inline constexpr const char* kFunctionReferenceWindow = "###function_reference";
inline constexpr float kFunctionReferenceSize[2] = {560.0f, 560.0f};

// Draws the reference while `open` is set (also without a recording).
void show_function_reference_window(FunctionReferenceState& state);
// Draws the virtual channels window while `editor.open` is set; hands back the change of the
// channel list asked for in this frame (`ds` is left as it is). Its reference button opens
// `reference`.
VirtualChannelChange show_virtual_channels_window(VirtualChannelEditor& editor,
                                                  FunctionReferenceState& reference,
                                                  const Dataset& ds);

}  // namespace tv

// The virtual channels window and the function reference window.
#pragma once

namespace tv {

struct Dataset;
struct VchanEditorState;

void show_function_reference_window(VchanEditorState& state);
// Returns true when the set or the values of the virtual channels changed.
bool show_virtual_channels_window(VchanEditorState& state, Dataset& ds);

}  // namespace tv

// The state of the virtual channels window.
#pragma once

#include <cstddef>
#include <string>

#include "data/dataset.h"

namespace tv {

struct VchanEditorState {
  bool open = false;
  bool reference_open = false;
  std::string name_text;
  std::string formula_text;
};

// Opens the virtual-channel editor on channel `index` when that channel has a formula.
void copy_virtual_channel_for_edit(VchanEditorState& editor, const Dataset& ds, std::size_t index);

}  // namespace tv

// The state of the virtual channels window and of the function reference window, and the
// operations of the window's form and list on a dataset (they draw nothing).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "data/dataset.h"

namespace tv {

struct VirtualChannelEditor {
  std::string name;
  std::string unit;
  std::string formula;
  std::optional<std::string> editing;  // the channel being edited; absent while adding
  std::optional<std::string> message;  // the form's last error, shown in red
  bool open = false;
};

struct FunctionReferenceState {
  std::string search;
  bool open = false;
};

// What a frame of the virtual channels window changed in the channel list. `renamed` holds the
// old and the new name when an update renamed a channel, so that curves follow it.
struct VirtualChannelChange {
  bool changed = false;
  std::optional<std::pair<std::string, std::string>> renamed;
  explicit operator bool() const { return changed; }
};

// Opens the form on channel `index` when that channel has a formula.
void copy_virtual_channel_for_edit(VirtualChannelEditor& editor, const Dataset& ds,
                                   std::size_t index);

// Empties the form and returns it to adding.
void reset_virtual_channel_form(VirtualChannelEditor& editor);

// The form's main button: checks the name and the formula, then adds the channel or updates
// the edited one and recomputes the virtual channels. A refusal leaves the dataset untouched
// and sets `message`.
VirtualChannelChange submit_virtual_channel(VirtualChannelEditor& editor, Dataset& ds);

// Removes the formula channel at `index` (ignored when out of range or not a formula channel)
// and recomputes the virtual channels; the form is emptied when it edited that channel.
VirtualChannelChange delete_virtual_channel(VirtualChannelEditor& editor, Dataset& ds,
                                            std::size_t index);

}  // namespace tv

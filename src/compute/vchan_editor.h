// The state of the virtual channels window and of the function reference window, and the
// operations of the window's form and list on a dataset (they draw nothing).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "data/channel_change.h"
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
  // What is still to be done to the channel list (empty once it was applied).
  ChannelChange channels;
  explicit operator bool() const { return changed; }
};

// Opens the form on channel `index` when that channel has a formula.
void copy_virtual_channel_for_edit(VirtualChannelEditor& editor, const Dataset& ds,
                                   std::size_t index);

// Empties the form and returns it to adding.
void reset_virtual_channel_form(VirtualChannelEditor& editor);

// The form's main button: checks the name and the formula and gives the change that adds the
// channel or puts the edited one's new form in its place, for the application to apply; the
// form then edits that channel. A refusal gives no change and sets `message`; so does an
// accepted edit whose formula reads its own channel when the formula made that channel (its
// values are then all missing). `ds` is left as it is.
VirtualChannelChange virtual_channel_submission(VirtualChannelEditor& editor, const Dataset& ds);
// The change that removes the formula channel at `index` (none when out of range or not a
// formula channel); the form is emptied when it edited that channel.
VirtualChannelChange virtual_channel_deletion(VirtualChannelEditor& editor, const Dataset& ds,
                                              std::size_t index);

// The same, applied to `ds` at once with the virtual channels recomputed (its `channels` is
// then empty).
VirtualChannelChange submit_virtual_channel(VirtualChannelEditor& editor, Dataset& ds);
VirtualChannelChange delete_virtual_channel(VirtualChannelEditor& editor, Dataset& ds,
                                            std::size_t index);

}  // namespace tv

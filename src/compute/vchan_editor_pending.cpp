// Stand-in for the virtual-channel window's "edit this channel" until that window lands;
// delete this file then.
#include "compute/vchan_editor.h"

namespace tv {

void copy_virtual_channel_for_edit(VchanEditorState& editor, const Dataset& ds, std::size_t index) {
  if (index >= ds.channels.size() || !ds.channels[index].formula) return;
  editor.name_text = ds.channels[index].name;
  editor.formula_text = *ds.channels[index].formula;
  editor.open = true;
}

}  // namespace tv

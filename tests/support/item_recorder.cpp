// Records every widget the toolkit registers, for the GUI harness. UI tests are linked with
// --wrap on ImGui::ItemAdd so that the toolkit's own calls come through here first.
#include <imgui.h>
#include <imgui_internal.h>

#include "gui_harness.h"

namespace tv::test {

std::vector<ItemRecord>& recorded_items() {
  static std::vector<ItemRecord> items;
  return items;
}

}  // namespace tv::test

extern "C" bool __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                                          ImGuiItemFlags flags);

extern "C" bool __wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                                          ImGuiItemFlags flags) {
  if (id != 0) tv::test::recorded_items().push_back({id, bb});
  return __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(bb, id, nav_bb, flags);
}

// Placeholder until the compare panel lands.
#include "ui/compare_panel.h"

namespace tv {

void compare_panel(App&) {}

}  // namespace tv

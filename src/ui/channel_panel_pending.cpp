// Placeholder until the channel panel lands.
#include "ui/channel_panel.h"

namespace tv {

void channel_panel(App&) {}

}  // namespace tv

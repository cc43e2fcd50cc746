// Placeholder until the map-tile key dialog lands.
#include "ui/maptiler_key_dialog.h"

namespace tv {

void maptiler_key_dialog(std::string&) {}

}  // namespace tv

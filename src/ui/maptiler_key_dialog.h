// The map-tile key dialog.
#pragma once

#include <string>

namespace tv {

void maptiler_key_dialog(std::string& key);

}  // namespace tv

// The map-tile key dialog: a masked field editing the user's key in place. Every edit goes to
// the credential storage; the key is never written to a file in clear.
#pragma once

#include <string>

namespace tv {

// The dialog body: the explanation, where the key is found and the masked field. True when
// the key changed in this frame (the change is already stored).
bool maptiler_key_dialog(std::string& key);

// The window "MapTiler key", shown while `open` is set; its close button clears the flag.
void show_map_key_dialog(bool& open, std::string& key);

}  // namespace tv

// Placeholder until the laps dialog lands.
#include "ui/laps_dialog.h"

namespace tv {

LapsDialogResult laps_dialog(App&) { return {}; }

}  // namespace tv

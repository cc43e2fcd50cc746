// Placeholder until the window carousel lands.
#include "plot/window_picker.h"

namespace tv {

void window_carousel(App&) {}

}  // namespace tv

// Starting the lookup of the terrain elevation along the GPS track.
#pragma once

#include "geo/elevation.h"

namespace tv {

struct App;

// Copies the GPS track out of the recording and starts the lookup on a worker thread; the
// frame's poll turns its result into the channel "altitude" or a status message. A lookup
// still running is dropped first.
void start_elevation_job(App& app, ElevationSource source);

}  // namespace tv

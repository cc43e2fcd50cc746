// Placeholder until the elevation lookup lands: nothing is started.
#include "app/elevation_job.h"

namespace tv {

void start_elevation_job(App&, ElevationSource) {}

}  // namespace tv

/*
 * Checks that a recording with a GPS track is open, drops the previous lookup, then gives a worker
 * the copied track and an elevation service. A missing track or a failed start ends as a status
 * message; a started job is kept in `app.elevation_job`.
 */
#include "app/elevation_job.h"

#include "app/app.h"
#include "base/lang.h"

namespace tv {

void start_elevation_job(App& app, ElevationSource source) {
  if (!app.dataset) return;
  std::optional<ElevationJobInput> input = elevation_job_input(*app.dataset, source);
  // Returning here leaves a lookup that is already running untouched, since the reset comes later.
  if (!input) {
    app.status = tr("Canaux gps_lat / gps_lng absents.", "Channels gps_lat / gps_lng are missing.");
    return;
  }
  app.status.reset();
  // Only the newest lookup may deliver: the earlier one stops before its next request.
  app.elevation_job.reset();
  std::shared_ptr<HttpClient> client =
      app.http ? app.http : make_curl_client(http_limits(app.web.value_or(WebSettings{})));
  auto job = start_elevation_worker(std::move(*input), elevation_service(app.web, std::move(client)));
  if (!job) {
    app.status = fmt::format("{} {}", tr("Altitude :", "Elevation:"), job.error());
    return;
  }
  app.elevation_job = std::move(*job);
}

}  // namespace tv

// Terrain elevation from public digital elevation models: the altitude along a GPS track, and a
// square grid of heights around a point. Blocking; run on worker threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/http.h"
#include "base/job.h"
#include "base/result.h"
#include "data/dataset.h"
#include "settings/web_settings.h"

namespace tv {

// 0 Open-Meteo (Copernicus 90 m), 1 OpenTopoData SRTM 30 m, 2 OpenTopoData EU-DEM 25 m.
enum class ElevationSource : std::uint8_t { OpenMeteo, Srtm30m, EuDem25m };

inline constexpr const char* kOpenMeteoPublicUrl = "https://api.open-meteo.com";
inline constexpr const char* kOpenTopoDataPublicUrl = "https://api.opentopodata.org";

// Degrees between grid cells, and the pause before every request but the first, per source.
double elevation_grid_step(ElevationSource source);
double elevation_pause_s(ElevationSource source);

// (round(lat / step), round(lon / step)), halves away from zero, saturated to 32 bits.
std::pair<std::int32_t, std::int32_t> elevation_cell(double lat, double lon, double step);

// How the lookups reach the services.
struct ElevationService {
  std::shared_ptr<HttpClient> client;
  std::string open_meteo_url = kOpenMeteoPublicUrl;  // base addresses: scheme, host, port
  std::string opentopodata_url = kOpenTopoDataPublicUrl;
  // The pauses between requests and before retries. False ends the lookup (its job was
  // dropped). Unset: a plain sleep.
  std::function<bool(double seconds)> sleep;
  // Asked before every request and while it runs; true ends the lookup.
  std::function<bool()> cancelled;
  // A reply for 100 positions is a few kB; a request may take 30 s; the whole lookup, its
  // pauses included, ends at `deadline` when one is set (the job sets it when it starts).
  std::size_t max_body_bytes = std::size_t{1} << 20;
  double request_timeout_s = 30.0;
  std::optional<HttpJobDeadline> deadline;
};

// How long a whole track lookup may take, its requests and pauses included.
inline constexpr double kElevationJobTimeoutS = 900.0;

// The service of the settings' addresses, with that client.
ElevationService elevation_service(const std::optional<WebSettings>& web, std::shared_ptr<HttpClient> client);

// The request address of one batch (at most 100 positions), the numbers already written.
std::string build_elevation_url(const ElevationService& service, ElevationSource source,
                                std::span<const std::string> lats, std::span<const std::string> lngs);

// One GET with the services' retry rules, decoded for `source`: the heights or the message.
Result<std::vector<double>> http_get_with_retry(const ElevationService& service, ElevationSource source,
                                                const std::string& url);

// The smoothed DEM altitude of every latitude sample (NaN where there is none), or the message.
// The four series are index-aligned; a sample past the end of any of them counts as invalid.
Result<std::vector<double>> lookup_track_elevation(const ElevationService& service, ElevationSource source,
                                                   std::span<const double> times,
                                                   std::span<const double> lats,
                                                   std::span<const double> lngs,
                                                   std::span<const std::uint8_t> valid);

// n × n heights (n at least 2) around a centre, rows south to north, columns west to east,
// spanning ±half_size_m; always from Open-Meteo.
Result<std::vector<double>> fetch_elevation_grid(const ElevationService& service, std::size_t n,
                                                 double centre_lat, double centre_lng, double half_size_m);

// The one message of an elevation job: the altitudes or a ready-made message.
struct ElevationResult {
  std::optional<std::vector<double>> values;  // one per gps_lat sample
  std::string error;
  // The altitude's own timestamps (gps_lat's); absent = the master time axis.
  std::optional<std::vector<double>> time;
};

// What the worker gets, copied out of the recording. Positions live on gps_lat's time base.
struct ElevationJobInput {
  ElevationSource source = ElevationSource::OpenMeteo;
  std::vector<double> times;                    // gps_lat's times (its own, else the master axis)
  bool lat_has_own_time = false;
  std::vector<double> lat;                      // raw values
  std::vector<double> lng;
  std::optional<std::vector<double>> lng_times;  // set when gps_lng lies on another base
  std::vector<std::uint8_t> valid;              // 1 = valid fix
  std::optional<std::vector<double>> valid_times;  // set when gps_valid lies on another base
};

// The input of a lookup on `ds`, or none when gps_lat or gps_lng is missing. Without gps_valid
// every sample is valid.
std::optional<ElevationJobInput> elevation_job_input(const Dataset& ds, ElevationSource source);

// The index-aligned series lookup_track_elevation takes: gps_lng resampled onto gps_lat's times
// when it has a base of its own, and each position the gps_valid sample nearest in time
// (invalid outside that channel's span).
struct ElevationTrack {
  std::vector<double> lat, lng;
  std::vector<std::uint8_t> valid;
};
ElevationTrack align_elevation_track(const ElevationJobInput& in);

// The worker body: the lookup on the copied inputs, as one result.
ElevationResult elevation_thread(ElevationJobInput input, ElevationService service);
// The job started on a thread of its own, stopping at its next request or pause once dropped.
Result<Job<ElevationResult>> start_elevation_worker(ElevationJobInput input, ElevationService service);

}  // namespace tv

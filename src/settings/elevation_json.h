// Replies of the two elevation services, read as records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "settings/json.h"

namespace tv {

// Open-Meteo: {"elevation":[…]}, one altitude per requested position.
struct OpenMeteoResp {
  std::vector<double> elevation;
};

// OpenTopoData: {"results":[{"elevation":…},…],"status":"OK"}.
struct TopoResult {
  std::optional<double> elevation;  // absent: no value for that position
};
struct TopoResp {
  std::vector<TopoResult> results;
  std::optional<std::string> status;  // absent or "OK" means success
};

template <> const RecordDesc& json_record<OpenMeteoResp>();
template <> const RecordDesc& json_record<TopoResult>();
template <> const RecordDesc& json_record<TopoResp>();

// The altitudes of a reply body in request order, NaN where the service has none; or the
// message "Unreadable response: …" / "Elevation API: <status>".
Result<std::vector<double>> open_meteo_altitudes(std::string_view body);
Result<std::vector<double>> topo_altitudes(std::string_view body);

}  // namespace tv

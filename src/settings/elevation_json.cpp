/*
 * Turns the reply bodies of the two elevation services into plain lists of altitudes: each body is
 * parsed into its record, and a parse failure or a bad status becomes a bilingual message.
 */
#include "settings/elevation_json.h"

#include <cmath>

#include "base/lang.h"

namespace tv {

template <> const RecordDesc& json_record<OpenMeteoResp>() {
  static constexpr FieldDesc f[] = {field<&OpenMeteoResp::elevation>("elevation")};
  static constexpr RecordDesc d{"struct OpenMeteoResp", f};
  return d;
}

template <> const RecordDesc& json_record<TopoResult>() {
  static constexpr FieldDesc f[] = {field<&TopoResult::elevation>("elevation", Missing::DefaultInObject)};
  static constexpr RecordDesc d{"struct TopoResult", f};
  return d;
}

template <> const RecordDesc& json_record<TopoResp>() {
  static constexpr FieldDesc f[] = {
      field<&TopoResp::results>("results"),
      field<&TopoResp::status>("status", Missing::Default),
  };
  static constexpr RecordDesc d{"struct TopoResp", f};
  return d;
}

namespace {
Unexpected unreadable(const std::string& err) {
  return fail(trf("Réponse illisible : {}", "Unreadable response: {}", err));
}
}  // namespace

Result<std::vector<double>> open_meteo_altitudes(std::string_view body) {
  auto r = from_json<OpenMeteoResp>(body);
  if (!r) return unreadable(r.error());
  // Moves the list out of the local result instead of copying it.
  return std::move(r->elevation);
}

Result<std::vector<double>> topo_altitudes(std::string_view body) {
  auto r = from_json<TopoResp>(body);
  if (!r) return unreadable(r.error());
  // Checked before the conversion, so altitudes sent with a failing status are dropped.
  if (r->status && *r->status != "OK")
    return fail(trf("API élévation : {}", "Elevation API: {}", *r->status));
  std::vector<double> out;
  out.reserve(r->results.size());
  // Pushing NaN rather than skipping keeps index i on position i: 12, absent, 30 becomes 12, NaN,
  // 30.
  for (const auto& e : r->results) out.push_back(e.elevation.value_or(std::nan("")));
  return out;
}

}  // namespace tv

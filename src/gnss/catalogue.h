// The list of public base stations near a track: the EPN coordinate list, the NOAA CORS
// feature service and an NTRIP caster's source table, merged and cut to the nearest ones.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/job.h"
#include "base/result.h"
#include "gnss/archive.h"
#include "gnss/rtk_records.h"

namespace tv {

struct CatalogueResult {
  std::vector<BaseStation> stations;  // nearest first
  std::vector<std::string> notes;     // one line per source that failed, in source order
  bool operator==(const CatalogueResult&) const = default;
};

// Stations kept: with an archive, and reachable in real time only.
inline constexpr std::size_t kCatalogueArchiveBases = 12;
inline constexpr std::size_t kCatalogueRealtimeBases = 5;

// The readers of the three sources, each appending its stations to `out`. A failure is the
// text of the source's note after its prefix; `out` is then left as it was.
// EPN SSC: position lines (X Y Z, epoch in the last field) each followed by a velocity line.
Result<void> read_epn_ssc(std::string_view text, std::vector<BaseStation>& out);
// One page of the NOAA CORS query: its stations, the number of features (skipped ones
// included) and whether the server says more pages follow.
struct ArcgisPage {
  std::vector<BaseStation> stations;
  std::size_t feature_count = 0;
  bool exceeded_transfer_limit = false;
};
Result<ArcgisPage> read_arcgis_page(std::string_view json);
// The "STR;" records of an NTRIP source table.
void read_sourcetable(std::string_view text, std::vector<BaseStation>& out);

// Great-circle distance on a sphere of diameter 12742 km.
double haversine_km(double lat0, double lon0, double lat, double lon);

// Pages of the feature service asked at most (a real one holds a few thousand sites in a few
// pages of one or two thousand).
inline constexpr std::size_t kArcgisMaxPages = 100;

// Queries the three sources in turn from the search point (degrees), under the catalogue's
// reply limits; fails only when none yields a station, with the headline and every note.
Result<CatalogueResult> search_base_catalogue(const GnssNet& net, double lat, double lon);

// The chosen station (as having an archive) then the other archive stations of `list`, at most
// 12 in all: the bases an alignment run tries in turn.
std::vector<BaseStation> bases_to_try(const std::vector<BaseStation>& list, const BaseStation& chosen);
// Every archive station of `list` whose id differs from `id`.
std::vector<BaseStation> other_archive_bases(const std::vector<BaseStation>& list, std::string_view id);

using CatalogueJob = Job<Result<CatalogueResult>>;

// The search job's body: the search from the point, its requests stopped once the job is
// dropped and the whole search (pages included) ended after kCatalogueJobTimeoutS.
Result<CatalogueResult> base_catalogue_thread(double lat, double lon, GnssNet net,
                                              const JobContext& job);

// Starts the search on a worker of its own; a worker that cannot start is the message here.
Result<CatalogueJob> start_catalogue_search(GnssNet net, double lat, double lon);

}  // namespace tv

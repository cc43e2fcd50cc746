/*
 * Gathers base stations from three public sources into one list, measures their distance to the
 * search point and keeps the nearest. search_base_catalogue asks the sources one after another and
 * their stations join the same list; a source that fails leaves a note and the search goes on, so
 * that an empty list at the end is what makes it fail. base_catalogue_thread adds cancellation and
 * a time limit around it for the worker that start_catalogue_search launches. Two helpers then
 * pick the candidates for an alignment run from such a list.
 */
#include "gnss/catalogue.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/lang.h"
#include "base/utf.h"
#include "gnss/rinex_text.h"
#include "gnss/spp.h"
#include "settings/json.h"

namespace tv {

namespace {

constexpr double kDeg = 0.017453292519943295;
constexpr double kRad = 57.29577951308232;

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> f;
  rnx::Tokens t(line);
  while (auto tok = t.next()) f.push_back(*tok);
  return f;
}

// "yy:ddd:sssss" → yy (pivot 80) + (ddd − 1) / 365.25; 2010.0 when unreadable.
double epn_epoch(std::string_view field) {
  const std::size_t c1 = field.find(':');
  if (c1 == std::string_view::npos) return 2010.0;
  const std::size_t c2 = field.find(':', c1 + 1);
  const std::string_view ys = field.substr(0, c1);
  // Without a second colon the rest of the field is the day; the seconds are not used.
  const std::string_view ds = field.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1);
  const auto yy = rnx::read_f64(ys);
  const auto d = rnx::read_f64(ds);
  if (!yy || !d) return 2010.0;
  // "10:183:00000" gives 2010 + 182 / 365.25, about 2010.498, and "95:001:00000" gives 1995.0.
  return *yy + (*yy < 80 ? 2000.0 : 1900.0) + (*d - 1.0) / 365.25;
}

// A position waiting for its velocity line; it enters the table once that line has been read.
struct PendingEpn {
  std::string id;
  double x, y, z, epoch;
};

}  // namespace

Result<void> read_epn_ssc(std::string_view raw, std::vector<BaseStation>& out) {
  // The tokens are views into this copy, so it has to live as long as the loop; the pending id is
  // a string of its own because it outlives its line.
  const std::string text = utf8_lossy(raw);
  // Keyed by station, so a later position and velocity pair for the same id replaces the earlier
  // one, and the stations come out in id order.
  std::map<std::string, StationCoords> table;
  std::optional<PendingEpn> pending;
  rnx::LineReader lines(text);
  while (auto line = lines.next()) {
    const auto f = fields_of(*line);
    bool position = false;
    if (f.size() >= 8) {
      // The coordinates have no fixed column: the loop slides along the line until three numbers
      // in a row have the length of an Earth radius. It starts at 2 so that the token before them,
      // the id, is never the first one of the line.
      for (std::size_t i = 2; i + 2 < f.size(); ++i) {
        const auto x = rnx::read_f64(f[i]), y = rnx::read_f64(f[i + 1]), z = rnx::read_f64(f[i + 2]);
        if (!x || !y || !z) continue;
        const double norm = std::sqrt(*x * *x + *y * *y + *z * *z);
        // Written as a negation so that a NaN norm is rejected too.
        if (!(norm >= 6200000.0 && norm < 6600000.0)) continue;
        position = true;
        const std::string_view id = f[i - 1];
        if (id.size() >= 4) pending = PendingEpn{std::string(id), *x, *y, *z, epn_epoch(f.back())};
        break;
      }
    }
    if (position || !pending) continue;
    if (f.size() >= 4) {
      const auto vx = rnx::read_f64(f[1]), vy = rnx::read_f64(f[2]), vz = rnx::read_f64(f[3]);
      // Velocity components are small numbers; a line with larger ones is taken for something else
      // and the position is given up.
      if (vx && vy && vz && std::abs(*vx) < 1 && std::abs(*vy) < 1 && std::abs(*vz) < 1)
        table[pending->id] = StationCoords{pending->x, pending->y, pending->z, *vx, *vy, *vz, pending->epoch};
    }
    // Cleared whether or not a velocity was found, so a position cannot be paired with a velocity
    // from further down.
    pending.reset();
  }
  // Checked before anything is appended, which leaves `out` untouched on failure.
  if (table.empty()) return fail(tr("SSC EPN illisible.", "Unreadable EPN SSC."));
  for (const auto& [id, c] : table) {
    // The identifier enters addresses and file names later: only the plain form is kept.
    if (!is_safe_station_id(id)) continue;
    const Geodetic g = ecef_to_geodetic(c.x, c.y, c.z);
    BaseStation s;
    s.network = BaseNetwork::Euref;
    s.id = id;
    s.lat = g.lat * kRad;
    s.lon = g.lon * kRad;
    s.info = "30 s";
    s.has_archive = true;
    s.official = c;
    out.push_back(std::move(s));
  }
  return {};
}

namespace {

bool is_number_start(int c) { return c == '-' || (c >= '0' && c <= '9'); }

// The attributes of one feature: a station, or nothing when it is skipped.
bool read_attributes(JsonReader& r, std::optional<BaseStation>& st) {
  // Absent and unusable values look the same here. The function returns false for a JSON error
  // alone; a skipped station returns true with `st` left empty.
  std::optional<std::string> site, status;
  double lat = 0, lon = 0;
  bool has_lat = false, has_lon = false;
  if (!r.enter_map()) return false;
  for (;;) {
    bool more = false;
    std::string_view key;
    if (!r.map_next_key(more, key)) return false;
    if (!more) break;
    const std::string k(key);
    if (!r.map_colon()) return false;
    // The kind of value is checked before reading, so a null or a wrongly typed member is skipped
    // instead of failing the whole page.
    const int c = r.peek();
    if ((k == "SITEID" || k == "STATUS") && c == '"') {
      std::string v;
      if (!r.read_string(v)) return false;
      if (k == "SITEID")
        site = std::move(v);
      else
        status = std::move(v);
    } else if ((k == "LAT" || k == "LON") && is_number_start(c)) {
      double v = 0;
      if (!r.read_f64(v)) return false;
      if (k == "LAT")
        lat = v, has_lat = true;
      else
        lon = v, has_lon = true;
    } else {
      // When a key is repeated, its last occurrence decides: an unusable value also wipes a good
      // one read earlier.
      if (k == "SITEID") site.reset();
      if (k == "STATUS") status.reset();
      if (k == "LAT") has_lat = false;
      if (k == "LON") has_lon = false;
      if (!r.skip_value()) return false;
    }
  }
  if (!r.end_map()) return false;
  if (!site || !has_lat || !has_lon) return true;
  // A station without a status is kept. Lowercasing first makes the match independent of the case
  // the server uses.
  if (status && ascii_lower(*status).find("decommission") != std::string::npos) return true;
  BaseStation s;
  s.network = BaseNetwork::NoaaCors;
  s.id = ascii_lower(*site);
  s.lat = lat;
  s.lon = lon;
  s.info = status.value_or("");
  s.has_archive = true;
  // The identifier enters addresses and file names later: only the plain form is kept.
  if (is_safe_station_id(s.id)) st = std::move(s);
  return true;
}

bool read_feature(JsonReader& r, ArcgisPage& page) {
  // An element that is not an object yields no station, but the caller has already counted it.
  if (r.peek() != '{') return r.skip_value();
  if (!r.enter_map()) return false;
  std::optional<BaseStation> st;
  for (;;) {
    bool more = false;
    std::string_view key;
    if (!r.map_next_key(more, key)) return false;
    if (!more) break;
    const bool attributes = key == "attributes";
    if (!r.map_colon()) return false;
    if (attributes && r.peek() == '{') {
      // A repeated "attributes" member replaces the earlier one, even if the new one describes a
      // skipped station.
      st.reset();
      if (!read_attributes(r, st)) return false;
    } else {
      if (attributes) st.reset();
      if (!r.skip_value()) return false;
    }
  }
  if (!r.end_map()) return false;
  // Added once the whole object has been read, so a broken feature leaves no station behind.
  if (st) page.stations.push_back(std::move(*st));
  return true;
}

}  // namespace

Result<ArcgisPage> read_arcgis_page(std::string_view json) {
  ArcgisPage page;
  JsonReader r(json);
  auto error = [&] { return fail("JSON ArcGIS : " + r.error().text()); };
  // Valid JSON that is not an object gives an empty page, not an error; the count of 0 then ends
  // the paging.
  if (r.peek() != '{') {
    if (!r.skip_value() || !r.finish()) return error();
    return page;
  }
  if (!r.enter_map()) return error();
  for (;;) {
    bool more = false;
    std::string_view key;
    if (!r.map_next_key(more, key)) return error();
    if (!more) break;
    const std::string k(key);
    if (!r.map_colon()) return error();
    const int c = r.peek();
    if (k == "features" && c == '[') {
      // A repeated member replaces the earlier one.
      page.stations.clear();
      page.feature_count = 0;
      if (!r.enter_seq()) return error();
      for (;;) {
        bool next = false;
        if (!r.seq_next(next)) return error();
        if (!next) break;
        // Counted before it is read, because the next page's offset must advance past skipped
        // features as well.
        ++page.feature_count;
        if (!read_feature(r, page)) return error();
      }
      if (!r.end_seq()) return error();
    } else if (k == "exceededTransferLimit" && (c == 't' || c == 'f')) {
      if (!r.read_bool(page.exceeded_transfer_limit)) return error();
    } else {
      // A "features" member that is not an array counts as an empty one; the transfer flag may
      // have been read already and is kept.
      if (k == "features") page = ArcgisPage{{}, 0, page.exceeded_transfer_limit};
      if (k == "exceededTransferLimit") page.exceeded_transfer_limit = false;
      if (!r.skip_value()) return error();
    }
  }
  if (!r.end_map() || !r.finish()) return error();
  return page;
}

void read_sourcetable(std::string_view raw, std::vector<BaseStation>& out) {
  const std::string text = utf8_lossy(raw);
  rnx::LineReader lines(text);
  while (auto line = lines.next()) {
    if (line->size() < 4 || line->substr(0, 4) != "STR;") continue;
    std::vector<std::string_view> f;
    std::size_t start = 0;
    for (;;) {
      // Empty fields are kept, since the fields are addressed by position: "STR;ABC;;" splits into
      // four.
      const std::size_t semi = line->find(';', start);
      f.push_back(line->substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
      if (semi == std::string_view::npos) break;
      start = semi + 1;
    }
    // The longitude is field 10, so a usable record has at least eleven fields.
    if (f.size() < 11) continue;
    const auto lat = rnx::read_f64(f[9]), lon = rnx::read_f64(f[10]);
    // Latitude and longitude both 0 are treated as a position that was not filled in.
    if (!lat || !lon || (*lat == 0 && *lon == 0)) continue;
    BaseStation s;
    s.network = BaseNetwork::Centipede;
    s.id = std::string(f[1]);
    s.lat = *lat;
    s.lon = *lon;
    s.info = tr("temps réel (NTRIP) seulement", "real-time (NTRIP) only");
    // Puts the station under the real-time quota of the search and keeps it out of the other bases
    // tried for an alignment.
    s.has_archive = false;
    out.push_back(std::move(s));
  }
}

double haversine_km(double lat0, double lon0, double lat, double lon) {
  const double dphi = (lat - lat0) * kDeg, dlam = (lon - lon0) * kDeg;
  const double a = std::sin(dphi / 2) * std::sin(dphi / 2) +
                   std::cos(lat0 * kDeg) * std::cos(lat * kDeg) * std::sin(dlam / 2) * std::sin(dlam / 2);
  // The arcsine gives half the central angle, hence the diameter as factor. One degree of latitude
  // gives 12742 × 0.0087266, about 111.2 km.
  return 12742.0 * std::asin(std::sqrt(a));
}

namespace {

constexpr const char* kArcgisQuery =
    "/arcgis/rest/services/NOAA_CORS_Network_Test/FeatureServer/0/query"
    "?where=1%3D1&outFields=SITEID,LAT,LON,STATUS&returnGeometry=false&resultOffset=";

// The NOAA CORS stations of every page, or the text of the source's note.
Result<std::vector<BaseStation>> noaa_stations(const GnssNet& net) {
  std::vector<BaseStation> all;
  std::uint64_t offset = 0;
  for (std::size_t pages = 1;; ++pages) {
    const std::string url = fmt::format("{}{}{}&f=json", service_base(net.services.arcgis), kArcgisQuery, offset);
    Download d = http_get_bytes(net, url);
    // A failure on a later page discards the pages already read: the source counts as failed as a
    // whole.
    if (d.is_failed()) return fail(std::move(d.message));
    if (d.is_not_found()) return fail("service ArcGIS introuvable");
    auto page = read_arcgis_page(d.body);
    if (!page) return fail(page.error());
    for (auto& s : page->stations) all.push_back(std::move(s));
    offset += page->feature_count;
    // An empty page would be asked for again at the same offset, so it ends the loop even if the
    // server announces more. With pages of 2000 features the offset limit stops after the
    // eleventh, at 22000.
    if (!page->exceeded_transfer_limit || page->feature_count == 0 || offset > 20000 ||
        pages >= kArcgisMaxPages)
      break;
  }
  if (all.empty()) return fail("catalogue vide.");
  return all;
}

}  // namespace

Result<CatalogueResult> search_base_catalogue(const GnssNet& given, double lat, double lon) {
  // A copy, so that the catalogue's reply limits do not affect the caller's settings.
  GnssNet net = given;
  net.reply = kCatalogueReplyLimits;
  std::vector<BaseStation> list;
  CatalogueResult res;

  {
    Download d = http_get_bytes(net, std::string(service_base(net.services.epn)) + "/pub/station/coord/EPN/EPN_A_IGS14.SSC");
    if (d.is_failed())
      res.notes.push_back("EUREF : " + d.message);
    else if (d.is_not_found())
      res.notes.push_back(std::string("EUREF : ") + tr("fichier SSC introuvable", "SSC file not found"));
    else if (auto ok = read_epn_ssc(d.body, list); !ok)
      res.notes.push_back("EUREF : " + ok.error());
  }

  if (auto noaa = noaa_stations(net); !noaa)
    res.notes.push_back("NOAA CORS : " + noaa.error());
  else
    for (auto& s : *noaa) list.push_back(std::move(s));

  {
    const std::string url = std::string(service_base(net.services.caster)) + "/";
    // The caster is asked through its own HTTP client, not the one used for the other two sources.
    Download d = http_get_bytes(net, url, net.caster_http.get());
    if (d.is_failed()) {
      res.notes.push_back("Centipede : " + d.message);
    } else if (d.is_not_found()) {
      res.notes.push_back("Centipede : caster injoignable");
    } else {
      // The reader reports no errors, so an unchanged list size is the sign of a table without
      // usable records.
      const std::size_t before = list.size();
      read_sourcetable(d.body, list);
      if (list.size() == before) res.notes.push_back("Centipede : sourcetable vide.");
    }
  }

  if (list.empty()) {
    std::string msg = tr("Aucun catalogue de bases accessible.", "No base catalogue reachable.");
    msg += ' ';
    for (std::size_t i = 0; i < res.notes.size(); ++i) {
      if (i) msg += " — ";
      msg += res.notes[i];
    }
    return fail(std::move(msg));
  }

  for (auto& s : list) s.distance_km = haversine_km(lat, lon, s.lat, s.lon);
  // The total order stays valid for a NaN distance, which a plain < would not; the stable sort
  // keeps source order among equal distances.
  std::stable_sort(list.begin(), list.end(), [](const BaseStation& a, const BaseStation& b) {
    return std::strong_order(a.distance_km, b.distance_km) < 0;
  });
  std::size_t archives = 0, realtime = 0;
  for (auto& s : list) {
    // Each kind has its own counter, and only the one that applies is advanced. As the list is
    // sorted, the first 12 with an archive and the first 5 without are the nearest of their kind.
    if (s.has_archive ? archives++ < kCatalogueArchiveBases : realtime++ < kCatalogueRealtimeBases)
      res.stations.push_back(std::move(s));
  }
  return res;
}

std::vector<BaseStation> bases_to_try(const std::vector<BaseStation>& list, const BaseStation& chosen) {
  std::vector<BaseStation> r;
  r.push_back(chosen);
  // The user's choice is tried even if the list marks it as real-time only.
  r.front().has_archive = true;
  for (const auto& s : list) {
    // The chosen station counts towards the limit, so at most 11 others follow, in the order of
    // the list.
    if (r.size() >= kCatalogueArchiveBases) break;
    if (s.has_archive && s.id != chosen.id) r.push_back(s);
  }
  return r;
}

std::vector<BaseStation> other_archive_bases(const std::vector<BaseStation>& list, std::string_view id) {
  std::vector<BaseStation> r;
  for (const auto& s : list)
    if (s.has_archive && s.id != id) r.push_back(s);
  return r;
}

Result<CatalogueResult> base_catalogue_thread(double lat, double lon, GnssNet net,
                                              const JobContext& job) {
  // The callbacks hold copies of the job context, so they do not depend on the reference passed
  // in.
  net.cancelled = [job] { return job.cancelled(); };
  net.deadline = HttpJobDeadline::in(kCatalogueJobTimeoutS);
  // A wait function supplied by the caller is kept; otherwise waits go through the job.
  if (!net.sleep)
    net.sleep = [job](std::chrono::milliseconds d) {
      (void)job.sleep_for(std::chrono::duration<double>(d).count());
    };
  // An exception thrown by the search becomes an ordinary failure result with its text.
  try {
    return search_base_catalogue(net, lat, lon);
  } catch (const std::exception& e) {
    return fail(trf("Recherche de bases interrompue : {}", "Base search stopped: {}", e.what()));
  }
}

Result<CatalogueJob> start_catalogue_search(GnssNet net, double lat, double lon) {
  // The closure owns the settings and is mutable so that it can move them on into the search.
  auto job = CatalogueJob::start([net = std::move(net), lat, lon](JobContext& ctx) mutable {
    return base_catalogue_thread(lat, lon, std::move(net), ctx);
  });
  if (!job)
    return fail(trf("Impossible de lancer la recherche de bases : {}",
                    "Could not start the base search: {}", job.error()));
  return job;
}

}  // namespace tv

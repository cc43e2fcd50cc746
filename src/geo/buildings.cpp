/*
 * Turns a position into building outlines in local metres: it writes an Overpass query, sends it,
 * and reads the JSON reply in one streaming pass. Each object under "elements" is first gathered
 * raw and converted once its last member has been read, because members may come in any order.
 * Unsuitable elements are left out silently, whereas a broken reply or an oversized outline fails
 * the whole result. The readers return false only to stop the parse, so the top-level parser has
 * to work out which message applies. The job functions at the end run the same fetch on a worker.
 */
#include "geo/buildings.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/lang.h"
#include "base/percent_encode.h"
#include "base/utf.h"
#include "settings/json.h"

namespace tv {

// Only the leading run of digits, '-' and '.' counts, and from_chars must consume that run
// completely. "12 m" gives 12, but "3-4" gives none: the run is "3-4" and the conversion stops
// after the 3.
std::optional<double> parse_tag_number(std::string_view text) {
  std::string s(trim_unicode(text));
  for (char& c : s)
    if (c == ',') c = '.';
  std::size_t n = 0;
  while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '-' || s[n] == '.')) ++n;
  if (n == 0) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + n, v);
  if (ec != std::errc() || end != s.data() + n || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A height that does not parse falls through to the levels, and from there to 5 m. Levels "3"
// gives 9 m, levels "0" is raised to 2.5 m, and height "500" is cut to 400 m.
double building_height_from_tags(const std::optional<BuildingTags>& tags) {
  if (!tags) return 5.0;
  if (tags->height)
    if (auto h = parse_tag_number(*tags->height)) return std::min(std::max(*h, 2.0), 400.0);
  if (tags->levels)
    if (auto l = parse_tag_number(*tags->levels)) return std::min(std::max(3.0 * *l, 2.5), 400.0);
  return 5.0;
}

// Six decimals of a degree keep the centre to about 0.1 m. The 600 after "out geom" limits how
// many elements the server returns, so a dense area may come back incomplete without an error.
std::string overpass_query_text(double lat, double lon, double radius_m) {
  return fmt::format("[out:json][timeout:25];way[\"building\"](around:{:.0f},{:.6f},{:.6f});out geom 600;",
                     radius_m, lat, lon);
}

std::string overpass_request_url(const MapServices& services, double lat, double lon, double radius_m) {
  return service_url(services.overpass, "/api/interpreter") + "?data=" +
         percent_encode(overpass_query_text(lat, lon, radius_m));
}

namespace {

constexpr double kEarthRadius = 6378137.0;

bool next_is_number(JsonReader& r) {
  const int c = r.peek();
  return c == '-' || (c >= '0' && c <= '9');
}

// One element as read so far. It can't be judged while reading, since "type" or "tags" may follow
// "geometry".
struct RawWay {
  std::string type;
  bool geometry_is_list = false;
  std::vector<std::array<double, 2>> points;  // (lat, lon)
  std::optional<BuildingTags> tags;
  bool too_many_points = false;
};

// An entry that is not an object, or lacks a numeric lat or lon, is skipped without failing the
// parse; the ring then joins its neighbours directly. With a repeated key the last one decides,
// which is why a non-numeric repeat resets the earlier number.
bool read_point(JsonReader& r, std::vector<std::array<double, 2>>& out) {
  if (r.peek() != '{') return r.skip_value();
  std::optional<double> lat, lon;
  const bool ok = json_each_member(r, [&](const std::string& key) {
    if ((key == "lat" || key == "lon") && next_is_number(r)) {
      double v = 0;
      if (!r.read_f64(v)) return false;
      (key == "lat" ? lat : lon) = v;
      return true;
    }
    if (key == "lat") lat.reset();
    if (key == "lon") lon.reset();
    return r.skip_value();
  });
  if (ok && lat && lon) out.push_back({*lat, *lon});
  return ok;
}

bool read_tags(JsonReader& r, BuildingTags& tags) {
  return json_each_member(r, [&](const std::string& key) {
    std::optional<std::string>* slot = key == "height" ? &tags.height
                                       : key == "building:levels" ? &tags.levels
                                                                  : nullptr;
    if (!slot) return r.skip_value();
    if (r.peek() == '"') {
      std::string v;
      if (!r.read_string(v)) return false;
      *slot = std::move(v);
      return true;
    }
    slot->reset();
    return r.skip_value();
  });
}

// False means the parse must stop, either because reading failed or because the outline is too
// long; `too_many_points` tells the two apart. A repeated member replaces what its earlier
// occurrence left behind.
bool read_way(JsonReader& r, RawWay& w) {
  return json_each_member(r, [&](const std::string& key) {
    if (key == "type") {
      if (r.peek() == '"') return r.read_string(w.type);
      w.type.clear();
      return r.skip_value();
    }
    if (key == "geometry") {
      w.points.clear();
      w.geometry_is_list = r.peek() == '[';
      if (!w.geometry_is_list) return r.skip_value();
      return json_each_element(r, [&] {
        // Tested before the next entry is read, so 2000 stored points are accepted and one more
        // entry ends the parse. This bounds the memory a single outline can take.
        if (w.points.size() >= kMaxBuildingPoints) {
          w.too_many_points = true;
          return false;
        }
        return read_point(r, w.points);
      });
    }
    if (key == "tags") {
      if (r.peek() != '{') {
        w.tags.reset();
        return r.skip_value();
      }
      // Starts from empty tags, so a repeated "tags" object does not inherit values from the
      // previous one.
      w.tags.emplace();
      return read_tags(r, *w.tags);
    }
    return r.skip_value();
  });
}

// Projects onto a plane touching the query centre: one degree of latitude is about 111,319 m, and
// a degree of longitude is that times cos(lat0). At latitude 60, 0.001 degrees of longitude is
// thus about 55.7 m. This holds well only for short distances such as the query radius.
std::optional<Building> to_building(const RawWay& w, double lat0, double lon0) {
  if (w.type != "way" || !w.geometry_is_list) return std::nullopt;
  const double k = M_PI / 180.0 * kEarthRadius;
  const double c = std::cos(lat0 * M_PI / 180.0);
  Building b;
  b.ring.reserve(w.points.size());
  for (const auto& [lat, lon] : w.points) b.ring.push_back({(lon - lon0) * k * c, (lat - lat0) * k});
  if (b.ring.size() > 1) {
    const auto& f = b.ring.front();
    const auto& l = b.ring.back();
    // A closed way repeats its first node at the end, while `ring` is kept open. A triangle
    // arrives as four points and leaves as three; anything with two or fewer left has no area and
    // is dropped.
    if (std::fabs(l[0] - f[0]) <= 0.01 && std::fabs(l[1] - f[1]) <= 0.01) b.ring.pop_back();
  }
  if (b.ring.size() <= 2) return std::nullopt;
  b.height = building_height_from_tags(w.tags);
  return b;
}

}  // namespace

Result<BuildingSet> parse_overpass_buildings(std::string_view body, double lat, double lon) {
  BuildingSet set;
  set.lat = lat;
  set.lon = lon;
  JsonReader r(body);
  bool have_elements = false;
  bool too_many_points = false;
  bool ok = true;
  if (r.peek() == '{') {
    ok = json_each_member(r, [&](const std::string& key) {
      if (key != "elements") return r.skip_value();
      if (r.peek() != '[') {
        // With a repeated "elements" the last one counts, so a later value that is not a list also
        // discards the buildings already collected.
        have_elements = false;
        set.buildings.clear();
        return r.skip_value();
      }
      have_elements = true;
      set.buildings.clear();
      return json_each_element(r, [&] {
        if (r.peek() != '{') return r.skip_value();
        RawWay w;
        if (!read_way(r, w)) {
          // The flag must be copied out here because `w` dies with this callback.
          too_many_points = w.too_many_points;
          return false;
        }
        if (auto b = to_building(w, lat, lon)) set.buildings.push_back(std::move(*b));
        return true;
      });
    });
  } else {
    ok = r.skip_value();
  }
  // Checked before the general failure: stopping at the point limit also leaves `ok` false and
  // would otherwise be reported as unreadable.
  if (too_many_points)
    return fail(trf("réponse refusée : un bâtiment de plus de {} points",
                    "response refused: a building of more than {} points", kMaxBuildingPoints));
  if (!ok || !r.finish())
    return fail(trf("réponse illisible : {}", "unreadable response: {}", r.error().text()));
  // An empty "elements" list passes this test and yields a set without buildings; only a missing
  // or non-list member fails.
  if (!have_elements) return fail(tr("réponse sans « elements »", "response without “elements”"));
  return set;
}

Result<BuildingSet> fetch_osm_buildings(const MapFetchContext& ctx, double lat, double lon, double radius_m) {
  // A NaN or infinity would otherwise be formatted into the query as text.
  if (!std::isfinite(lat) || !std::isfinite(lon) || !std::isfinite(radius_m))
    return fail(tr("position invalide", "invalid position"));
  auto resp = get_with_user_agent(ctx, overpass_request_url(ctx.services, lat, lon, radius_m));
  if (!resp) return fail(network_failure(resp.error()));
  if (resp->is_error()) return fail(fmt::format("Overpass : HTTP {}", resp->status));
  return parse_overpass_buildings(resp->body, lat, lon);
}

Result<BuildingSet> buildings_thread(BuildingsJob job, const JobContext& worker) {
  bind_to_job(job.ctx, worker);
  // Replaces whatever body limit the caller had put in the context; direct callers of
  // fetch_osm_buildings keep their own.
  job.ctx.max_body_bytes = kBuildingsReplyMaxBytes;
  return fetch_osm_buildings(job.ctx, job.lat, job.lon, kBuildingsRadiusM);
}

// The job is moved into the closure and out again when it runs, hence `mutable`; the closure is
// good for one run.
Result<BuildingsJobHandle> start_buildings_job(BuildingsJob job) {
  return BuildingsJobHandle::start(
      [job = std::move(job)](JobContext& worker) mutable { return buildings_thread(std::move(job), worker); });
}

}  // namespace tv

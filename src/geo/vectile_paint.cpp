// The ground map painted from vector tiles: the fixed style, the scanline fill and the strokes,
// and the download of the tiles that cover the picture.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/lang.h"
#include "base/percent_encode.h"
#include "base/utf.h"
#include "geo/map_fetch.h"
#include "geo/vectile.h"

namespace tv {

// Draws decoded vector tiles into one opaque RGBA picture. render_vector_tiles downloads and
// decodes the tiles covering the requested square, then hands them to paint_vector_map, which
// draws the layers in a fixed order. Geometry passes through rings_to_pixels and ends in
// fill_polygon_rings; strokes do too, since stroke_polyline builds small polygons and fills them.
// The canvas is the shared state and painting replaces what was there, so drawing order alone
// decides what stays visible.
RgbaCanvas::RgbaCanvas(std::uint32_t w, std::uint32_t h)
    : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4) {
  // Alpha is written here and nowhere later, because set() touches only the three colour bytes.
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = kMapBackground[0];
    rgba[i + 1] = kMapBackground[1];
    rgba[i + 2] = kMapBackground[2];
    rgba[i + 3] = 255;
  }
}

// ---- style -------------------------------------------------------------------------------------

namespace {

// One row of a class table. The tables below fill the view from string literals, so it stays valid
// for the whole program.
template <class V>
struct ClassEntry {
  std::string_view cls;
  V value;
};

// Linear search by exact, case-sensitive match; the first matching row wins. The result points
// into the table, so the table must outlive it.
template <class V, std::size_t N>
const V* find_class(const ClassEntry<V> (&table)[N], std::string_view cls) {
  for (const auto& e : table)
    if (e.cls == cls) return &e.value;
  return nullptr;
}

// A class without a row here gives no colour, and its polygon is left unpainted, showing whatever
// lies beneath.
constexpr ClassEntry<Rgb> kLandcover[] = {
    {"ice", {232, 240, 244}},      {"glacier", {232, 240, 244}}, {"park", {206, 229, 192}},
    {"grass", {206, 229, 192}},    {"meadow", {206, 229, 192}},  {"farmland", {206, 229, 192}},
    {"wood", {173, 209, 162}},     {"forest", {173, 209, 162}},  {"sand", {240, 230, 192}},
    {"beach", {240, 230, 192}},    {"rock", {216, 212, 204}},    {"bare_rock", {216, 212, 204}},
    {"wetland", {195, 222, 204}},
};

// "track" here colours an area and is unrelated to the "track" row in kRoads, because the tables
// are searched separately.
constexpr ClassEntry<Rgb> kLanduse[] = {
    {"pitch", {194, 222, 198}},       {"track", {194, 222, 198}},      {"stadium", {194, 222, 198}},
    {"playground", {194, 222, 198}},  {"suburb", {227, 223, 215}},     {"residential", {227, 223, 215}},
    {"neighbourhood", {227, 223, 215}}, {"retail", {231, 222, 214}},   {"railway", {231, 222, 214}},
    {"industrial", {231, 222, 214}},  {"commercial", {231, 222, 214}}, {"school", {234, 227, 211}},
    {"college", {234, 227, 211}},     {"hospital", {234, 227, 211}},   {"university", {234, 227, 211}},
    {"cemetery", {201, 219, 194}},
};

// Fields are ground width in metres, casing colour and fill colour. At 0.5 metres per pixel this 9
// m road is filled 18 pixels wide.
constexpr RoadStyle kMotorway{9, Rgb{201, 145, 68}, {247, 192, 107}};
constexpr RoadStyle kTrunk{8, Rgb{201, 163, 92}, {249, 209, 139}};
constexpr RoadStyle kPrimary{7.5, Rgb{194, 172, 116}, {252, 227, 168}};
constexpr RoadStyle kSecondary{6.5, Rgb{180, 174, 162}, {255, 255, 255}};
constexpr RoadStyle kTertiary{6, Rgb{180, 174, 162}, {255, 255, 255}};
constexpr RoadStyle kMinor{5, Rgb{195, 190, 178}, {255, 255, 255}};
constexpr RoadStyle kService{3, Rgb{205, 200, 188}, {255, 255, 255}};
// Without a casing the style is skipped in the first road pass and drawn only in the second.
constexpr RoadStyle kTrack{2.2, std::nullopt, {184, 168, 140}};
constexpr RoadStyle kRail{2, std::nullopt, {142, 142, 146}};
constexpr RoadStyle kPath{1.6, std::nullopt, {168, 156, 138}};

// Rows hold pointers so that several classes can share one style; changing kMinor, for example,
// changes five classes at once.
constexpr ClassEntry<const RoadStyle*> kRoads[] = {
    {"motorway", &kMotorway},       {"motorway_link", &kMotorway}, {"trunk", &kTrunk},
    {"trunk_link", &kTrunk},        {"primary", &kPrimary},        {"primary_link", &kPrimary},
    {"secondary", &kSecondary},     {"secondary_link", &kSecondary}, {"tertiary", &kTertiary},
    {"tertiary_link", &kTertiary},  {"minor", &kMinor},            {"street", &kMinor},
    {"residential", &kMinor},       {"unclassified", &kMinor},     {"living_street", &kMinor},
    {"service", &kService},         {"driveway", &kService},       {"parking_aisle", &kService},
    {"track", &kTrack},             {"rail", &kRail},              {"transit", &kRail},
    {"path", &kPath},               {"steps", &kPath},             {"footway", &kPath},
    {"cycleway", &kPath},           {"bridleway", &kPath},         {"pedestrian", &kPath},
};

}  // namespace

const RoadStyle* road_style(std::string_view cls) {
  // The table's values are themselves pointers, so find_class returns a pointer to a pointer, and
  // one dereference gives the shared style.
  const auto* p = find_class(kRoads, cls);
  return p ? *p : nullptr;
}

std::optional<Rgb> landcover_colour(std::string_view cls) {
  const Rgb* c = find_class(kLandcover, cls);
  return c ? std::optional<Rgb>(*c) : std::nullopt;
}

std::optional<Rgb> landuse_colour(std::string_view cls) {
  const Rgb* c = find_class(kLanduse, cls);
  return c ? std::optional<Rgb>(*c) : std::nullopt;
}

// ---- geometry to pixels ------------------------------------------------------------------------

std::vector<PixelRing> rings_to_pixels(const std::vector<std::vector<std::array<float, 2>>>& rings,
                                       const TilePixelMapping& m) {
  // ldexp gives an exact power of two: a shift of 2 makes one vector tile span 4 raster tiles per
  // axis.
  const double scale = std::ldexp(1.0, static_cast<int>(m.shift));
  // A zero extent would divide by zero below.
  const double e = std::max(m.extent, 1.0);
  std::vector<PixelRing> out;
  out.reserve(rings.size());
  for (const auto& ring : rings) {
    PixelRing px;
    px.reserve(ring.size());
    for (const auto& p : ring) {
      // With tile_x 5, p[0] 2048, extent 4096, shift 2, origin_x 20 and 256-pixel tiles, this is
      // (5.5 × 4 − 20) × 256 = 512. The origin is subtracted in double precision because absolute
      // pixel positions at high zoom exceed the 24 significant bits of a float.
      const double x = ((static_cast<double>(m.tile_x) + p[0] / e) * scale - static_cast<double>(m.origin_x)) * m.tile_px;
      const double y = ((static_cast<double>(m.tile_y) + p[1] / e) * scale - static_cast<double>(m.origin_y)) * m.tile_px;
      // Points off the canvas are kept as they are; clipping happens while filling.
      px.push_back({static_cast<float>(x), static_cast<float>(y)});
    }
    out.push_back(std::move(px));
  }
  return out;
}

TilePixelMapping CanvasPlacement::mapping(const MvtTile& t, const MvtLayer& l) const {
  TilePixelMapping m;
  m.tile_x = t.x;
  m.tile_y = t.y;
  m.extent = std::max<double>(l.extent, 1.0);
  // The subtraction is unsigned, so vector_zoom must not exceed zoom. render_vector_tiles ensures
  // this by taking the smaller of zoom and 14.
  m.shift = zoom - vector_zoom;
  m.origin_x = x0;
  m.origin_y = y0;
  m.tile_px = tile_px;
  return m;
}

// ---- filling -----------------------------------------------------------------------------------

namespace {

// A value in pixels made an integer only after it is clamped to [lo, hi] in floating point.
long clamp_to_long(double v, long lo, long hi) {
  if (!(v >= static_cast<double>(lo))) return lo;  // also NaN
  if (v >= static_cast<double>(hi)) return hi;
  // The callers have already applied floor or ceil, so this truncation drops no fraction.
  return static_cast<long>(v);
}

}  // namespace

void fill_polygon_rings(RgbaCanvas& canvas, const std::vector<PixelRing>& rings, Rgb colour) {
  if (canvas.width == 0 || canvas.height == 0) return;
  float ymin = INFINITY, ymax = -INFINITY;
  for (const auto& ring : rings)
    for (const auto& p : ring) {
      if (std::isnan(p[1])) continue;
      ymin = std::min(ymin, p[1]);
      ymax = std::max(ymax, p[1]);
    }
  // ymin is still infinite when no point had a usable y, as with an empty list of rings.
  if (!std::isfinite(ymin)) return;
  const long h = static_cast<long>(canvas.height);
  const long w = static_cast<long>(canvas.width);
  // The limits are chosen so that shapes off the canvas give an empty loop: one starting below the
  // last row gets r0 = h, above r1 = h − 1, and one far above the top gets r1 = −1, below r0 = 0.
  const long r0 = clamp_to_long(std::floor(static_cast<double>(ymin)), 0, h);
  const long r1 = clamp_to_long(std::ceil(static_cast<double>(ymax)), -1, h - 1);
  std::vector<float> xs;
  for (long r = r0; r <= r1; ++r) {
    // Rows are sampled at the pixel centre, so row 3 is tested at y = 3.5. A shape lying between
    // two centres leaves no mark.
    const float y = static_cast<float>(r) + 0.5f;
    xs.clear();
    for (const auto& ring : rings) {
      if (ring.size() < 3) continue;
      for (std::size_t k = 0; k < ring.size(); ++k) {
        const auto& a = ring[k];
        // The modulo joins the last point to the first, so rings need no repeated closing point.
        // If one is present, it only adds an edge of zero height, which never crosses a row.
        const auto& b = ring[(k + 1) % ring.size()];
        // The upper end of an edge is excluded, so a vertex exactly on the scanline is not counted
        // twice where the outline passes through it. Horizontal edges fail both tests, which keeps
        // the divisor from being zero. An edge from (10, 2) to (20, 6) at y = 3.5 crosses at x =
        // 13.75.
        if ((a[1] <= y && y < b[1]) || (b[1] <= y && y < a[1]))
          xs.push_back(a[0] + (y - a[1]) / (b[1] - a[1]) * (b[0] - a[0]));
      }
    }
    // Crossings of all rings are sorted together and taken in pairs as enter and leave. An inner
    // ring therefore cuts a hole whatever its winding direction.
    std::sort(xs.begin(), xs.end());
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
      // Rounding outwards paints partly covered columns: a span from 13.75 to 15.2 gives c0 = 13
      // and c1 = 16, hence columns 13 to 15.
      const long c0 = clamp_to_long(std::floor(std::max(static_cast<double>(xs[k]), 0.0)), 0, w);
      const long c1 = clamp_to_long(std::ceil(std::max(static_cast<double>(xs[k + 1]), 0.0)), 0, w);
      for (long c = c0; c < c1; ++c)
        canvas.set(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r), colour);
    }
  }
}

void stroke_polyline(RgbaCanvas& canvas, const PixelRing& points, Rgb colour, float width_px) {
  // Half the width, with a floor of 0.6 so that a line is at least 1.2 pixels wide and does not
  // slip between sampled rows or columns as easily.
  const double h = std::max(static_cast<double>(width_px) / 2.0, 0.6);
  std::vector<PixelRing> shape(1);
  for (std::size_t k = 0; k + 1 < points.size(); ++k) {
    const double ax = points[k][0], ay = points[k][1];
    const double bx = points[k + 1][0], by = points[k + 1][1];
    const double dx = bx - ax, dy = by - ay;
    const double len = std::sqrt(dx * dx + dy * dy);
    // Repeated points have no direction to take a normal from. The negated comparison also catches
    // a NaN length.
    if (!(len >= 1e-6) || !std::isfinite(len)) continue;
    // The unit normal scaled to half the width. For (0, 0) to (10, 0) with h = 2 it is (0, 2), so
    // the quad reaches from y = −2 to y = 2.
    const double nx = -dy / len * h, ny = dx / len * h;
    shape[0] = {{static_cast<float>(ax + nx), static_cast<float>(ay + ny)},
                {static_cast<float>(bx + nx), static_cast<float>(by + ny)},
                {static_cast<float>(bx - nx), static_cast<float>(by - ny)},
                {static_cast<float>(ax - nx), static_cast<float>(ay - ny)}};
    // Quads are filled one at a time: under the even-odd rule, overlapping quads in a single call
    // would cancel each other and leave gaps at the bends.
    fill_polygon_rings(canvas, shape, colour);
  }
  // An octagon of radius h around each point closes the wedge between neighbouring quads and also
  // rounds off both ends of the line. Thinner lines go without.
  if (width_px > 2.5f) {
    for (const auto& p : points) {
      shape[0].clear();
      for (int k = 0; k < 8; ++k) {
        const double a = k * M_PI / 4.0;
        shape[0].push_back({static_cast<float>(p[0] + h * std::cos(a)),
                            static_cast<float>(p[1] + h * std::sin(a))});
      }
      fill_polygon_rings(canvas, shape, colour);
    }
  }
}

// ---- the style over the tiles ------------------------------------------------------------------

std::string_view mvt_feature_class(const MvtLayer& layer, const MvtFeature& f) {
  for (const auto& [ki, vi] : f.tags) {
    if (ki >= layer.keys.size() || layer.keys[ki] != "class") continue;
    // A tag with an out-of-range value index is passed over, and a later "class" tag may still
    // supply the class.
    if (vi >= layer.values.size()) continue;
    // The view points into the layer's own strings and is valid only as long as the layer is.
    return layer.values[vi];
  }
  return {};
}

namespace {

// Calls fn for matching features in tile, layer and feature order, which is also their painting
// order. Several layers of the same name in one tile are all visited.
template <class Fn>
void each_feature(const std::vector<MvtTile>& tiles, std::string_view layer_name, std::uint8_t type,
                  Fn fn) {
  for (const auto& t : tiles)
    for (const auto& l : t.layers) {
      if (l.name != layer_name) continue;
      for (const auto& f : l.features)
        if (f.geom_type == type) fn(t, l, f);
    }
}

}  // namespace

float line_width_px(double width_m, double metres_per_pixel) {
  // A scale of zero gives infinity for a positive width, which the clamp below turns into 48.
  const float q = static_cast<float>(width_m / metres_per_pixel);
  if (std::isnan(q)) return 1.2f;  // no usable scale
  return std::clamp(q, 1.2f, 48.0f);
}

void walk_mvt_layer(const std::vector<MvtTile>& tiles, const CanvasPlacement& place,
                    RgbaCanvas& canvas, std::string_view layer_name, ColourRule rule) {
  each_feature(tiles, layer_name, 3, [&](const MvtTile& t, const MvtLayer& l, const MvtFeature& f) {
    const auto colour = rule(mvt_feature_class(l, f));
    if (!colour) return;
    // All rings of a feature go into one fill call so that inner rings become holes.
    fill_polygon_rings(canvas, rings_to_pixels(f.rings, place.mapping(t, l)), *colour);
  });
}

void paint_vector_map(const std::vector<MvtTile>& tiles, const CanvasPlacement& place,
                      RgbaCanvas& canvas, double metres_per_pixel) {
  // Ground cover comes first and water after it, so that water covers the land areas it overlaps.
  walk_mvt_layer(tiles, place, canvas, "landcover", &landcover_colour);
  walk_mvt_layer(tiles, place, canvas, "landuse", &landuse_colour);
  // The rule ignores the class, so water polygons without one are painted too. It captures
  // nothing, which lets it convert to the plain function pointer ColourRule.
  walk_mvt_layer(tiles, place, canvas, "water", [](std::string_view) -> std::optional<Rgb> { return kWaterColour; });

  const float waterway_w = line_width_px(kWaterwayWidthM, metres_per_pixel);
  each_feature(tiles, "waterway", 2, [&](const MvtTile& t, const MvtLayer& l, const MvtFeature& f) {
    for (const auto& ring : rings_to_pixels(f.rings, place.mapping(t, l)))
      stroke_polyline(canvas, ring, kWaterColour, waterway_w);
  });

  // All casings of all tiles are drawn before any fill. With both drawn per road, the casing of a
  // later road would cut across the fill of an earlier one at junctions.
  for (int pass = 0; pass < 2; ++pass) {
    each_feature(tiles, "transportation", 2, [&](const MvtTile& t, const MvtLayer& l, const MvtFeature& f) {
      const RoadStyle* style = road_style(mvt_feature_class(l, f));
      if (!style || (pass == 0 && !style->casing)) return;
      const float w = line_width_px(style->width_m, metres_per_pixel);
      const Rgb colour = pass == 0 ? *style->casing : style->fill;
      // The extra 2.4 pixels leave a border of 1.2 on each side. They are added after clamping, so
      // a casing can reach 50.4 pixels.
      const float width = pass == 0 ? w + 2.4f : w;
      for (const auto& ring : rings_to_pixels(f.rings, place.mapping(t, l)))
        stroke_polyline(canvas, ring, colour, width);
    });
  }

  each_feature(tiles, "building", 3, [&](const MvtTile& t, const MvtLayer& l, const MvtFeature& f) {
    auto rings = rings_to_pixels(f.rings, place.mapping(t, l));
    // The fill precedes the outlines because it would otherwise cover their inner half.
    fill_polygon_rings(canvas, rings, kBuildingFill);
    for (auto& ring : rings) {
      if (ring.empty()) continue;
      // stroke_polyline joins only consecutive points, so the first point is repeated to draw the
      // closing wall.
      ring.push_back(ring.front());
      stroke_polyline(canvas, ring, kBuildingOutline, 1.2f);
    }
  });
}

// ---- fetching ----------------------------------------------------------------------------------

Result<std::vector<std::uint8_t>> render_vector_tiles(const MapFetchContext& ctx, std::int64_t x0,
                                                      std::int64_t y0, std::uint32_t zoom,
                                                      std::uint32_t n, std::uint32_t tile_size,
                                                      const std::string& key,
                                                      double metres_per_pixel) {
  const std::string k(trim_unicode(key));
  if (k.empty())
    return fail(tr("clé MapTiler requise (Outils ▸ Clé MapTiler…)",
                   "MapTiler key required (Tools ▸ MapTiler key…)"));
  if (zoom > kMaxMapZoom)
    return fail(zoom_out_of_range(zoom));
  constexpr std::int64_t kFar = std::int64_t{1} << 40;
  // The product is taken in 64 bits so that it cannot wrap before the comparison. The 8192 limit
  // caps the canvas at 8192² × 4 bytes, or 256 MiB, and the kFar bounds keep x0 + n − 1 from
  // overflowing.
  if (n == 0 || tile_size == 0 || static_cast<std::uint64_t>(n) * tile_size > 8192 || x0 < -kFar ||
      x0 > kFar || y0 < -kFar || y0 > kFar)
    return fail(tr("taille d'image invalide", "invalid image size"));
  // Vector tiles are requested at zoom 14 at most; deeper images enlarge those tiles.
  const std::uint32_t zt = std::min<std::uint32_t>(zoom, 14);
  const std::uint32_t s = zoom - zt;
  const std::int64_t last = (std::int64_t{1} << zt) - 1;
  // The shift maps raster columns to vector columns: at zoom 16, s is 2, and x0 = 21 with n = 4
  // covers 21 to 24, hence vector columns 5 and 6. Negative columns round down and stay negative,
  // so the range test in the loop still drops them.
  const std::int64_t cx0 = x0 >> s, cx1 = (x0 + n - 1) >> s;
  const std::int64_t cy0 = y0 >> s, cy1 = (y0 + n - 1) >> s;
  const std::string encoded_key = percent_encode(k);

  std::vector<MvtTile> tiles;
  std::string last_error;
  for (std::int64_t ty = cy0; ty <= cy1; ++ty) {
    for (std::int64_t tx = cx0; tx <= cx1; ++tx) {
      // Places outside the world are not requested and keep the background colour.
      if (tx < 0 || ty < 0 || tx > last || ty > last) continue;
      const std::string url =
          service_url(ctx.services.maptiler, fmt::format("/tiles/v3/{}/{}/{}.pbf", zt, tx, ty)) +
          "?key=" + encoded_key;
      auto resp = get_with_user_agent(ctx, url);
      if (!resp) {
        // A single failed tile does not stop the picture. The message is used only if no tile at
        // all could be decoded.
        last_error = network_failure(resp.error(), k);
        continue;
      }
      // A refused key ends the whole job, since the other requests would carry the same key.
      if (resp->status == 401 || resp->status == 403)
        return fail(trf("HTTP {} — clé MapTiler invalide ?", "HTTP {} — invalid MapTiler key?", resp->status));
      if (resp->is_error()) {
        last_error = fmt::format("tuile vectorielle : HTTP {}", resp->status);
        continue;
      }
      const std::string& body = resp->body;
      // These two bytes are the gzip signature. Testing them gives a clearer message than the
      // decoder's complaint about a damaged tile.
      if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0x1F &&
          static_cast<unsigned char>(body[1]) == 0x8B) {
        last_error = trf("décodage MVT : {}", "MVT decoding: {}",
                         tr("tuile compressée (gzip) non décodée par le transport",
                            "gzip-compressed tile not decoded by the transport"));
        continue;
      }
      auto layers = decode_mvt_tile(
          std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
      if (!layers) {
        last_error = trf("décodage MVT : {}", "MVT decoding: {}", layers.error());
        continue;
      }
      tiles.push_back(MvtTile{tx, ty, std::move(*layers)});
    }
  }
  if (tiles.empty()) {
    if (!last_error.empty()) return fail(std::move(last_error));
    return fail(tr("aucune tuile vectorielle", "no vector tile"));
  }
  const std::uint32_t side = n * tile_size;
  RgbaCanvas canvas(side, side);
  CanvasPlacement place{x0, y0, zoom, zt, static_cast<double>(tile_size)};
  paint_vector_map(tiles, place, canvas, metres_per_pixel);
  // The explicit move is needed because a member of a local object is not moved automatically on
  // return.
  return std::move(canvas.rgba);
}

}  // namespace tv

/*
 * Builds a car from flat coloured polygons and, separately, looks up a channel's value at a given
 * time. build_vehicle_model assembles body, lights, boxes and wheels in the model frame, passing
 * the polygons through make_outward_face, directly or by way of box_faces, so that their normals
 * point away from a reference point inside the part. Scaling and the turn by the attitude come
 * last, over all corners at once. shade_faces relies on that winding to hide surfaces seen from
 * behind. Nothing is kept between calls.
 */
#include "geo/scene_model.h"

#include <algorithm>
#include <cmath>

#include "data/dataset.h"

namespace tv {

namespace {

using Vec3 = std::array<double, 3>;
using Colour = std::array<std::uint8_t, 4>;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

constexpr Colour kBody{216, 51, 48, 255};
constexpr Colour kGlass{40, 51, 68, 255};
constexpr Colour kHeadlight{242, 238, 210, 255};
constexpr Colour kTailLight{142, 24, 24, 255};
constexpr Colour kBox{29, 32, 38, 255};
constexpr Colour kTyre{21, 23, 27, 255};
constexpr Colour kHub{156, 164, 174, 255};

// Body stations front to back: x, top height, half width at the belt line, half width at the top.
struct Station {
  double x, h, w, t;
};
// Neighbouring rows bound one body segment, so eight stations make seven segments.
constexpr Station kStations[8] = {
    {2.05, 0.52, 0.82, 0.78}, {1.8, 0.7, 0.88, 0.84},    {0.95, 0.82, 0.9, 0.86},
    {0.42, 1.32, 0.9, 0.7},   {-0.62, 1.36, 0.9, 0.7},   {-1.3, 1.0, 0.9, 0.8},
    {-1.88, 0.94, 0.86, 0.8}, {-2.05, 0.54, 0.82, 0.76},
};
struct TopStyle {
  bool glass;
  float gloss;
};
// Entry k styles the top between stations k and k + 1, so both tables must change together. The
// glass entries 2 and 4 are the slopes from 0.82 up to 1.32 and from 1.36 down to 1.0.
constexpr TopStyle kTops[7] = {{false, 0.55f}, {false, 0.55f}, {true, 0.9f}, {false, 0.6f},
                               {true, 0.85f},  {false, 0.55f}, {false, 0.5f}};

constexpr double kUnderside = 0.16;
constexpr double kBelt = 0.82;
// Must stay above kBelt, so that a side window, which starts at the belt, has some height at both
// ends.
constexpr double kSideWindowAbove = 0.84;
constexpr double kWheelRadius = 0.31;
constexpr double kHalfTread = 0.12;

// Model frame: x forward, y right, z down; heights above the ground are given positive.
Vec3 at(double x, double y, double height) { return {x, y, -height}; }

}  // namespace

std::optional<double> channel_value_at(const Dataset& ds, std::string_view name, double t) {
  const Channel* ch = find_exact_channel(ds, name);
  if (!ch) return std::nullopt;
  const std::vector<double>& time = ds.time;
  const std::size_t n = time.size();
  if (n < 2) return std::nullopt;
  // Takes the nearest sample without interpolating. Times before the first or after the last
  // sample use that end sample: with times 0 and 1, t = 5 reads index 1.
  const auto it = std::lower_bound(time.begin(), time.end(), t);
  std::size_t k;
  if (it == time.begin()) {
    k = 0;
  } else if (it == time.end()) {
    k = n - 1;
  } else {
    k = static_cast<std::size_t>(it - time.begin());
    // A tie goes to the earlier sample.
    if (!(time[k] - t < t - time[k - 1])) k -= 1;
  }
  // A channel shorter than the master axis has no value past its end.
  if (k >= ch->values.size()) return std::nullopt;
  const double v = ch->values[k];
  // NaN and infinity count as no value, so a returned number is finite.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

SceneFace make_outward_face(std::vector<std::array<double, 3>> points,
                            const std::array<double, 3>& reference,
                            const std::array<std::uint8_t, 4>& colour, float gloss) {
  // Fewer than three points span no plane and keep their order.
  if (points.size() > 2) {
    Vec3 c{0, 0, 0};
    for (const auto& p : points)
      for (int i = 0; i < 3; ++i) c[i] += p[i];
    for (double& v : c) v /= static_cast<double>(points.size());
    const Vec3 n = cross(sub(points[1], points[0]), sub(points[2], points[0]));
    // A negative product means the normal of the first three corners points towards the reference,
    // and reversing the order flips it. The reference must therefore lie on the inner side of the
    // face.
    if (dot(n, sub(c, reference)) < 0) std::reverse(points.begin(), points.end());
  }
  SceneFace f;
  f.points = std::move(points);
  f.colour = colour;
  f.gloss = gloss;
  f.lit = true;
  f.outline = false;
  return f;
}

std::vector<SceneFace> box_faces(const std::array<double, 3>& a, const std::array<double, 3>& b,
                                 float gloss) {
  // The midpoint is inside the box whichever corner is larger, so a and b may come in any order.
  // build_vehicle_model depends on this, because at() turns the greater height into the smaller z.
  const Vec3 c{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
  const double x0 = a[0], x1 = b[0], y0 = a[1], y1 = b[1], z0 = a[2], z1 = b[2];
  std::vector<SceneFace> out;
  out.reserve(6);
  auto face = [&](std::vector<Vec3> pts) {
    out.push_back(make_outward_face(std::move(pts), c, kBox, gloss));
  };
  face({{x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}});
  face({{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}});
  face({{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}});
  face({{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}});
  face({{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}});
  face({{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}});
  return out;
}

std::vector<SceneFace> build_vehicle_model(const std::array<double, 9>& attitude) {
  std::vector<SceneFace> faces;
  // The total is fixed: 27 body faces, 2 ends, 4 lights, 30 for five boxes and 60 for four wheels
  // of 15.
  faces.reserve(123);
  // A point inside the body, used as the reference for its panels, ends and lights.
  const Vec3 body_centre = at(-0.05, 0.0, 0.72);
  auto body_face = [&](std::vector<Vec3> pts, const Colour& colour, float gloss) {
    faces.push_back(make_outward_face(std::move(pts), body_centre, colour, gloss));
  };

  // 1. Body segments: top, then the left and right sides.
  for (int k = 0; k < 7; ++k) {
    const Station& s0 = kStations[k];
    const Station& s1 = kStations[k + 1];
    body_face(
        {at(s0.x, -s0.t, s0.h), at(s0.x, s0.t, s0.h), at(s1.x, s1.t, s1.h), at(s1.x, -s1.t, s1.h)},
        kTops[k].glass ? kGlass : kBody, kTops[k].gloss);
    for (double sg : {-1.0, 1.0}) {
      // A window needs both ends above the limit. Segment 2, from 0.82 to 1.32, therefore gets one
      // painted panel, while segment 3, from 1.32 to 1.36, is split at the belt into paint and
      // glass.
      if (s0.h <= kSideWindowAbove || s1.h <= kSideWindowAbove) {
        body_face({at(s0.x, sg * s0.w, kUnderside), at(s1.x, sg * s1.w, kUnderside),
                   at(s1.x, sg * s1.t, s1.h), at(s0.x, sg * s0.t, s0.h)},
                  kBody, 0.55f);
      } else {
        body_face({at(s0.x, sg * s0.w, kUnderside), at(s1.x, sg * s1.w, kUnderside),
                   at(s1.x, sg * s1.w, kBelt), at(s0.x, sg * s0.w, kBelt)},
                  kBody, 0.55f);
        body_face({at(s0.x, sg * s0.w, kBelt), at(s1.x, sg * s1.w, kBelt),
                   at(s1.x, sg * s1.t, s1.h), at(s0.x, sg * s0.t, s0.h)},
                  kGlass, 0.85f);
      }
    }
  }

  // 2. Front and rear ends.
  body_face(
      {at(2.05, -0.82, 0.16), at(2.05, 0.82, 0.16), at(2.05, 0.78, 0.52), at(2.05, -0.78, 0.52)},
      kBody, 0.55f);
  body_face({at(-2.05, -0.82, 0.16), at(-2.05, 0.82, 0.16), at(-2.05, 0.76, 0.54),
             at(-2.05, -0.76, 0.54)},
            kBody, 0.5f);

  // 3. Lights: corners (outer, low), (inner, low), (inner, high), (outer, high).
  auto light = [&](double x, double outer, double inner, double lo, double hi, const Colour& colour,
                   float gloss) {
    body_face({at(x, outer, lo), at(x, inner, lo), at(x, inner, hi), at(x, outer, hi)}, colour,
              gloss);
  };
  // Lights stand 0.01 m beyond the end panels at 2.05 and −2.05, so they do not share a plane with
  // them.
  light(2.06, -0.62, -0.3, 0.36, 0.47, kHeadlight, 0.9f);
  light(-2.06, -0.66, -0.34, 0.4, 0.5, kTailLight, 0.7f);
  light(2.06, 0.62, 0.3, 0.36, 0.47, kHeadlight, 0.9f);
  light(-2.06, 0.66, 0.34, 0.4, 0.5, kTailLight, 0.7f);

  // 4. Mirrors, rear wing, wing supports.
  auto box = [&](double xa, double xb, double ya, double yb, double ha, double hb, float gloss) {
    // Each box turns its faces away from its own centre. The body's reference would not suit parts
    // lying outside the body.
    for (SceneFace& f : box_faces(at(xa, ya, ha), at(xb, yb, hb), gloss))
      faces.push_back(std::move(f));
  };
  for (double sg : {-1.0, 1.0}) box(0.62, 0.78, sg * 0.9 - 0.05, sg * 0.9 + 0.05, 0.92, 1.0, 0.4f);
  box(-2.14, -1.92, -0.82, 0.82, 1.05, 1.12, 0.5f);
  for (double sg : {-1.0, 1.0})
    box(-2.02, -1.94, sg * 0.62 - 0.03, sg * 0.62 + 0.03, 0.94, 1.05, 0.3f);

  // 5. Wheels.
  constexpr double kWheels[4][2] = {{1.3325, 0.8}, {1.3325, -0.8}, {-1.3325, 0.8}, {-1.3325, -0.8}};
  for (const auto& w : kWheels) {
    const double xw = w[0], yw = w[1];
    // Points away from the car's centre line: a wheel at y = 0.8 has its outer rim at 0.92 and its
    // inner at 0.68, and one at −0.8 mirrors this.
    const double sg = yw < 0 ? -1.0 : 1.0;
    const Vec3 centre = at(xw, yw, kWheelRadius);
    auto ring = [&](double radius, double y) {
      std::vector<Vec3> pts;
      pts.reserve(12);
      for (int k = 0; k < 12; ++k) {
        // Twelve corners 30° apart. At k = 3 the tyre ring reaches height 0.31 − 0.31 = 0, so the
        // wheel touches the ground.
        const double th = 30.0 * k * M_PI / 180.0;
        pts.push_back(at(xw + radius * std::cos(th), y, kWheelRadius - radius * std::sin(th)));
      }
      return pts;
    };
    const std::vector<Vec3> outer = ring(kWheelRadius, yw + kHalfTread * sg);
    const std::vector<Vec3> inner = ring(kWheelRadius, yw - kHalfTread * sg);
    for (int k = 0; k < 12; ++k) {
      // Wraps from corner 11 to 0 so that the tread closes.
      const int k1 = (k + 1) % 12;
      faces.push_back(
          make_outward_face({inner[k], inner[k1], outer[k1], outer[k]}, centre, kTyre, 0.15f));
    }
    faces.push_back(make_outward_face(outer, centre, kTyre, 0.15f));
    faces.push_back(make_outward_face(inner, centre, kTyre, 0.15f));
    // The hub lies 0.012 m outside the tyre's outer face, which keeps the two out of one plane.
    faces.push_back(make_outward_face(ring(0.1798, yw + 0.132 * sg), centre, kHub, 0.6f));
  }

  // 6. Place: drawn 4.0 m long and 1.9 m wide, then turned by the attitude (column by column).
  const auto& A = attitude;
  for (SceneFace& f : faces) {
    for (Vec3& p : f.points) {
      // Scaling comes before the turn because it acts along the car's own axes. Stations span 4.1
      // m and belt widths 1.8 m, hence the factors 40/41 and 19/18; axles at 1.3325 land at 1.3.
      const double x = p[0] * 40.0 / 41.0, y = p[1] * 19.0 / 18.0, z = p[2];
      // Positive scales and a rotation preserve the winding, so faces still point outward. The
      // turn is about the model origin at ground level, and no position is added.
      p = {A[0] * x + A[3] * y + A[6] * z, A[1] * x + A[4] * y + A[7] * z,
           A[2] * x + A[5] * y + A[8] * z};
    }
  }
  return faces;
}

}  // namespace tv

// Georeference files beside a model, metadata.xml, and the model matrix and projection.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "base/lang.h"
#include "geo/splat.h"
#include "support/byte_fixture.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Every step uses the same file beside site.ply and overwrites what the previous one left, so the
// check for an absent file has to come first.
TEST(GeoRefJson, PathTextAndRoundTrip) {
  EXPECT_EQ(georef_json_path("/m/a.b.ply"), fs::path("/m/a.b.ply.georef.json"));
  const GeoRef g{46.51876, 6.6, 0.25, 1.0, -2.5, 0.0, 1.0, true, 3};
  EXPECT_EQ(georef_json_text(g),
            "{\n  \"lat\": 46.51876,\n  \"lon\": 6.6,\n  \"alt\": 0.25,\n  \"yaw_deg\": 1.0,\n"
            "  \"pitch_deg\": -2.5,\n  \"roll_deg\": 0.0,\n  \"scale\": 1.0,\n  \"z_up\": true,\n  \"axes\": 3\n}");

  TempDir dir;
  const fs::path model = dir.path() / "site.ply";
  EXPECT_FALSE(load_georef_json(model));
  ASSERT_TRUE(save_georef_json(g, model));
  EXPECT_EQ(load_georef_json(model), g);

  // A non-finite field is written as null, and such a file reads as absent.
  GeoRef bad = g;
  bad.scale = NAN;
  EXPECT_NE(georef_json_text(bad).find("\"scale\": null"), std::string::npos);
  ASSERT_TRUE(save_georef_json(bad, model));
  EXPECT_FALSE(load_georef_json(model));

  // Keys may come in any order, and an unknown one, here an array, is skipped. The text leaves out
  // z_up and axes, which then read as false and 0.
  dir.write("site.ply.georef.json",
            "{\"roll_deg\":0,\"lat\":1,\"lon\":2,\"alt\":3,\"yaw_deg\":4,\"pitch_deg\":5,\"scale\":6,\"extra\":[1]}");
  auto seven = load_georef_json(model);
  ASSERT_TRUE(seven);
  EXPECT_EQ(*seven, (GeoRef{1, 2, 3, 4, 5, 0, 6, false, 0}));
  // Without scale the whole file reads as absent: unlike z_up and axes, it gets no default.
  dir.write("site.ply.georef.json", "{\"lat\":1,\"lon\":2,\"alt\":3,\"yaw_deg\":4,\"pitch_deg\":5,\"roll_deg\":0}");
  EXPECT_FALSE(load_georef_json(model));

  // A failed write is reported and leaves nothing behind.
  const fs::path nowhere = dir.path() / "missing-folder" / "site.ply";
  EXPECT_FALSE(save_georef_json(g, nowhere));
  EXPECT_FALSE(fs::exists(georef_json_path(nowhere)));
}

TEST(GeoRefJson, FieldIndexes) {
  const char* keys[] = {"lat", "lon", "alt", "yaw_deg", "pitch_deg", "roll_deg", "scale", "z_up", "axes"};
  // The index is the key's place in this list, and 9, one past the last, stands for an unknown
  // key. Case counts: “Lat” gives 9.
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(visit_georef_field(keys[i]), i);
  EXPECT_EQ(visit_georef_field("Lat"), 9u);
  EXPECT_EQ(visit_georef_field(""), 9u);
}

TEST(MetadataXml, FoundUpToThreeFoldersAbove) {
  TempDir dir;
  const fs::path model = dir.path() / "a" / "b" / "c" / "d" / "model.ply";
  fs::create_directories(model.parent_path());
  EXPECT_FALSE(find_metadata_xml(model));
  dir.write("metadata.xml", "<SRS>ENU:1,2</SRS>");  // four folders above: out of reach
  EXPECT_FALSE(find_metadata_xml(model));
  // This folder stays in place for the checks below: the search has to pass over it at c and go on
  // up to find a/metadata.xml.
  fs::create_directories(dir.path() / "a" / "b" / "c" / "metadata.xml");  // a folder does not count
  EXPECT_FALSE(find_metadata_xml(model));
  const fs::path third = dir.write("a/metadata.xml", "x");
  EXPECT_EQ(find_metadata_xml(model), third);
  const fs::path own = dir.write("a/b/c/d/metadata.xml", "x");
  EXPECT_EQ(find_metadata_xml(model), own);
  EXPECT_FALSE(find_metadata_xml("/tv-no-such-folder/model.ply"));  // stops at the root
}

TEST(MetadataXml, TagText) {
  EXPECT_EQ(xml_tag_text("<a><SRS>\n ENU:1,2 \t</SRS><SRS>ENU:3,4</SRS>", "SRS"), "ENU:1,2");
  EXPECT_FALSE(xml_tag_text("<SRS>ENU:1,2", "SRS"));
  EXPECT_FALSE(xml_tag_text("<SRS a=\"1\">ENU:1,2</SRS>", "SRS"));
  EXPECT_FALSE(xml_tag_text("<srs>ENU:1,2</srs>", "SRS"));
  // The stray closing tag in front does not end the search. An empty element gives an empty text,
  // which is not the same as no tag.
  EXPECT_EQ(xml_tag_text("</SRS><SRS></SRS>", "SRS"), "");
}

TEST(MetadataXml, FramesAndMessages) {
  // The messages follow this global: 1 gives the English ones, 0 the French. It keeps its value
  // after the test ends.
  UI_LANG = 1;
  // A non-empty message marks a text that must be refused; its lat, lon and offset are then not
  // looked at.
  struct Case {
    std::string text;
    double lat, lon;
    std::array<double, 3> offset;
    std::string message;  // empty: read
  };
  // The limits are inclusive: -90 and 180 are read, 95 and 180.5 are not. An absent SRSOrigin
  // means a zero offset. A message quotes the whole tag text for an unknown frame, but only what
  // follows “ENU:” for a bad origin.
  const Case cases[] = {
      {"<SRS>  ENU: 46.5 , 6.6  </SRS>", 46.5, 6.6, {0, 0, 0}, ""},
      {"<SRS>ENU:+46.5,-6.6</SRS><SRSOrigin> 1.5, -2 ,3e1 </SRSOrigin>", 46.5, -6.6, {1.5, -2, 30}, ""},
      {"<SRS>ENU:-90,180</SRS>", -90, 180, {0, 0, 0}, ""},
      {"<SRS>ENU:1,2</SRS><SRS>EPSG:4326</SRS>", 1, 2, {0, 0, 0}, ""},
      {"<Model/>", 0, 0, {}, "metadata.xml: missing <SRS> tag."},
      {"<SRS>ENU:1,2", 0, 0, {}, "metadata.xml: missing <SRS> tag."},
      {"<SRS>EPSG:4326</SRS>", 0, 0, {}, "metadata.xml: unsupported reference frame — “EPSG:4326”."},
      {"<SRS>enu:46.5,6.6</SRS>", 0, 0, {}, "metadata.xml: unsupported reference frame — “enu:46.5,6.6”."},
      {"<SRS>ENU</SRS>", 0, 0, {}, "metadata.xml: unsupported reference frame — “ENU”."},
      {"<SRS>ENU:46.5,6.6,100</SRS>", 0, 0, {}, "metadata.xml: unreadable ENU origin — “46.5,6.6,100”."},
      {"<SRS>ENU:95,6.6</SRS>", 0, 0, {}, "metadata.xml: unreadable ENU origin — “95,6.6”."},
      {"<SRS>ENU:45,180.5</SRS>", 0, 0, {}, "metadata.xml: unreadable ENU origin — “45,180.5”."},
      {"<SRS>ENU:nan,1</SRS>", 0, 0, {}, "metadata.xml: unreadable ENU origin — “nan,1”."},
      {"<SRS>ENU:45,,1</SRS>", 0, 0, {}, "metadata.xml: unreadable ENU origin — “45,,1”."},
      {"<SRS>ENU:45;7</SRS>", 0, 0, {}, "metadata.xml: unreadable ENU origin — “45;7”."},
      {"<SRS>ENU:1,2</SRS><SRSOrigin>1,2</SRSOrigin>", 0, 0, {}, "metadata.xml: unreadable <SRSOrigin> — “1,2”."},
      {"<SRS>ENU:1,2</SRS><SRSOrigin>1,2,x</SRSOrigin>", 0, 0, {}, "metadata.xml: unreadable <SRSOrigin> — “1,2,x”."},
      // Non-finite offsets would carry the model out of every view.
      {"<SRS>ENU:1,2</SRS><SRSOrigin>inf,0,0</SRSOrigin>", 0, 0, {}, "metadata.xml: unreadable <SRSOrigin> — “inf,0,0”."},
      {"<SRS>ENU:1,2</SRS><SRSOrigin>0,NaN,0</SRSOrigin>", 0, 0, {}, "metadata.xml: unreadable <SRSOrigin> — “0,NaN,0”."},
  };
  for (const auto& c : cases) {
    auto r = parse_metadata_xml(c.text);
    if (c.message.empty()) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(r->lat, c.lat) << c.text;
      EXPECT_EQ(r->lon, c.lon) << c.text;
      EXPECT_EQ(r->offset, c.offset) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.message);
    }
  }
  UI_LANG = 0;
  EXPECT_EQ(parse_metadata_xml("<SRS>ENU:95,6.6</SRS>").error(), "metadata.xml : origine ENU illisible — « 95,6.6 ».");
  EXPECT_EQ(parse_metadata_xml("").error(), "metadata.xml : balise <SRS> absente.");

  TempDir dir;
  const fs::path p = dir.write("metadata.xml", "<ModelMetadata version=\"1\">\n  <SRS>ENU:46.51876,6.63221</SRS>\n"
                                               "  <SRSOrigin>0,0,0</SRSOrigin>\n</ModelMetadata>\n");
  auto m = read_metadata_xml(p);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->lat, 46.51876);
  EXPECT_EQ(m->lon, 6.63221);
  UI_LANG = 1;
  auto missing = read_metadata_xml(dir.path() / "none.xml");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with((dir.path() / "none.xml").string() + ": ")) << missing.error();
  // A lone 0xE9 byte is é in Latin-1 but is not valid UTF-8. The file is refused although its SRS
  // tag is plain ASCII, and the message starts with the path, as for a file that does not exist.
  const fs::path latin1 = dir.write("latin1.xml", "<SRS>ENU:1,2</SRS><!-- \xe9 -->");
  EXPECT_TRUE(read_metadata_xml(latin1).error().starts_with(latin1.string() + ": "));
}

// Column by column.
std::array<double, 3> apply(const ModelMatrix& m, std::array<double, 3> p) {
  // m[0..2], m[3..5] and m[6..8] are the images of the x, y and z axes; the result is their sum
  // weighted by the point's coordinates.
  return {m[0] * p[0] + m[3] * p[1] + m[6] * p[2], m[1] * p[0] + m[4] * p[1] + m[7] * p[2],
          m[2] * p[0] + m[5] * p[1] + m[8] * p[2]};
}

// The tolerance absorbs rounding: the cosine of 90° in doubles comes out near 6e-17, not 0.
void expect_point(std::array<double, 3> got, std::array<double, 3> want) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << "axis " << i;
}

TEST(ModelAxes, ConventionsRotationsAndScale) {
  GeoRef g;
  g.axes = 2;
  EXPECT_EQ(model_axes_matrix(g), (ModelMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  auto with = [](std::uint8_t axes, bool z_up) {
    GeoRef r;
    r.axes = axes;
    r.z_up = z_up;
    r.yaw_deg = 30;
    r.pitch_deg = 10;
    r.roll_deg = -5;
    return model_axes_matrix(r);
  };
  // Code 0 leaves the choice to z_up: false gives the matrix of code 1, true that of code 2.
  EXPECT_EQ(with(0, false), with(1, false));
  EXPECT_EQ(with(0, true), with(2, false));
  EXPECT_EQ(with(7, true), with(1, false));  // an unknown code counts as Y down
  EXPECT_EQ(with(3, true), with(3, false));  // the code wins over the flag

  g.scale = 2;
  g.axes = 3;
  // Code 3 turns the file's y up and its z to scene -y; the scale of 2 doubles both unit vectors.
  expect_point(apply(model_axes_matrix(g), {0, 1, 0}), {0, 0, 2});
  expect_point(apply(model_axes_matrix(g), {0, 0, 1}), {0, -2, 0});
  g.axes = 1;
  expect_point(apply(model_axes_matrix(g), {0, 1, 0}), {0, 0, -2});
  expect_point(apply(model_axes_matrix(g), {0, 0, 1}), {0, 2, 0});

  GeoRef r;
  r.axes = 2;
  r.yaw_deg = 90;
  expect_point(apply(model_axes_matrix(r), {1, 0, 0}), {0, 1, 0});  // east onto north
  r.yaw_deg = 0;
  r.roll_deg = 90;
  expect_point(apply(model_axes_matrix(r), {0, 1, 0}), {0, 0, 1});
  r.roll_deg = 0;
  r.pitch_deg = 90;
  expect_point(apply(model_axes_matrix(r), {0, 0, 1}), {1, 0, 0});
  // Roll first, then pitch: y goes up, then up goes east.
  r.roll_deg = 90;
  // The order shows here: pitch first would leave y in place, and the roll would then take it to
  // (0, 0, 1).
  expect_point(apply(model_axes_matrix(r), {0, 1, 0}), {1, 0, 0});
}

TEST(ViewCameraProjection, NearLimitAndOpticalAxis) {
  ViewCamera cam;
  // With its other fields at their defaults the camera looks along +y, so {10, 70, 1} lies 70 - 20
  // = 50 straight ahead of this eye.
  cam.eye = {10, 20, 1};
  cam.focal = 500;
  cam.centre = {400.5f, 300.25f};
  auto on_axis = project_to_screen(cam, {10, 70, 1});
  ASSERT_TRUE(on_axis);
  EXPECT_EQ(on_axis->pos, cam.centre);
  EXPECT_EQ(on_axis->depth, 50.0);
  ViewCamera origin;
  EXPECT_FALSE(project_to_screen(origin, {0, 0.05, 0}));
  EXPECT_TRUE(project_to_screen(origin, {0, 0.051, 0}));
  EXPECT_FALSE(project_to_screen(cam, {10, 10, 1}));
  // NaN compares false with everything, so this point is refused only if the depth test is one
  // that a point must pass, not one that rejects it.
  EXPECT_FALSE(project_to_screen(cam, {10, NAN, 1}));
  // Right and up on the scene map to right and up on the screen (y downward).
  auto p = project_to_screen(cam, {12, 30, 2});
  ASSERT_TRUE(p);
  EXPECT_FLOAT_EQ(p->pos[0], 400.5f + 100.0f);
  EXPECT_FLOAT_EQ(p->pos[1], 300.25f - 50.0f);
}

}  // namespace
}  // namespace tv

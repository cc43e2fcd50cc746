/*
 * Checks how the settings records are read from and written to JSON, and how the settings and
 * layout files behave on disk. The record tests feed object and array texts to from_json and
 * compare either the rewritten text or the exact error message, then send filled records through
 * the writers and back. fusion_required builds the input that the fusion and workspace tests
 * share. The file tests run in a fixture that points HOME at a fresh folder and installs an
 * in-memory credential store; both are process-wide, so TearDown has to take the store out again.
 */
#include <gtest/gtest.h>

#include "support/scoped_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/file.h"
#include "json_cases.h"
#include "settings/credentials.h"
#include "settings/files.h"
#include "settings/layout_settings_json.h"

namespace tv {
namespace {

using test::check_reads;

// The window fields after curves, in the order the writer emits them and with their default
// values. A changed default, order or number format shows up as a difference against this text.
// kind has to stay first, since the gauge case cuts it off by length.
const char* kDefaultWindowTail =
    "\"kind\":\"Time\",\"rect\":null,\"cursor_mode\":\"Vertical\",\"value_mode\":\"Right\",\"step_ms\":10.0,"
    "\"snap_auto\":false,\"show_minmax\":false,\"area_heights\":[],\"fx3d\":false,\"fx3d_yaw\":0.55,"
    "\"fx3d_pitch\":0.35,\"fx3d_zoom\":1.0,\"xy_mode\":\"Graph\",\"xy_points\":false,\"xy_marker\":\"Circle\","
    "\"xy_point_radius\":2.0,\"xy_point_filled\":true,\"xy_x_curves\":[],\"table_hz\":1.0,\"hist_bins\":40,"
    "\"hist_percent\":true,\"hist_overlay\":false,\"hist_follow\":true,\"psd_nfft\":1024,\"psd_db\":true,"
    "\"psd_window\":\"Hann\",\"psd_follow\":true,\"rain_nfft\":256,\"rain_db\":80.0,\"rain_follow\":true,"
    "\"gg_follow\":true,\"gg_max\":0.0,\"trend_stat\":\"Max\",\"bars_follow\":true,\"xyz_yaw\":0.7,"
    "\"xyz_pitch\":0.42,\"xyz_zoom\":1.0,\"xyz_persp\":false,\"xyz_connect\":false,\"xyz_follow\":true}";

std::string window_text(const std::string& head, const char* tail = kDefaultWindowTail) { return head + tail; }

// Only title, y_layout and curves are required; the rest of the 43 fields fall back to defaults.
// The array form follows the same rule by position, so three elements are enough and two fail with
// a length error.
TEST(WindowRecord, DefaultsAndErrors) {
  const std::string t = window_text("{\"title\":\"T\",\"y_layout\":\"SharedAuto\",\"curves\":[],");
  // Adding 14 skips the kind entry: 6 characters for the quoted key, 1 for the colon, 6 for the
  // quoted Time and 1 for the comma. The head supplies the Gauge kind in its place.
  const std::string gauge = window_text("{\"title\":\"T\",\"y_layout\":\"SharedAuto\",\"curves\":[],\"kind\":\"Gauge\",",
                                        kDefaultWindowTail + 14);
  // Each pair holds an input and what must come of it: the whole record as compact JSON, or the
  // error message. An enum value without data may be a plain name or an object with a null, so
  // both Gauge spellings agree. A present null does not count as a missing key: step_ms and
  // snap_auto refuse it. Three rect numbers are too few, while a fifth fails as trailing
  // characters because reading stops after the fourth.
  check_reads<WindowConfig>({
      {"{\"title\":\"T\",\"y_layout\":\"SharedAuto\",\"curves\":[]}", t.c_str()},
      {"[\"T\",\"SharedAuto\",[]]", t.c_str()},
      {"[\"T\",\"SharedAuto\",[],\"Gauge\"]", gauge.c_str()},
      {"{\"title\":\"T\",\"y_layout\":\"SharedAuto\",\"curves\":[],\"kind\":{\"Gauge\":null}}", gauge.c_str()},
      {"{}", "missing field `title`"},
      {"{\"title\":\"T\"}", "missing field `y_layout`"},
      {"{\"title\":\"T\",\"y_layout\":\"Lanes\"}", "missing field `curves`"},
      {"{\"Title\":\"T\",\"y_layout\":\"Lanes\",\"curves\":[]}", "missing field `title`"},
      {"[\"T\",\"SharedAuto\"]", "invalid length 2, expected struct WindowConfig with 43 elements"},
      {"{\"title\":\"T\",\"y_layout\":\"SharedAuto\",\"curves\":[],\"kind\":\"time\"}",
       "unknown variant `time`, expected one of `Time`, `Xy`, `Table`, `Histogram`, `Psd`, `Rainfall`, `Xyz`, "
       "`Gg`, `Bars`, `Gauge`, `Value`, `LapReport`, `Trend`"},
      {"{\"title\":\"T\",\"y_layout\":\"SharedAuto\",\"curves\":[],\"kind\":{\"Gauge\":0}}",
       "invalid type: integer `0`, expected unit"},
      {"{\"title\":\"T\",\"y_layout\":{\"SharedFixed\":{\"min\":-2}},\"curves\":[]}", "missing field `max`"},
      {"{\"title\":\"T\",\"y_layout\":\"SharedAuto\",\"curves\":[],\"rect\":[0.1,0.2,0.5]}",
       "invalid length 3, expected an array of length 4"},
      {"{\"title\":\"T\",\"y_layout\":\"SharedAuto\",\"curves\":[],\"rect\":[0.1,0.2,0.5,0.4,0.0]}",
       "trailing characters"},
      {"{\"title\":\"T\",\"y_layout\":\"SharedAuto\",\"curves\":[],\"hist_bins\":40.0}",
       "invalid type: floating point `40.0`, expected usize"},
      {"{\"title\":\"T\",\"y_layout\":\"SharedAuto\",\"curves\":[],\"hist_bins\":-1}",
       "invalid value: integer `-1`, expected usize"},
      {"{\"title\":\"T\",\"y_layout\":\"SharedAuto\",\"curves\":[],\"step_ms\":null}", "invalid type: null, expected f64"},
      {"{\"title\":\"T\",\"y_layout\":\"SharedAuto\",\"curves\":[],\"snap_auto\":null}",
       "invalid type: null, expected a boolean"},
      {"{\"title\":\"T\",\"y_layout\":\"SharedAuto\",\"curves\":[],\"hist_bins\":40,\"hist_bins\":41}",
       "duplicate field `hist_bins`"},
  });
  // SharedFixed is given as the array [-2,5] instead of an object, and step_ms as a whole number,
  // which a floating-point field accepts. The reverse does not hold: the table above refuses 40.0
  // for hist_bins.
  auto w = from_json<WindowConfig>(
      R"({"title":"T","y_layout":{"SharedFixed":[-2,5]},"curves":[],"step_ms":25,"fx3d_yaw":0.1,"rect":null})");
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(w->y_layout, YLayout::shared_fixed(-2, 5));
  EXPECT_EQ(w->step_ms, 25.0);
  EXPECT_EQ(w->fx3d_yaw, 0.1f);
  // The comma closes the number, so this finds 0.1 and nothing longer. Writing the float widened
  // to double would give 0.10000000149011612 and fail.
  EXPECT_NE(to_json(*w).find("\"fx3d_yaw\":0.1,"), std::string::npos);
  EXPECT_FALSE(w->rect);
}

TEST(WindowRecord, EveryFieldRoundTrips) {
  WindowConfig w;
  w.title = "Histo \"1\"";
  w.y_layout = YLayout::shared_fixed(-1.5, 1e16);
  w.kind = WindowKind::Histogram;
  // 0.1f and 0.2f have no exact binary form, so equality after reading needs enough digits in the
  // text to find the same float again.
  w.rect = RectFrac{0.1f, 0.2f, 0.5f, 0.25f};
  w.cursor_mode = CursorStyle::MultipleCross;
  w.value_mode = ValuePlacement::Follow;
  w.area_heights = {0.3f, 0.7f};
  w.xy_marker = MarkerShape::Plus;
  w.psd_window = PsdWindow::Rect;
  w.trend_stat = TrendStat::Range;
  w.hist_bins = 100;
  w.psd_nfft = 4096;
  w.xyz_pitch = -0.3f;
  CurveConfig c;
  c.channel = "gps_speed_kmh";
  c.color = {255, 128, 0, 255};
  c.filter = Filter::low_pass(2.5);
  c.y_mode = CurveYMode::fixed(0, 300);
  c.ref_lines = {RefLine{RefLine::Kind::Avg}, RefLine::custom(-3)};
  c.best_fit = 3;
  c.man_top = 0.25f;
  c.man_bottom = 0.1f;
  c.area = 7;
  c.x_axis = 2;
  w.curves = {c, c};
  w.xy_x_curves = {c};
  for (bool indented : {false, true}) {
    auto back = from_json<WindowConfig>(indented ? to_json_pretty(w) : to_json(w));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, w);
  }
}

// A curve needs channel, color and filter; the other nine of its 12 fields have defaults.
TEST(CurveRecord, DefaultsAndErrors) {
  const char* full =
      "{\"channel\":\"gps_speed_kmh\",\"color\":[255,128,0,255],\"filter\":\"None\",\"y_mode\":\"AutoFull\","
      "\"hidden\":false,\"shift_x\":0.0,\"ref_lines\":[],\"area\":0,\"man_top\":0.0,\"man_bottom\":1.0,"
      "\"best_fit\":null,\"x_axis\":0}";
  const char* acc =
      "{\"channel\":\"acc_x\",\"color\":[0,0,0,255],\"filter\":\"None\",\"y_mode\":\"AutoFull\","
      "\"hidden\":false,\"shift_x\":0.0,\"ref_lines\":[],\"area\":0,\"man_top\":0.0,\"man_bottom\":1.0,"
      "\"best_fit\":null,\"x_axis\":0}";
  // Builds a curve from the three required fields and one further piece of text, which may hold
  // several pairs, as in the best_fit case. Named strings keep the pointers in the table valid.
  auto with = [](const char* key_value) {
    return std::string("{\"channel\":\"acc_x\",\"color\":[0,0,0,255],\"filter\":\"None\",") + key_value + "}";
  };
  const std::string refs = with("\"ref_lines\":[\"Min\",\"Max\",\"Avg\",{\"Custom\":-3}]");
  const std::string fixed = with("\"y_mode\":{\"Fixed\":{\"min\":0,\"max\":100}}");
  const std::string fit = with("\"best_fit\":3,\"man_top\":0.25,\"man_bottom\":0.1,\"area\":7");
  const std::string ref_null = with("\"ref_lines\":null");
  const std::string fit_real = with("\"best_fit\":3.0");
  const std::string custom = with("\"ref_lines\":[\"Custom\"]");
  const std::string fixed_str = with("\"y_mode\":\"Fixed\"");
  // Custom needs a value and Fixed needs its min and max, so the bare strings fail even though the
  // names are known. A colour has four elements from 0 to 255: three are too few, a fifth is left
  // over as trailing characters, and 256 does not fit. best_fit may be null, but ref_lines has to
  // be a list or be left out.
  check_reads<CurveConfig>({
      {"{\"channel\":\"gps_speed_kmh\",\"color\":[255,128,0,255],\"filter\":\"None\"}", full},
      {"[\"acc_x\",[0,0,0,255],\"None\"]", acc},
      {"{\"color\":[0,0,0,255],\"filter\":\"None\"}", "missing field `channel`"},
      {"{\"channel\":\"acc_x\",\"filter\":\"None\"}", "missing field `color`"},
      {"{\"channel\":\"acc_x\",\"color\":[0,0,0,255]}", "missing field `filter`"},
      {"[\"acc_x\",[0,0,0,255]]", "invalid length 2, expected struct CurveConfig with 12 elements"},
      {"{\"channel\":\"a\",\"color\":[0,0,0],\"filter\":\"None\"}", "invalid length 3, expected an array of length 4"},
      {"{\"channel\":\"a\",\"color\":[0,0,0,255,0],\"filter\":\"None\"}", "trailing characters"},
      {"{\"channel\":\"a\",\"color\":[256,0,0,255],\"filter\":\"None\"}", "invalid value: integer `256`, expected u8"},
      {"{\"channel\":\"a\",\"color\":\"red\",\"filter\":\"None\"}",
       "invalid type: string \"red\", expected an array of length 4"},
      {ref_null.c_str(), "invalid type: null, expected a sequence"},
      {fit_real.c_str(), "invalid type: floating point `3.0`, expected usize"},
      {custom.c_str(), "invalid type: unit variant, expected newtype variant"},
      {fixed_str.c_str(), "invalid type: unit variant, expected struct variant"},
      {"5", "invalid type: integer `5`, expected struct CurveConfig"},
  });
  auto r = from_json<CurveConfig>(refs);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ref_lines.back(), RefLine::custom(-3));
  EXPECT_EQ(from_json<CurveConfig>(fixed)->y_mode, CurveYMode::fixed(0, 100));
  auto f = from_json<CurveConfig>(fit);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->best_fit, 3u);
  // The top of 0.25 is larger than the bottom of 0.1, the reverse of the defaults 0 and 1; the
  // reader keeps both as given.
  EXPECT_EQ(f->man_top, 0.25f);
  EXPECT_EQ(f->man_bottom, 0.1f);
  EXPECT_EQ(f->area, 7u);
}

// ---- fusion ---------------------------------------------------------------------------------

std::string fusion_required(const char* skip = "", const char* extra = "") {
  const char* keys[] = {"ax", "ay", "az", "wx", "wy", "wz", "gps_lat", "gps_lon", "gps_alt", "gps_speed", "gps_course"};
  std::string s = "{";
  // Adds one pair unless its key is the one to skip; the std::string operand makes this a
  // comparison of text, not of pointers. At first s holds just the opening brace, so with ax
  // skipped, ay starts the object without a comma.
  auto add = [&](const std::string& k, const std::string& v) {
    if (k == skip) return;
    if (s.size() > 1) s += ",";
    s += "\"" + k + "\":" + v;
  };
  for (const char* k : keys) add(k, std::string("{\"channel\":\"") + k + "\",\"mult\":1}");
  add("lever", "[1,0,-0.5]");
  const char* nums[] = {"gyro_noise", "accel_noise", "gyro_bias_std", "gyro_bias_tau", "accel_bias_std",
                        "accel_bias_tau", "scale_std", "scale_tau", "gnss_horiz_std", "gnss_vert_std",
                        "init_speed_gate"};
  for (const char* k : nums) add(k, "0.5");
  // The extra text goes last and is not checked against the keys already written, so repeating one
  // makes a duplicate. To replace a value, name its key in skip and give the new pair in extra, as
  // the lever cases do.
  if (*extra) s += std::string(",") + extra;
  return s + "}";
}

TEST(FusionRecord, RequiredKeysAndDefaults) {
  auto f = from_json<FusionConfig>(fusion_required());
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->mode, FusionMode::Navigation);
  EXPECT_EQ(f->mx, (InputRef{std::nullopt, 0.0}));
  EXPECT_TRUE(f->gps_exact);
  EXPECT_EQ(f->gnss_vel_std, 0.3);
  EXPECT_TRUE(f->comp_kinematic);
  EXPECT_EQ(f->accel_gate, 0.1);
  EXPECT_TRUE(f->accel_filter.is_none());
  EXPECT_EQ(f->mono, MonoConfig{});
  EXPECT_EQ(f->lever, (std::array<double, 3>{1, 0, -0.5}));
  std::string compact = to_json(*f);
  // rfind with position 0 can match only at the start, so this is a prefix test. mode was absent
  // from the input but is written first: the order comes from the record, not from the text read.
  EXPECT_EQ(compact.rfind("{\"mode\":\"Navigation\",\"ax\":{\"channel\":", 0), 0u);
  EXPECT_NE(compact.find("\"mx\":{\"channel\":null,\"mult\":0.0}"), std::string::npos);
  EXPECT_NE(compact.find("\"accel_filter\":\"None\",\"gyro_filter\":\"None\",\"mono\":{\"sigma_acc\":0.08,"
                         "\"sigma_gyro\":0.005235987755982988,"),
            std::string::npos);
  EXPECT_TRUE(compact.ends_with(",\"roll_gyro_only\":true}}"));

  // Returns the message without its place in the text. It looks at the error alone, so it is only
  // for texts that must fail.
  auto err = [](const std::string& text) { return test::strip_position(from_json<FusionConfig>(text).error()); };
  EXPECT_EQ(err("{\"mode\":\"Navigation\"}"), "missing field `ax`");
  EXPECT_EQ(err(fusion_required("init_speed_gate")), "missing field `init_speed_gate`");
  EXPECT_EQ(err(fusion_required("", "\"mode\":\"navigation\"")),
            "unknown variant `navigation`, expected one of `Orientation`, `OrientationMag`, `Navigation`, "
            "`MonoAntenna`");
  EXPECT_EQ(err(fusion_required("", "\"mode\":null")), "expected value");
  EXPECT_EQ(err(fusion_required("lever", "\"lever\":[0.1,0.0]")), "invalid length 2, expected an array of length 3");
  EXPECT_EQ(err(fusion_required("lever", "\"lever\":[0.1,0.0,-0.5,0.0]")), "trailing characters");
  EXPECT_EQ(err(fusion_required("", "\"gps_exact\":1")), "invalid type: integer `1`, expected a boolean");
  // fusion_required has already written ax, so this is its second appearance. The key is refused
  // before its value is read: an empty input object would otherwise complain about a missing mult.
  EXPECT_EQ(err(fusion_required("", "\"ax\":{}")), "duplicate field `ax`");
  // These keys may be left out but not set to null. Only the common part of the message is
  // compared.
  for (const char* null_key : {"\"mono\":null", "\"mx\":null", "\"accel_gate\":null", "\"gps_exact\":null"})
    EXPECT_NE(err(fusion_required("", null_key)).find("invalid type: null"), std::string::npos) << null_key;
  EXPECT_EQ(from_json<FusionConfig>(fusion_required("", "\"mode\":{\"Navigation\":null},\"extra\":1"))->mode,
            FusionMode::Navigation);

  auto mono = from_json<FusionConfig>(fusion_required("", "\"mono\":{\"gate_chi2\":9,\"x\":[]}"));
  ASSERT_TRUE(mono);
  MonoConfig want;
  want.gate_chi2 = 9;
  EXPECT_EQ(mono->mono, want);
  want = MonoConfig{};
  want.sigma_acc = 0.05;
  // No field of mono is required, so an array may stop early; its single element goes to the first
  // field, sigma_acc.
  EXPECT_EQ(*from_json<MonoConfig>("[0.05]"), want);
  EXPECT_EQ(*from_json<MonoConfig>("{}"), MonoConfig{});
}

TEST(FusionRecord, InputRefAndArrayForm) {
  // A missing channel reads as null in the object form, but the array form wants both elements: []
  // stops at length 0 and a channel alone at length 1. A factor without a channel needs the null
  // written out there.
  check_reads<InputRef>({
      {"{\"mult\":1.0}", "{\"channel\":null,\"mult\":1.0}"},
      {"{\"channel\":\"acc_x\"}", "missing field `mult`"},
      {"[\"acc_x\"]", "invalid length 1, expected struct InputRef with 2 elements"},
      {"[]", "invalid length 0, expected struct InputRef with 2 elements"},
      {"[\"acc_x\",1.0]", "{\"channel\":\"acc_x\",\"mult\":1.0}"},
      {"[null,-9.81]", "{\"channel\":null,\"mult\":-9.81}"},
      {"null", "invalid type: null, expected struct InputRef"},
  });
  // The count by position: 1 mode, 14 inputs, 1 lever, 10 numbers and the 2 added last make 28.
  // init_speed_gate is the 29th and the last one required, so 28 elements fail and the 4 appended
  // later completes the record. The five after it, up to the 34, take their defaults.
  std::string arr = "[\"Orientation\"";
  for (int i = 0; i < 14; ++i) arr += ",[\"c\",1]";
  arr += ",[0,0,0]";
  for (int i = 0; i < 10; ++i) arr += ",1";
  arr += ",false,0.2";  // gps_exact, gnss_vel_std: 28 elements so far
  auto short_text = arr + "]";
  EXPECT_EQ(test::strip_position(from_json<FusionConfig>(short_text).error()),
            "invalid length 28, expected struct FusionConfig with 34 elements");
  auto f = from_json<FusionConfig>(arr + ",4]");
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->mode, FusionMode::Orientation);
  EXPECT_FALSE(f->gps_exact);
  EXPECT_EQ(f->init_speed_gate, 4.0);
  EXPECT_TRUE(f->comp_kinematic);

  FusionConfig g = *f;
  g.mx = InputRef{std::nullopt, 0};
  g.accel_filter = Filter::low_pass(20);
  g.gyro_filter = Filter::moving_average(50);
  g.mono.straight_recal = false;
  g.mode = FusionMode::MonoAntenna;
  EXPECT_EQ(*from_json<FusionConfig>(to_json(g)), g);
  EXPECT_EQ(*from_json<FusionConfig>(to_json_pretty(g)), g);
}

// ---- layout, tabs, settings -----------------------------------------------------------------------

TEST(LayoutRecord, DefaultsAndErrors) {
  const char* def =
      "{\"tabs\":[],\"active_tab\":0,\"mode\":\"Floating\",\"lang\":\"Fr\",\"theme\":\"Dark\",\"fusion\":null,"
      "\"channel_cals\":[],\"channel_filters\":[],\"virtual_channels\":[],\"maptiler_key\":\"\","
      "\"laps\":{\"manual\":[],\"trigger\":null,\"gate\":null,\"min_lap_s\":5.0},\"channel_sort_az\":false,"
      "\"touch_mode\":false,\"touch_zoom\":1.4,\"aliases\":[],\"glossary\":[],\"windows\":[],\"map_open\":false}";
  EXPECT_EQ(to_json(LayoutConfig{}), def);
  // The empty object and the empty array both give the defaults, since no top-level field is
  // required. Names are case-sensitive, so dark is unknown while Dark is known. An error deep
  // inside surfaces with the message of the inner type: the Sepia kind lists the window kinds, not
  // the themes.
  check_reads<LayoutConfig>({
      {"{}", def},
      {"[]", def},
      {"{\"theme\":\"Sepia\"}",
       "unknown variant `Sepia`, expected one of `Dark`, `Light`, `Oscilloscope`, `Lab`, `Draft`"},
      {"{\"theme\":\"dark\"}", "unknown variant `dark`, expected one of `Dark`, `Light`, `Oscilloscope`, `Lab`, `Draft`"},
      {"{\"mode\":1}", "expected value"},
      {"{\"active_tab\":-1}", "invalid value: integer `-1`, expected usize"},
      {"{\"active_tab\":2.0}", "invalid type: floating point `2.0`, expected usize"},
      {"{\"glossary\":[],\"glossary\":[]}", "duplicate field `glossary`"},
      {"{\"windows\":[{\"title\":\"T\",\"y_layout\":\"Lanes\",\"curves\":[],\"kind\":\"Sepia\"}]}",
       "unknown variant `Sepia`, expected one of `Time`, `Xy`, `Table`, `Histogram`, `Psd`, `Rainfall`, `Xyz`, "
       "`Gg`, `Bars`, `Gauge`, `Value`, `LapReport`, `Trend`"},
      {"{\"laps\":{\"trigger\":{}}}", "missing field `channel`"},
  });
  auto l = from_json<LayoutConfig>(
      R"({"mode":{"Tiles":null},"touch_zoom":2,"windows":[{"title":"W","y_layout":"Overlay","curves":[]}]})");
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(l->mode, LayoutMode::Tiles);
  EXPECT_EQ(l->touch_zoom, 2.0f);
  ASSERT_EQ(l->windows.size(), 1u);
  EXPECT_EQ(l->windows[0].title, "W");
}

TEST(LayoutRecord, TabsAndPrefs) {
  check_reads<TabConfig>({
      {"{\"name\":\"P\"}",
       "{\"name\":\"P\",\"windows\":[],\"map_open\":false,\"map_rect\":null,\"map_lat\":null,\"map_lng\":null}"},
      {"{\"map_rect\":[0.1,0.2,0.3]}", "invalid length 3, expected an array of length 4"},
      {"{\"map_rect\":null,\"map_lat\":\"lat\",\"map_open\":true}",
       "{\"name\":\"\",\"windows\":[],\"map_open\":true,\"map_rect\":null,\"map_lat\":\"lat\",\"map_lng\":null}"},
      {"{\"map_lat\":5}", "invalid type: integer `5`, expected a string"},
  });
  // web stays null until the file has the block; once present, its unset entries are written as
  // null one by one. The whole text has to be consumed, so a trailing x fails.
  check_reads<Prefs>({
      {"{\"theme\":\"Lab\"}", "{\"theme\":\"Lab\",\"lang\":\"Fr\",\"web\":null}"},
      {"{\"theme\":\"Lab\"} x", "trailing characters"},
      {"{\"web\":{\"open_meteo_url\":\"http://127.0.0.1:1\",\"stall_timeout_s\":2.5}}",
       "{\"theme\":\"Dark\",\"lang\":\"Fr\",\"web\":{\"open_meteo_url\":\"http://127.0.0.1:1\","
       "\"opentopodata_url\":null,\"maptiler_url\":null,\"esri_url\":null,\"osm_url\":null,"
       "\"overpass_url\":null,\"euref_url\":null,\"noaa_url\":null,\"ngs_url\":null,\"epn_url\":null,"
       "\"arcgis_url\":null,\"caster_url\":null,\"connect_timeout_s\":null,\"stall_timeout_s\":2.5,\"max_response_mb\":null,"
       "\"map_user_agent\":null,\"map_cache_tiles\":null}}"},
      {"{\"web\":{\"max_response_mb\":-1}}", "invalid value: integer `-1`, expected usize"},
  });
  EXPECT_EQ(to_json_pretty(Prefs{Theme::Draft, Lang::En, std::nullopt}), "{\n  \"theme\": \"Draft\",\n  \"lang\": \"En\",\n  \"web\": null\n}");
  WebSettings web;
  web.connect_timeout_s = 0.5;
  web.stall_timeout_s = -3.0;  // unusable: the default stays
  web.max_response_mb = 1;
  // A usable value replaces the default limit, and an unusable one leaves it in force. One
  // megabyte counts as 2^20, or 1,048,576 bytes.
  const HttpLimits limits = http_limits(web);
  EXPECT_EQ(limits.connect_timeout_s, 0.5);
  EXPECT_EQ(limits.low_speed_time_s, HttpLimits{}.low_speed_time_s);
  EXPECT_EQ(limits.max_body_bytes, std::size_t{1} << 20);
  // An address from the settings wins, else the built-in one is used. A trailing slash is cut off,
  // so a path that starts with one can be joined.
  EXPECT_EQ(web_base_url(std::nullopt, "https://a.test/"), "https://a.test");
  EXPECT_EQ(web_base_url(std::string("http://127.0.0.1:8080"), "https://a.test"), "http://127.0.0.1:8080");
}

TEST(LayoutRecord, WholeWorkspaceRoundTrips) {
  LayoutConfig l;
  TabConfig t;
  t.name = "Panneau 1";
  t.map_open = true;
  t.map_rect = RectFrac{0.5f, 0.0f, 0.5f, 0.5f};
  t.map_lat = "gps_lat";
  WindowConfig w;
  w.title = "Temps";
  w.curves.push_back(CurveConfig{});
  w.curves.back().channel = "rpm";
  t.windows = {w, w};
  l.tabs = {t, TabConfig{}};
  l.active_tab = 1;
  l.mode = LayoutMode::Tiles;
  l.lang = Lang::En;
  l.theme = Theme::Oscilloscope;
  l.fusion = *from_json<FusionConfig>(fusion_required());
  l.channel_cals = {{"acc_x", 9.80665, 0, "m/s\xC2\xB2"}};
  l.channel_filters = {{"acc_y", Filter::low_pass(5)}};
  l.virtual_channels = {{"v", "acc_x * 2"}};
  l.touch_mode = true;
  l.touch_zoom = 1.7f;
  l.aliases = {{"gps_lat", {{"lat", 1, 0}}}};
  l.glossary = {{"a", "x"}, {"b", "y"}};
  for (bool indented : {false, true}) {
    auto back = from_json<LayoutConfig>(indented ? to_json_pretty(l) : to_json(l));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, l);
  }
}

// ---- settings and layout files --------------------------------------------------------------------

class SettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a folder of its own name, so two tests run at once do not meet. It is emptied
    // first because an interrupted run never reached TearDown.
    dir_ = std::filesystem::temp_directory_path() /
           ("tv_files_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::unsetenv("USERPROFILE");
    ::setenv("HOME", dir_.c_str(), 1);
    store_ = MemoryCredentialStore{};
    set_credential_store(&store_);
  }
  void TearDown() override {
    // Unregistered first: store_ is a member and dies right after TearDown, and the registration
    // would still point at it.
    set_credential_store(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // A failed ASSERT ends only this helper, not the calling test, which goes on and is reported as
  // failed.
  void put(const std::filesystem::path& p, std::string_view text) { ASSERT_TRUE(write_file_atomic(p, text)); }
  std::string get(const std::filesystem::path& p) { return read_text_file(p).value_or("<missing>"); }

  std::filesystem::path dir_;
  MemoryCredentialStore store_;
  test::ScopedEnv env_{"USERPROFILE", "HOME"};
};

TEST_F(SettingsFiles, Locations) {
  ::setenv("USERPROFILE", "C:\\Users\\ana", 1);
  ::setenv("HOME", "/home/ana", 1);
  EXPECT_EQ(prefs_path(), std::filesystem::path("C:\\Users\\ana") / ".brelix_viewer_prefs.json");
  ::unsetenv("USERPROFILE");
  EXPECT_EQ(prefs_path(), "/home/ana/.brelix_viewer_prefs.json");
  EXPECT_EQ(layout_path(), "/home/ana/.brelix_viewer_layout.json");
  ::unsetenv("HOME");
  // With neither variable set, the folder is missing from the path and the name changes too: no
  // leading dot and no viewer in it.
  EXPECT_EQ(prefs_path(), "brelix_prefs.json");
  EXPECT_EQ(layout_path(), "brelix_layout.json");
  ::setenv("USERPROFILE", "", 1);
  EXPECT_EQ(prefs_path(), ".brelix_viewer_prefs.json");
  EXPECT_EQ(layout_path(), ".brelix_viewer_layout.json");
}

// A settings file that parses is used alone, one that is absent or invalid hands over to the
// layout file's theme and language, and without either the result is Dark and Fr.
TEST_F(SettingsFiles, StartupFallbackChain) {
  EXPECT_EQ(load_prefs_and_layout(), (Prefs{Theme::Dark, Lang::Fr, std::nullopt}));  // nothing at all
  put(layout_path(), R"({"theme":"Lab","lang":"En"})");
  EXPECT_EQ(load_prefs_and_layout(), (Prefs{Theme::Lab, Lang::En, std::nullopt}));  // no settings file
  struct {
    const char* prefs;
    Prefs want;
  } cases[] = {
      {"{}", {Theme::Dark, Lang::Fr, std::nullopt}},                      // valid: the layout is not consulted
      {"{\"theme\":\"Light\"}", {Theme::Light, Lang::Fr, std::nullopt}},
      {"{\"theme\":", {Theme::Lab, Lang::En, std::nullopt}},              // invalid JSON
      {"{\"theme\":\"dark\"}", {Theme::Lab, Lang::En, std::nullopt}},     // unknown name
      {"{\"theme\":\"Light\"} {}", {Theme::Lab, Lang::En, std::nullopt}}, // trailing characters
      {"\xFF", {Theme::Lab, Lang::En, std::nullopt}},                     // not UTF-8
  };
  // The layout file with Lab and En stays in place throughout, so that pair in the result means
  // the settings file was rejected. A settings file holding just {} is valid and yields the
  // defaults.
  for (auto& c : cases) {
    put(prefs_path(), c.prefs);
    EXPECT_EQ(load_prefs_and_layout(), c.want) << c.prefs;
  }
  // The window lacks y_layout, which makes the whole layout unreadable although its theme and lang
  // are well formed. The settings file still holds the invalid byte of the last case, so both
  // sources fail.
  put(layout_path(), R"({"theme":"Lab","lang":"En","tabs":[{"windows":[{"title":"T"}]}]})");
  EXPECT_EQ(load_prefs_and_layout(), (Prefs{Theme::Dark, Lang::Fr, std::nullopt}));  // both unusable
}

TEST_F(SettingsFiles, SavePrefsText) {
  save_prefs(Prefs{Theme::Lab, Lang::En, std::nullopt});
  EXPECT_EQ(get(dir_ / ".brelix_viewer_prefs.json"), "{\n  \"theme\": \"Lab\",\n  \"lang\": \"En\",\n  \"web\": null\n}");
  EXPECT_EQ(load_prefs_and_layout(), (Prefs{Theme::Lab, Lang::En, std::nullopt}));
  ::setenv("HOME", (dir_ / "no" / "such" / "folder").c_str(), 1);
  save_prefs(Prefs{});  // ignored
}

TEST_F(SettingsFiles, MapKeyNeverInClear) {
  // An older layout file with the key in clear: used, and moved to the store.
  put(layout_path(), R"({"maptiler_key":"SECRET1","touch_mode":true})");
  auto l = load_layout(layout_path());
  ASSERT_TRUE(l);
  EXPECT_EQ(l->maptiler_key, "SECRET1");
  EXPECT_EQ(store_.value, "SECRET1");
  std::string text = layout_to_json(*l);
  EXPECT_EQ(text.find("SECRET1"), std::string::npos);
  // The field is still written, only without the key. The layout in memory keeps SECRET1, so the
  // two differ from here on by design of the writer.
  EXPECT_NE(text.find("\"maptiler_key\":\"\""), std::string::npos);
  ASSERT_TRUE(layout_to_json_pretty(*l, dir_ / "export.json"));
  std::string pretty = get(dir_ / "export.json");
  EXPECT_EQ(pretty.find("SECRET1"), std::string::npos);
  EXPECT_NE(pretty.find("\n  \"maptiler_key\": \"\",\n"), std::string::npos);

  // A layout without a key gets the stored one; writing it again touches the store no more.
  int saves = store_.saves;
  // The export has no key of its own, so SECRET1 can only come from the store. The count of saves
  // taken before shows that writing an unchanged key does not reach the store again.
  auto again = load_layout(dir_ / "export.json");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->maptiler_key, "SECRET1");
  layout_to_json(*again);
  layout_to_json(*again);
  EXPECT_EQ(store_.saves, saves);

  // A workspace without a key (say the layout was unreadable) does not erase the stored key;
  // only an explicit clear does.
  layout_to_json(LayoutConfig{});
  EXPECT_EQ(store_.value, "SECRET1");
  store_map_key("");
  EXPECT_EQ(store_.value, "");

  // A machine whose store already holds a key.
  store_.value = "STORED";
  // The value was changed directly in the store object. Replacing the registered store also drops
  // the key held for the run, as the next test shows, so the store is registered again before the
  // load.
  set_credential_store(&store_);
  put(layout_path(), "{}");
  EXPECT_EQ(load_layout(layout_path())->maptiler_key, "STORED");
}

TEST_F(SettingsFiles, StoreThatDoesNotAnswer) {
  store_.readable = false;
  store_.writable = false;
  EXPECT_EQ(stored_map_key(), "");
  store_map_key("RUNONLY");
  EXPECT_EQ(stored_map_key(), "RUNONLY");  // held for this run
  set_credential_store(nullptr);
  EXPECT_EQ(stored_map_key(), "");
}

TEST_F(SettingsFiles, LoadLayoutRefusesBadFilesWhole) {
  EXPECT_FALSE(load_layout(dir_ / "missing.json"));
  // One unknown kind in one window of one tab is enough: the load returns nothing instead of a
  // layout with that window left out.
  put(dir_ / "bad.json", R"({"tabs":[{"windows":[{"title":"T","y_layout":"Lanes","curves":[],"kind":"Clock"}]}]})");
  EXPECT_FALSE(load_layout(dir_ / "bad.json"));
  put(dir_ / "notjson.json", "hello");
  EXPECT_FALSE(load_layout(dir_ / "notjson.json"));
  LayoutConfig l;
  // JSON has no notation for infinity, so it cannot come back as itself; after a save and a load
  // the field holds the largest finite float.
  l.touch_zoom = std::numeric_limits<float>::infinity();  // still a readable file
  ASSERT_TRUE(layout_to_json_pretty(l, dir_ / "inf.json"));
  auto back = load_layout(dir_ / "inf.json");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->touch_zoom, std::numeric_limits<float>::max());
}

TEST_F(SettingsFiles, UnreadableLayoutIsKeptAsideBeforeTheFirstSave) {
  const auto path = dir_ / "kept.json";
  put(path, "{ hand edited");
  // The save looks at the existing file first; as this one does not parse, its text goes to
  // kept.json.bak before the new layout takes its place.
  ASSERT_TRUE(save_layout_text(path, layout_to_json(LayoutConfig{})));
  EXPECT_EQ(get(dir_ / "kept.json.bak"), "{ hand edited");
  EXPECT_TRUE(load_layout(path));
  put(path, "{ broken again");
  ASSERT_TRUE(save_layout_text(path, "{}"));  // once per run: no second copy
  EXPECT_EQ(get(dir_ / "kept.json.bak"), "{ hand edited");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "kept.json.bak1"));

  const auto valid = dir_ / "valid.json";
  put(valid, "{}");
  ASSERT_TRUE(save_layout_text(valid, "{\"touch_mode\":true}"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "valid.json.bak"));
}

}  // namespace
}  // namespace tv

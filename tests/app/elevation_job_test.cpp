// Tools ▸ Elevation on the application object: what the job takes from the recording, how its
// result lands, and one run through the real client against a loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include <imgui.h>

#include "app/app.h"
#include "app/elevation_job.h"
#include "app/open_file.h"
#include "app/requests.h"
#include "app/startup.h"
#include "shell/frame.h"
#include "base/http_fake.h"
#include "base/lang.h"
#include "support/dataset_fixture.h"
#include "support/loopback.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;

namespace tv {
namespace {

const double kNaN = std::nan("");

std::size_t count_positions(const std::string& url) {
  const auto p = url.find("latitude=");
  if (p == std::string::npos) return 0;
  const std::string list = url.substr(p + 9, url.find('&', p) - p - 9);
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), ',')) + 1;
}

std::string heights_body(std::size_t n, double h) {
  std::string b = "{\"elevation\":[";
  for (std::size_t i = 0; i < n; ++i) b += fmt::format("{}{}", i ? "," : "", h);
  return b + "]}";
}

// A fake Open-Meteo answering `h` metres for every position.
std::shared_ptr<FakeHttpClient> flat_service(double h) {
  auto fake = std::make_shared<FakeHttpClient>();
  fake->set_responder([h](const std::string& url) {
    return FakeHttpClient::response(200, heights_body(count_positions(url), h));
  });
  return fake;
}

// A track of n samples at `rate` Hz going north 1 m per sample.
Dataset gps_recording(int n, double rate, const std::string& prefix = "") {
  Dataset ds;
  ds.source = "run.csv";
  std::vector<double> lat, lng;
  for (int i = 0; i < n; ++i) {
    ds.time.push_back(i / rate);
    lat.push_back(45.0 + i * 1e-5);
    lng.push_back(7.0);
  }
  ds.channels.push_back(test::make_channel(prefix + "gps_lat", lat));
  ds.channels.push_back(test::make_channel(prefix + "gps_lng", lng));
  return ds;
}

class ElevationJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tv_elev_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ::unsetenv("USERPROFILE");
    ::setenv("HOME", dir_.c_str(), 1);  // the autosave of the frame writes here
    app = new_app(std::nullopt, CreationContext{});
    app->lang = 1;
    UI_LANG = 1;
  }
  void TearDown() override {
    app.reset();
    UI_LANG = 0;
    fs::remove_all(dir_);
  }
  // Frames (without drawing) until the job is gone; false when it outlives `seconds`.
  bool run_frames(double seconds = 20.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (app->elevation_job) {
      if (std::chrono::steady_clock::now() > end) return false;
      update_frame(*app, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  const Channel* altitude() const {
    const auto i = find_channel(*app->dataset, "altitude");
    return i ? &app->dataset->channels[*i] : nullptr;
  }

  struct ToolkitContext {
    ToolkitContext() : ctx(ImGui::CreateContext()) {}
    ~ToolkitContext() { ImGui::DestroyContext(ctx); }
    ImGuiContext* ctx;
  } gui_;
  test::ScopedEnv env_{"USERPROFILE", "HOME"};
  fs::path dir_;
  std::unique_ptr<App> app;
};

TEST_F(ElevationJobTest, WhatTheJobTakesFromTheRecording) {
  struct Case {
    const char* name;
    Dataset ds;
    std::size_t positions;         // sent to the service
    std::size_t first_valid;       // samples before it have no altitude
    bool own_time;                 // the altitude keeps gps_lat's timestamps
  };
  std::vector<Case> cases;
  cases.push_back({"no gps_valid: every sample valid", gps_recording(20, 10.0), 1, 0, false});
  cases.push_back({"merged source prefix", gps_recording(20, 10.0, "run1:"), 1, 0, false});
  {
    // 100 Hz positions over two cells, gps_valid at 10 Hz (2 ms early) valid from its sixth
    // sample: the position at 0.45 s is nearest to 0.498 s.
    Dataset ds = gps_recording(100, 100.0);
    Channel v = test::make_channel("gps_valid", {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1});
    v.time.emplace();
    for (int i = 0; i < 11; ++i) v.time->push_back(i * 0.1 - 0.002);
    ds.channels.push_back(v);
    cases.push_back({"gps_valid on its own 10 Hz base", std::move(ds), 2, 45, false});
  }
  {
    Dataset ds = gps_recording(20, 10.0);
    for (Channel& c : ds.channels) c.time = std::vector<double>(ds.time.begin(), ds.time.end());
    for (double& t : *ds.channels[0].time) t += 100.0;
    for (double& t : *ds.channels[1].time) t += 100.0;
    ds.time = two_point_master_axis(200.0);
    cases.push_back({"gps_lat with its own timestamps", std::move(ds), 1, 0, true});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    install_loaded_dataset(*app, c.ds);
    auto fake = flat_service(250.0);
    app->http = fake;
    app->status = "earlier message";
    start_elevation_job(*app, ElevationSource::OpenMeteo);
    EXPECT_FALSE(app->status);  // cleared when a lookup starts
    ASSERT_TRUE(app->elevation_job);
    ASSERT_TRUE(run_frames());
    ASSERT_EQ(fake->request_count(), 1u);
    EXPECT_EQ(count_positions(fake->requests()[0].url), c.positions);
    const Channel* alt = altitude();
    ASSERT_TRUE(alt) << app->status.value_or("");
    const Channel& lat = app->dataset->channels[*find_channel(*app->dataset, "gps_lat")];
    ASSERT_EQ(alt->values.size(), lat.values.size());
    for (std::size_t i = 0; i < alt->values.size(); ++i) {
      if (i < c.first_valid)
        EXPECT_TRUE(std::isnan(alt->values[i])) << i;
      else
        EXPECT_EQ(alt->values[i], 250.0) << i;
    }
    EXPECT_EQ(alt->time.has_value(), c.own_time);
    if (c.own_time) {
      EXPECT_EQ(*alt->time, *lat.time);
      // The fusion run adds the kept altitude back on the same times.
      app->fusion = FusionConfig{};
      app->fusion_requested = true;
      run_fusion_step(*app);
      const Channel* again = altitude();
      ASSERT_TRUE(again);
      ASSERT_TRUE(again->time);
      EXPECT_EQ(*again->time, *lat.time);
    }
  }
}

TEST_F(ElevationJobTest, StartsStopsAndMessages) {
  start_elevation_job(*app, ElevationSource::OpenMeteo);  // no recording: nothing
  EXPECT_FALSE(app->elevation_job);
  EXPECT_FALSE(app->status);

  Dataset no_gps = gps_recording(5, 10.0);
  no_gps.channels.pop_back();
  install_loaded_dataset(*app, no_gps);
  start_elevation_job(*app, ElevationSource::OpenMeteo);
  EXPECT_EQ(app->status, "Channels gps_lat / gps_lng are missing.");
  EXPECT_FALSE(app->elevation_job);

  // A second start drops the first: only the newest lookup's altitude lands.
  install_loaded_dataset(*app, gps_recording(20, 10.0));
  app->http = flat_service(111.0);
  start_elevation_job(*app, ElevationSource::OpenMeteo);
  app->http = flat_service(222.0);
  start_elevation_job(*app, ElevationSource::OpenMeteo);
  ASSERT_TRUE(run_frames());
  ASSERT_TRUE(altitude());
  EXPECT_EQ(altitude()->values.front(), 222.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  update_frame(*app, nullptr);
  EXPECT_EQ(altitude()->values.front(), 222.0);

  // A service failure is the status message; the recording keeps its channels.
  auto failing = std::make_shared<FakeHttpClient>();
  failing->push(404, "");
  app->http = failing;
  const std::size_t channels = app->dataset->channels.size();
  start_elevation_job(*app, ElevationSource::Srtm30m);
  ASSERT_TRUE(run_frames());
  EXPECT_EQ(app->status, "Elevation: API élévation : HTTP 404 (limite de débit ? réessayez plus tard)");
  EXPECT_EQ(app->dataset->channels.size(), channels);

  // Opening another recording drops a running lookup, which sends nothing more.
  auto slow = std::make_shared<FakeHttpClient>();
  std::atomic<bool> release{false};
  slow->set_responder([&](const std::string& url) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return FakeHttpClient::response(200, heights_body(count_positions(url), 5.0));
  });
  app->http = slow;
  start_elevation_job(*app, ElevationSource::OpenMeteo);
  ASSERT_TRUE(app->elevation_job);
  install_loaded_dataset(*app, gps_recording(20, 10.0));
  EXPECT_FALSE(app->elevation_job);
  release = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  update_frame(*app, nullptr);
  EXPECT_FALSE(altitude());
}

TEST_F(ElevationJobTest, RealClientAgainstLoopbackServers) {
  test::LoopbackServer srv;
  srv.server().Get("/v1/elevation", [](const httplib::Request& req, httplib::Response& res) {
    const std::string lat = req.get_param_value("latitude");
    const std::size_t n = static_cast<std::size_t>(std::count(lat.begin(), lat.end(), ',')) + 1;
    res.set_content(heights_body(n, 321.5), "application/json");
  });
  srv.start();
  WebSettings web;
  web.open_meteo_url = srv.base() + "/";
  app->web = web;
  install_loaded_dataset(*app, gps_recording(30, 10.0));
  start_elevation_job(*app, ElevationSource::OpenMeteo);
  ASSERT_TRUE(run_frames());
  ASSERT_TRUE(altitude()) << app->status.value_or("");
  EXPECT_EQ(altitude()->values, std::vector<double>(30, 321.5));

  // A server that accepts and never answers ends with the network message.
  test::SilentServer silent;
  web.open_meteo_url = silent.base();
  web.connect_timeout_s = 1.0;
  web.stall_timeout_s = 1.0;
  app->web = web;
  const auto t0 = std::chrono::steady_clock::now();
  start_elevation_job(*app, ElevationSource::OpenMeteo);
  ASSERT_TRUE(run_frames(15.0));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
  EXPECT_EQ(app->status, "Elevation: Network: stalled: no data for 1 s");
}

}  // namespace
}  // namespace tv

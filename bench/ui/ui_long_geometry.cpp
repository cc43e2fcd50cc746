// The geometry windows on a long recording, in a real window: a logger CSV of `hours` at 100 Hz
// with 50 channels, made at run time (GPS on a circle 300 m across with half a metre of noise,
// a lap every 90 s), opened by the program; then, in one process per row, the redraw without
// any window, the frame that opens one window of the row's kind, the redraws once its drawing
// has settled, and the resident memory the window added.
//
//   bench_ui_long_geometry [hours] [frames]     (1 hour and 30 redraws by default)
//
// Runs on the X server of DISPLAY (e.g. an Xvfb), with Mesa's software renderer unless the
// environment chose otherwise. Figures are the whole process's CPU per frame (the renderer's
// threads and any worker included), median of the redraws; for the opening frame also the main
// thread's own.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/app.h"
#include "app/startup.h"
#include "app/window_creators.h"
#include "geo/map_view.h"
#include "platform/pixel_picture.h"
#include "platform/window_loop.h"
#include "shell/frame.h"

namespace {

double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
long resident_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// ---- the recording -----------------------------------------------------------------------

void write_long_csv(const std::filesystem::path& path, double hours) {
  constexpr double kRate = 100.0, kLap = 90.0, kRadius = 150.0, kLat0 = 45.0, kLng0 = 7.0;
  constexpr double kDegM = 111'320.0;
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  std::string head = "time,acc_x,acc_y,acc_z,gyr_z,gps_lat,gps_lng,gps_speed_kmh,gps_valid";
  for (int k = 0; k < 41; ++k) head += ",ch_" + std::to_string(k);
  std::fprintf(f, "%s\n", head.c_str());
  std::uint64_t rng = 0x9E3779B97F4A7C15ull;
  auto noise = [&rng] {  // about ±1
    rng = rng * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(rng >> 11) / static_cast<double>(1ull << 53) * 2.0 - 1.0;
  };
  const auto rows = static_cast<long>(hours * 3600.0 * kRate);
  const double v = 2.0 * M_PI * kRadius / kLap;
  char buf[2048];
  for (long i = 0; i < rows; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double a = 2.0 * M_PI * t / kLap;
    const long ms = i * 10;
    const long s = ms / 1000, h = s / 3600 + 9, m = (s / 60) % 60;
    int n = std::snprintf(buf, sizeof buf, "2024-06-15 %02ld:%02ld:%02ld.%03ld", h, m, s % 60,
                          ms % 1000);
    const double lat = kLat0 + (kRadius * std::sin(a) + 0.5 * noise()) / kDegM;
    const double lng =
        kLng0 + (kRadius * std::cos(a) + 0.5 * noise()) / (kDegM * std::cos(kLat0 * M_PI / 180));
    n += std::snprintf(buf + n, sizeof buf - n, ",%.3f,%.3f,%.3f,%.4f,%.8f,%.8f,%.2f,1",
                       0.8 * std::sin(3 * a) + 0.2 * noise(), v * v / kRadius + 0.2 * noise(),
                       -9.81 + 0.1 * noise(), v / kRadius + 0.02 * noise(), lat, lng,
                       v * 3.6 * (1.0 + 0.1 * std::sin(3 * a)) + 0.3 * noise());
    for (int k = 0; k < 41; ++k)
      n += std::snprintf(buf + n, sizeof buf - n, ",%.3f",
                         std::sin(2 * M_PI * t / (7.0 + k)) + 0.1 * noise());
    buf[n++] = '\n';
    std::fwrite(buf, 1, static_cast<std::size_t>(n), f);
  }
  std::fclose(f);
}

// ---- one row ------------------------------------------------------------------------------

enum class Row { None, XyLines, XyFit, XyPoints, Gg, Xyz, Map };

struct Figures {
  double base = 0, open = 0, redraw = 0;  // ms of process CPU: no window, opening frame, redraw
  double open_main = 0;                   // ms of the main thread's CPU in the opening frame
  double settle_ms = 0;                // wall ms from the opening frame until the drawing settled
  long rss_before = 0, rss_after = 0;  // kB
  double triangles = 0;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

tv::PlotCurve curve(const tv::Dataset& ds, const char* name, std::size_t colour) {
  return tv::new_plot_curve(ds, tv::find_channel(ds, name).value_or(0), tv::palette_colour(colour));
}

void open_row(tv::App& app, Row row) {
  const tv::Dataset& ds = *app.dataset;
  switch (row) {
    case Row::None:
      return;
    case Row::XyLines:
    case Row::XyFit:
    case Row::XyPoints: {
      tv::add_kind_window(app, tv::WindowKind::Xy);
      tv::PlotWindow& w = app.windows.back();
      w.xy_x_curves = {curve(ds, "acc_y", 0)};
      w.curves = {curve(ds, "acc_x", 1)};
      if (row == Row::XyFit) w.curves[0].best_fit = 3;
      w.xy_points = row == Row::XyPoints;
      return;
    }
    case Row::Gg:
      tv::add_gg_window(app);
      return;
    case Row::Xyz: {
      tv::add_kind_window(app, tv::WindowKind::Xyz);
      tv::PlotWindow& w = app.windows.back();
      w.xy_x_curves = {curve(ds, "gps_speed_kmh", 0)};
      w.curves = {curve(ds, "acc_x", 1), curve(ds, "gyr_z", 2)};
      return;
    }
    case Row::Map:
      app.map = tv::new_default_map_view(ds, app.next_window_id++);
      return;
  }
}

class Client final : public tv::FrameClient {
 public:
  Client(std::unique_ptr<tv::AppClient> app, Row row, int frames)
      : app_(std::move(app)), row_(row), frames_(frames) {}
  void update_frame(tv::WindowLoop& loop) override {
    const double now = process_cpu_ms(), now_main = thread_cpu_ms();
    if (last_ > 0) frame_cpu_.push_back(now - last_);
    if (last_main_ > 0) frame_main_.push_back(now_main - last_main_);
    last_ = now;
    last_main_ = now_main;
    tv::App& app = app_->app();
    // No tile server: the map draws its background only.
    if (!app.web) app.web.emplace();
    app.web->osm_url = "http://127.0.0.1:9";
    app.web->esri_url = "http://127.0.0.1:9";
    ++frame_;
    if (app.dataset && ++ready_ == 20) frame_cpu_.clear();  // the layout has settled
    if (ready_ == 20 + frames_) {
      f_.base = median(frame_cpu_);
      f_.rss_before = resident_kb();
      open_row(app, row_);
      opened_at_ = std::chrono::steady_clock::now();
      frame_cpu_.clear();
    }
    if (ready_ == 21 + frames_) {
      f_.open = frame_cpu_.empty() ? 0 : frame_cpu_.back();
      f_.open_main = frame_main_.empty() ? 0 : frame_main_.back();
    }
    // Settled: no picture still being made, three frames after the opening one.
    if (ready_ > 23 + frames_ && settled_ < 0 && tv::pictures_in_progress() == 0) {
      settled_ = ready_;
      f_.settle_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened_at_)
              .count();
      frame_cpu_.clear();
      triangles_ = 0;
    }
    if (settled_ > 0 && ready_ == settled_ + frames_) {
      f_.redraw = median(frame_cpu_);
      f_.rss_after = resident_kb();
      f_.triangles = triangles_ / frames_;
      loop.request_close();
    }
    app_->update_frame(loop);
    loop.request_repaint();
    if (frame_ > 20000) loop.request_close();
  }
  void after_render(tv::WindowLoop&) override {
    if (settled_ < 0) return;
    triangles_ += ImGui::GetDrawData()->TotalIdxCount / 3.0;
  }
  Figures f_;

 private:
  std::unique_ptr<tv::AppClient> app_;
  Row row_;
  int frames_;
  int frame_ = 0, ready_ = 0, settled_ = -1;
  double last_ = 0, last_main_ = 0, triangles_ = 0;
  std::vector<double> frame_cpu_, frame_main_;
  std::chrono::steady_clock::time_point opened_at_;
};

bool run_row(const std::filesystem::path& csv, Row row, int frames, Figures& out) {
  std::fflush(stdout);
  // A HOME of its own: no row restores the windows an earlier row left in its autosave.
  char home[] = "/tmp/tv_long_geometry_home_XXXXXX";
  if (!mkdtemp(home)) return false;
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("HOME", home, 1);
    setenv("XDG_CACHE_HOME", (std::string(home) + "/.cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
    tv::WindowOptions options;
    options.title = "bench";
    options.width = 1200;
    options.height = 800;
    tv::WindowLoop loop;
    tv::StartupFile startup = tv::start_reading(csv);
    Figures f;
    struct Holder final : tv::FrameClient {
      std::unique_ptr<Client> c;
      Figures* out;
      void update_frame(tv::WindowLoop& l) override { c->update_frame(l); }
      void after_render(tv::WindowLoop& l) override { c->after_render(l); }
      ~Holder() override { *out = c->f_; }
    };
    auto r = loop.run(options, [&](tv::WindowLoop& l) -> std::unique_ptr<tv::FrameClient> {
      tv::CreationContext ctx{ImGui::GetCurrentContext(), &l};
      auto h = std::make_unique<Holder>();
      h->c = std::make_unique<Client>(
          std::make_unique<tv::AppClient>(tv::new_app(std::move(startup), ctx)), row, frames);
      h->out = &f;
      return h;
    });
    if (!r) _exit(1);
    if (write(fds[1], &f, sizeof f) != sizeof f) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  const bool ok = read(fds[0], &out, sizeof out) == sizeof out;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::max(0.01, std::atof(argv[1])) : 1.0;
  const int frames = argc > 2 ? std::max(3, std::atoi(argv[2])) : 30;
  if (!std::getenv("DISPLAY")) {
    std::printf("bench_ui_long_geometry: no DISPLAY, skipped\n");
    return 0;
  }
  setenv("SDL_VIDEODRIVER", "x11", 0);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("LC_ALL", "C.UTF-8", 1);
  char dir[] = "/tmp/tv_long_geometry_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::filesystem::path csv = std::filesystem::path(dir) / "long.csv";
  write_long_csv(csv, hours);
  std::printf(
      "Recording of %.2f h at 100 Hz, 50 channels; per row its own process. ms of process CPU\n"
      "(median of %d): redraw without a window, the frame that opens the window, a redraw once\n"
      "its drawing has settled (and the wall time until then), the memory the window added.\n",
      hours, frames);
  const struct {
    const char* name;
    Row row;
  } rows[] = {{"X/Y, lines", Row::XyLines},
              {"X/Y, lines + cubic fit", Row::XyFit},
              {"X/Y, points", Row::XyPoints},
              {"G-G", Row::Gg},
              {"X/Y/Z", Row::Xyz},
              {"GPS map (no tiles)", Row::Map}};
  const char* only = argc > 3 ? argv[3] : nullptr;
  for (const auto& r : rows) {
    if (only && !std::strstr(r.name, only)) continue;
    Figures f;
    if (!run_row(csv, r.row, frames, f)) {
      std::printf("  %-24s failed\n", r.name);
      continue;
    }
    std::printf(
        "  %-24s no window %6.1f | opening %7.1f (%5.1f×), main thread %7.1f (%5.1f×) | redraw "
        "%7.1f"
        " (%5.1f×) %8.0f triangles | settled after %6.0f ms | +%5.0f MB\n",
        r.name, f.base, f.open, f.open / std::max(f.base, 1e-9), f.open_main,
        f.open_main / std::max(f.base, 1e-9), f.redraw, f.redraw / std::max(f.base, 1e-9),
        f.triangles, f.settle_ms, (f.rss_after - f.rss_before) / 1024.0);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  return 0;
}

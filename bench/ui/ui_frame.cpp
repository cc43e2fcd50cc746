// The real frame of the program in a real window: start-up to the first frame shown, and the
// CPU cost of one redraw with 0, 1 and 8 time windows on the sample recording.
//
//   bench_ui_frame [frames] [startup|redraw]   (both parts without the second argument)
//   bench_ui_frame [frames] long [hours] [row]  the long recording, one row per window
//
// The long mode generates a logger CSV of `hours` (1 by default) at 100 Hz with 50 channels
// (GPS on a circle 300 m across, a lap every 90 s), and opens in a fresh program, for each
// row, one window of each kind of the kinds table (every instrument), the GPS map (its tile
// servers on a closed local port, so without tiles), the 3D view, the render window with
// 1,000,000 generated splats (also with its camera turning every frame), none, or all of them
// at once. Per row: the median over `frames` redraws (those of 30 s at most, 5 at least,
// after a settling of 10 frames and 2 s) of the process CPU, of the time from one redraw to the
// next ("wall", the redraws asked for back to back: what a drag's frame rate is), of the
// program's own CPU ("own": the update, the hand-over of the draw data and the program's worker
// threads, the GL driver and its rasteriser apart), of the time in the GL calls ("gl", the
// driver's vertex work and the views' paint callbacks) and of the rasteriser's threads
// ("raster"); the CPU of the frame that opens the window, and how much of it our workers spent
// beside the frame (pictures made off the frame); the resident memory it adds; the triangles
// and pixels a redraw paints (the whole screen or only its changed parts); and the frames drawn
// in 5 s without input, the pointer resting over the view (after a 1 s grace for the frames the
// pointer's arrival asks for). `row` picks the rows whose name contains it. After the opening
// frame the benchmark asks for no frame until 4 s + 4 s an hour have passed: the frames the
// program draws by itself meanwhile are its pictures and jobs landing (how many, when the last
// one came, and the main thread's CPU in the longest of them). The row "every instrument,
// cursor" measures the redraws of the whole layout while only the cursor moves.
// The goals of a whole layout on a long recording are summed up below the rows. The opening
// goal is the frame's wall time (owall) over the no-window frame's cpu: a frame is what holds
// the window still; the CPU of the opening frame (open) is printed beside it with our
// workers' share (owrk), which runs beside the frame, not in it.
//
// The rows of a run share one shader cache of the GL driver (MESA_SHADER_CACHE_DIR, unless the
// environment chose one), empty at the start: the row "every instrument at once, cold" opens
// the whole layout as on a machine's first run, before the row that opens it as on every later
// one.
//
// Runs on the X server of DISPLAY, else on a virtual one it starts itself (Xvfb), with Mesa's
// software renderer (LIBGL_ALWAYS_SOFTWARE=1) unless the environment chose otherwise. HOME is
// a fresh folder, so the first start-up runs with an empty cache and the next ones with the
// cache that start wrote.
//
// Figures per redraw: "cpu" is the whole process (the renderer's threads included), "ui" the
// main thread's time in the program's update (widgets, plots, layout), "submit" the main
// thread's time from the end of the update to the swap (toolkit render, shadows, GL calls),
// and "raster" the rest, the renderer's own threads.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include <SDL.h>
#include <dirent.h>
#include <imgui_internal.h>

#include <map>
#include <random>
#include <set>
#include <thread>

#include "base/heap_pages.h"
#include "app/app.h"
#include "app/laps.h"
#include "app/startup.h"
#include "app/window_creators.h"
#include "geo/map_view.h"
#include "geo/render_view.h"
#include "instruments/instrument_kind.h"
#include "long_recording.h"
#include "splat_gen.h"
#include "platform/fonts.h"
#include "platform/window_loop.h"
#include "settings/credentials.h"
#include "shell/frame.h"
#include "shell/window_host.h"
#include "ui/channel_panel.h"

extern char** environ;

namespace {

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
double wall_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
long resident_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::filesystem::path sample_path() {
  return std::filesystem::path(TV_SOURCE_DIR) / "examples" / "sample_lapping.csv";
}

// ---- the virtual X server ----------------------------------------------------------------

struct Xvfb {
  pid_t pid = -1;
  ~Xvfb() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  bool start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen",  "0",
                          "1280x860x24", "-nolisten",  "tcp", "-noreset", nullptr};
    const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      pid = -1;
      close(fds[0]);
      return false;
    }
    std::string n;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') n += c;
    close(fds[0]);
    if (n.empty()) return false;
    setenv("DISPLAY", (":" + n).c_str(), 1);
    return true;
  }
};

// ---- one run of the program ---------------------------------------------------------------

struct RunOptions {
  bool sample = false;
  int time_windows = 0;
  int frames = 0;        // redraws measured after the start-up (0 = stop at the first frame)
  int report_fd = -1;    // where the child writes its figures
  double exec_wall = 0;  // wall clock before exec, from the parent (CLOCK_MONOTONIC ms)
};

struct Figures {
  double first_frame_ms = 0;  // exec to the first frame shown
  double first_frame_cpu_ms = 0;
  long first_frame_rss_kb = 0;
  double cpu = 0, ui = 0, submit = 0;  // per redraw, ms
  double overdraw = 0, triangles = 0;  // per redraw: covered area / window area, triangles
  double at_main = 0, at_client = 0,
         at_app = 0;  // exec to main(), to the toolkit ready, to the app built
  std::string gl_renderer;
};

class BenchClient final : public tv::FrameClient {
 public:
  BenchClient(std::unique_ptr<tv::AppClient> app, const RunOptions& o)
      : app_(std::move(app)), o_(o) {}

  void update_frame(tv::WindowLoop& loop) override {
    const double t0 = thread_cpu_ms();
    if (frame_ == 1) {  // the first frame was shown: start-up is over
      f_.first_frame_ms = wall_ms() - o_.exec_wall;
      f_.first_frame_cpu_ms = process_cpu_ms();
      f_.first_frame_rss_kb = resident_kb();
      if (const auto* r = reinterpret_cast<const char*>(glGetString_(0x1F01))) f_.gl_renderer = r;
      if (o_.frames == 0) loop.request_close();
    }
    // The sample's channels, one per window, once the recording is in.
    tv::App& app = app_->app();
    if (!windows_added_ && app.dataset && o_.time_windows > 0) {
      for (int i = 0; i < o_.time_windows; ++i) {
        const std::size_t ch = static_cast<std::size_t>(i) % app.dataset->channels.size();
        app.windows.push_back(tv::channel_time_window(*app.dataset, ch, app.next_window_id));
        app.next_window_id += 1;
      }
      windows_added_ = true;
    }
    const bool ready = !o_.sample || (app.dataset && (o_.time_windows == 0 || windows_added_));
    if (ready && settle_ < kSettle) ++settle_;
    if (settle_ == kSettle && measured_ == 0 && !measuring_) {
      measuring_ = true;
      cpu0_ = process_cpu_ms();
    }
    app_->update_frame(loop);
    const double t1 = thread_cpu_ms();
    if (measuring_) ui_ += t1 - t0;
    swap_mark_ = t1;
    ++frame_;
    if (measuring_ && ++measured_ > o_.frames) {
      f_.cpu = (process_cpu_ms() - cpu0_) / measured_;
      f_.ui = ui_ / measured_;
      f_.submit = submit_ / measured_;
      f_.overdraw = overdraw_ / measured_;
      f_.triangles = triangles_ / measured_;
      loop.request_close();
    }
    loop.request_repaint();
    if (frame_ > 2000) loop.request_close();  // never hang on a recording that does not load
  }
  void after_render(tv::WindowLoop&) override {
    if (!measuring_) return;
    submit_ += thread_cpu_ms() - swap_mark_;
    // Pixels the triangles cover, as a multiple of the window's area: the fill the rasteriser
    // does (the clear not counted).
    const ImDrawData* dd = ImGui::GetDrawData();
    double area = 0;
    long tris = 0;
    for (int l = 0; l < dd->CmdListsCount; ++l) {
      const ImDrawList* list = dd->CmdLists[l];
      const double before = area;
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        if (cmd.UserCallback) continue;
        const ImVec4 clip = cmd.ClipRect;
        for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
          const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset + i;
          ImVec2 p[3];
          for (int k = 0; k < 3; ++k) {
            p[k] = list->VtxBuffer[static_cast<int>(cmd.VtxOffset + idx[k])].pos;
            p[k].x = std::clamp(p[k].x, clip.x, clip.z);  // rough clipping: enough for a figure
            p[k].y = std::clamp(p[k].y, clip.y, clip.w);
          }
          area += std::abs((p[1].x - p[0].x) * (p[2].y - p[0].y) -
                           (p[2].x - p[0].x) * (p[1].y - p[0].y)) *
                  0.5;
          ++tris;
        }
      }
      if (getenv("TVX_DUMP") && measured_ == 1)
        std::fprintf(stderr, "%-40s %6.2f  %d vtx\n", list->_OwnerName ? list->_OwnerName : "?",
                     (area - before) / (dd->DisplaySize.x * dd->DisplaySize.y),
                     list->VtxBuffer.Size);
    }
    overdraw_ += area / std::max(1.0, static_cast<double>(dd->DisplaySize.x * dd->DisplaySize.y));
    triangles_ += static_cast<double>(tris);
  }
  const Figures& figures() const { return f_; }

  // glGetString without including GL here.
  static const unsigned char* (*glGetString_)(unsigned);

 private:
  static constexpr int kSettle = 20;  // frames for the layout to settle before measuring
  std::unique_ptr<tv::AppClient> app_;
  RunOptions o_;
  Figures f_;
  int frame_ = 0, settle_ = 0, measured_ = 0;
  bool windows_added_ = false, measuring_ = false;
  double cpu0_ = 0, ui_ = 0, submit_ = 0, swap_mark_ = 0, overdraw_ = 0, triangles_ = 0;
};
const unsigned char* (*BenchClient::glGetString_)(unsigned) = nullptr;

}  // namespace

extern "C" const unsigned char* glGetString(unsigned);

namespace {

std::optional<Figures> run_child(const char* self, const RunOptions& o, const std::string& home) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const std::string args[] = {"--child",
                              o.sample ? "1" : "0",
                              std::to_string(o.time_windows),
                              std::to_string(o.frames),
                              std::to_string(fds[1]),
                              ""};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    const std::string wall = std::to_string(wall_ms());
    execl(self, self, args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(),
          args[4].c_str(), wall.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  Figures f;
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  char renderer[256] = {0};
  if (std::sscanf(text.c_str(), "%lf %lf %ld %lf %lf %lf %lf %lf %lf %lf %lf %255[^\n]",
                  &f.first_frame_ms, &f.first_frame_cpu_ms, &f.first_frame_rss_kb, &f.cpu, &f.ui,
                  &f.submit, &f.overdraw, &f.triangles, &f.at_main, &f.at_client, &f.at_app,
                  renderer) < 11)
    return std::nullopt;
  f.gl_renderer = renderer;
  return f;
}

}  // namespace

// ---- the long recording ------------------------------------------------------------------

namespace {

// The CPU time of one thread of this process, by its id (Linux's per-thread CPU clock).
double tid_cpu_ms(pid_t tid) {
  const clockid_t id = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
  timespec ts{};
  if (clock_gettime(id, &ts) != 0) return 0;
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The CPU of the rasteriser's threads (Mesa names them "llvmpipe-N"), their ids kept between
// calls; a thread that ended leaves its last figure.
class RasterThreads {
 public:
  double cpu_ms() {
    if (DIR* d = opendir("/proc/self/task")) {
      while (dirent* e = readdir(d)) {
        const pid_t tid = std::atoi(e->d_name);
        if (tid <= 0 || seen_.count(tid)) continue;
        seen_.insert(tid);
        std::ifstream comm("/proc/self/task/" + std::string(e->d_name) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("llvmpipe", 0) == 0) last_[tid] = 0;
      }
      closedir(d);
    }
    double sum = 0;
    for (auto& [tid, last] : last_) {
      if (const double c = tid_cpu_ms(tid); c > 0) last = c;
      sum += last;
    }
    return sum;
  }

 private:
  std::set<pid_t> seen_;
  std::map<pid_t, double> last_;
};

// The channels each kind's window is given, as drops onto it (the first one is X where the
// kind takes X first).
std::vector<std::string_view> bench_channels(tv::WindowKind kind) {
  using K = tv::WindowKind;
  switch (kind) {
    case K::Time:
      return {"gps_speed_kmh", "acc_y", "sig_12"};
    case K::Xy:
      return {"acc_y", "acc_x"};
    case K::Xyz:
      return {"acc_y", "acc_x", "acc_z"};
    case K::Gg:
      return {};  // its default channels
    case K::Histogram:
    case K::Trend:
      return {"gps_speed_kmh"};
    case K::Psd:
    case K::Rainfall:
      return {"acc_x"};
    case K::Table:
    case K::LapReport:
      return {"acc_x", "acc_y", "acc_z", "gyr_x", "gyr_y", "gyr_z", "gps_speed_kmh", "sig_12"};
    default:
      return {"acc_x", "acc_y", "gps_speed_kmh"};
  }
}

void add_bench_window(tv::App& app, tv::WindowKind kind) {
  tv::add_kind_window(app, kind);
  if (app.windows.empty()) return;
  const tv::Dataset& ds = *app.source();
  for (std::string_view n : bench_channels(kind))
    if (const auto idx = tv::find_channel(ds, n))
      tv::add_dropped_channel(app.windows.back(), ds, *idx);
}

// The rows of the long mode: what each opens.
struct LongRow {
  std::string name;
  std::vector<tv::WindowKind> kinds;
  bool map = false, scene = false, render = false;
  bool orbit = false;  // the render window's camera turns while the redraws are measured
  bool cursor = false;  // the cursor moves every measured frame, nothing else
};

std::vector<LongRow> long_rows() {
  std::vector<LongRow> rows;
  rows.push_back({"no window", {}, false, false, false});
  LongRow all{"every instrument at once", {}, true, true, true};
  for (const tv::InstrumentKind& k : tv::instrument_kinds()) {
    rows.push_back({k.title.en, {k.kind}, false, false, false});
    all.kinds.push_back(k.kind);
  }
  rows.push_back({"GPS map (no tiles)", {}, true, false, false});
  rows.push_back({"3D view", {}, false, true, false});
  rows.push_back({"render window, 1 M splats", {}, false, false, true});
  rows.push_back({"render window, orbiting", {}, false, false, true, true});
  // The whole layout on the machine's first opening: the driver's shader cache (shared by the
  // rows of a run, as by a machine's program runs) still empty; every row after it finds the
  // shaders it compiled there, as every later opening of the program does.
  LongRow first = all;
  first.name = "every instrument at once, cold";
  rows.push_back(first);
  rows.push_back(all);
  LongRow cursor = all;
  cursor.name = "every instrument, cursor";
  cursor.cursor = true;
  rows.push_back(cursor);
  // What the views that follow the car add to the cursor's frame.
  LongRow flat = cursor;
  flat.name = "every instrument but the 3D views, cursor";
  flat.scene = flat.render = false;
  rows.push_back(flat);
  // Each of them alone, the cursor moving.
  rows.push_back({"3D view, cursor", {}, false, true, false, false, true});
  rows.push_back({"render window, cursor", {}, false, false, true, false, true});
  return rows;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// One row in a fresh program: load, settle, open, settle, redraw `frames` times, then rest.
class LongClient final : public tv::FrameClient {
 public:
  LongClient(std::unique_ptr<tv::AppClient> app, LongRow row, int frames, int land_ms)
      : app_(std::move(app)), row_(std::move(row)), frames_(frames), land_ms_(land_ms) {}

  void update_frame(tv::WindowLoop& loop) override {
    const double now = wall_ms();
    const double cpu_now = process_cpu_ms(), raster_now = raster_.cpu_ms();
    const double t0 = thread_cpu_ms();
    // The previous frame, from its update to this one.
    if (phase_ == Phase::Measure && has_prev_) {
      const double cpu = cpu_now - prev_cpu_, raster = raster_now - prev_raster_;
      const double main = t0 - prev_main_;
      cpu_.push_back(cpu);
      wall_.push_back(now - prev_wall_);
      ui_.push_back(prev_ui_);
      hand_.push_back(prev_hand_);
      gl_.push_back(prev_gl_);
      raster_v_.push_back(raster);
      workers_.push_back(std::max(0.0, cpu - main - raster));
      own_.push_back(prev_ui_ + prev_hand_ + std::max(0.0, cpu - main - raster));
    }
    if (phase_ == Phase::Opened) {  // the opening frame, whole
      out_["open_cpu"] = cpu_now - open_cpu0_;
      out_["open_wall"] = now - open_wall0_;
      // Of which our workers, beside the frame (main thread and rasteriser).
      out_["open_workers"] = std::max(0.0, (cpu_now - open_cpu0_) - (t0 - open_main0_) -
                                               (raster_now - open_raster0_));
      out_["open_main"] = t0 - open_main0_;
      // The pictures landing: the frames the program draws by itself until it rests, no
      // frame asked for by the benchmark; one wake-up ends the watch after land_ms.
      phase_ = Phase::Land;
      land_frames_ = 0;
      land_last_ = now;
      land_prev_main_ = t0;
      land_main_max_ = 0;
      std::thread([ms = land_ms_] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        SDL_Event ev{};
        ev.type = SDL_USEREVENT;
        SDL_PushEvent(&ev);
      }).detach();
    } else if (phase_ == Phase::Land) {
      // The main thread's CPU of the frame before this one (a landing frame; idle waits cost
      // none), the longest kept.
      land_main_max_ = std::max(land_main_max_, t0 - land_prev_main_);
      land_prev_main_ = t0;
      if (now - open_wall0_ >= land_ms_) {
        out_["land_main_max"] = land_main_max_;
        // Landed when the last frame came well before the watch ended.
        out_["land_ms"] = land_last_ - open_wall0_;
        out_["land_frames"] = land_frames_;
        out_["land_done"] = now - land_last_ > 500 ? 1 : 0;
        phase_ = Phase::Settle;
        phase_frames_ = 0;
        phase_t0_ = now;
      } else {
        ++land_frames_;
        land_last_ = now;
      }
    }
    tv::App& app = app_->app();
    ++frame_;
    if (frame_ > 20000) loop.request_close();  // never hang
    switch (phase_) {
      case Phase::Load:
        if (app.dataset) {
          configure(app);
          // The render window's cloud, made now as a file read on a worker would be, not on
          // the frame that opens it.
          if (row_.render) cloud_ = tv::bench::generated_cloud(1'000'000);
          phase_ = Phase::Baseline;
          phase_frames_ = 0;
          phase_t0_ = now;
        }
        break;
      case Phase::Baseline:
        if (++phase_frames_ >= 20 && now - phase_t0_ > 1000) {
          out_["rss0"] = resident_kb() / 1024.0;
          before_ = window_names();
          open_cpu0_ = process_cpu_ms();
          open_main0_ = thread_cpu_ms();
          open_raster0_ = raster_.cpu_ms();
          open_wall0_ = wall_ms();
          open(app, std::move(cloud_));
          phase_ = Phase::Opened;
        }
        break;
      case Phase::Settle:
        if ((++phase_frames_ >= 10 && now - phase_t0_ > 2000) || now - phase_t0_ > 20000) {
          measure_t0_ = now;
          phase_ = Phase::Measure;
          has_prev_ = false;
        }
        break;
      case Phase::Measure:
        if (row_.orbit) app.render_view.cam_yaw += 0.01;  // the camera turns a little every frame
        if (row_.cursor) {  // the cursor walks through the recording, a step a frame
          const auto& t = app.dataset->time;
          if (!t.empty())
            app.cursor = t.front() + (t.back() - t.front()) *
                                         (0.3 + 0.001 * static_cast<double>(cpu_.size() % 200));
        }
        if (static_cast<int>(cpu_.size()) >= frames_ || (cpu_.size() >= 5 && now - measure_t0_ > 30000)) {
          out_["frames"] = static_cast<double>(cpu_.size());
          out_["rss1"] = resident_kb() / 1024.0;
          out_["cpu"] = median(cpu_);
          out_["wall"] = median(wall_);
          out_["ui"] = median(ui_);
          out_["hand"] = median(hand_);
          out_["gl"] = median(gl_);
          out_["workers"] = median(workers_);
          out_["raster"] = median(raster_v_);
          out_["own"] = median(own_);
          out_["tris"] = triangles_ / std::max<std::size_t>(1, tri_frames_);
          out_["kpx"] = painted_ / 1e3 / static_cast<double>(std::max<std::size_t>(1, tri_frames_));
          phase_ = Phase::Rest;
          rest_ = true;
        }
        break;
      case Phase::Opened:
      case Phase::Land:
      case Phase::Rest:
        break;
    }
    app_->update_frame(loop);
    if (phase_ == Phase::Rest && rest_) {
      rest_ = false;
      const ImRect r = target_rect();
      SDL_WarpMouseInWindow(loop.sdl_window(), static_cast<int>(r.GetCenter().x),
                            static_cast<int>(r.GetCenter().y));
      rest_t0_ = now + 1000;  // a grace for the pointer's arrival
      idle_frames_ = 0;
      std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(6200));
        SDL_Event ev{};
        ev.type = SDL_USEREVENT;
        SDL_PushEvent(&ev);
      }).detach();
    } else if (phase_ == Phase::Rest) {
      if (now >= rest_t0_ + 5000) {
        out_["idle_frames"] = idle_frames_;
        loop.request_close();
      } else if (now >= rest_t0_) {
        ++idle_frames_;
      }
    }
    // The handover of the draw data: the first thing the GL backend does with this frame. The
    // mark paints nothing (an empty clip), so the frame's changed parts are not the whole screen.
    ImGui::GetBackgroundDrawList()->PushClipRect(ImVec2(0, 0), ImVec2(0, 0));
    ImGui::GetBackgroundDrawList()->AddCallback(
        [](const ImDrawList*, const ImDrawCmd* cmd) {
          auto* self = static_cast<LongClient*>(cmd->UserCallbackData);
          self->handed_ = thread_cpu_ms();
        },
        this);
    ImGui::GetBackgroundDrawList()->PopClipRect();
    const double t1 = thread_cpu_ms();
    prev_ui_ = t1 - t0;
    update_end_ = t1;
    handed_ = t1;
    prev_cpu_ = cpu_now;
    prev_wall_ = now;
    prev_raster_ = raster_now;
    prev_main_ = t0;
    has_prev_ = true;
    if (phase_ != Phase::Rest && phase_ != Phase::Land) loop.request_repaint();
  }

  void after_render(tv::WindowLoop& loop) override {
    const double t = thread_cpu_ms();
    prev_hand_ = handed_ - update_end_;
    prev_gl_ = t - handed_;
    if (phase_ != Phase::Measure) return;
    const ImDrawData* dd = ImGui::GetDrawData();
    long tris = 0;
    for (int l = 0; l < dd->CmdListsCount; ++l) tris += dd->CmdLists[l]->IdxBuffer.Size / 3;
    triangles_ += static_cast<double>(tris);
    // The pixels the frame painted: the whole screen, or its changed parts.
    const tv::FrameDamageResult& d = loop.last_damage();
    double px = 0;
    if (d.full) {
      const ImGuiIO& io = ImGui::GetIO();
      px = static_cast<double>(io.DisplaySize.x * io.DisplayFramebufferScale.x) *
           static_cast<double>(io.DisplaySize.y * io.DisplayFramebufferScale.y);
    } else {
      for (const tv::DamageRect& r : d.rects) px += static_cast<double>(r.area());
    }
    painted_ += px;
    ++tri_frames_;
  }

  std::string report() const {
    std::string s;
    for (const auto& [k, v] : out_) s += k + "=" + std::to_string(v) + " ";
    s += "target=" + target_name_;
    return s + "\n";
  }

 private:
  enum class Phase { Load, Baseline, Opened, Land, Settle, Measure, Rest };

  void configure(tv::App& app) {
    // Every web service on a closed local port: the map draws without tiles, the 3D view
    // without imagery, relief or buildings.
    tv::WebSettings web;
    const std::string none = "http://127.0.0.1:9";
    for (auto* f : {&web.open_meteo_url, &web.opentopodata_url, &web.maptiler_url, &web.esri_url,
                    &web.osm_url, &web.overpass_url, &web.euref_url, &web.noaa_url, &web.ngs_url,
                    &web.epn_url, &web.arcgis_url, &web.caster_url})
      *f = none;
    web.connect_timeout_s = 1.0;
    app.web = web;
    tv::GateConfig gate;
    gate.a = tv::bench::long_gate_end(0.8);
    gate.b = tv::bench::long_gate_end(1.2);
    app.lap_config.gate = gate;
    tv::recompute_laps(app);
  }

  void open(tv::App& app, std::shared_ptr<tv::SplatCloud> cloud) {
    for (tv::WindowKind k : row_.kinds) add_bench_window(app, k);
    if (row_.map && !app.map) {
      app.map = tv::new_default_map_view(*app.dataset, app.next_window_id);
      ++app.next_window_id;
    }
    if (row_.scene) app.scene_view.open = true;
    if (row_.render) {
      app.render_view.open = true;
      tv::apply_splats(app.render_view, std::move(cloud));
    }
    if (!row_.kinds.empty() || row_.map) app.tile_frames = 3;
  }

  std::set<std::string> window_names() const {
    std::set<std::string> names;
    for (const ImGuiWindow* w : GImGui->Windows) names.insert(w->Name);
    return names;
  }

  // Where the pointer rests: the render window when the row has one, else the largest window
  // the row opened; the middle of the display without one.
  ImRect target_rect() {
    const ImGuiWindow* best = nullptr;
    for (const ImGuiWindow* w : GImGui->Windows) {
      if (!w->WasActive || (w->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)))
        continue;
      if (before_.count(w->Name)) continue;
      const std::string name = w->Name;
      if (row_.render && name.find("###render_window") != std::string::npos &&
          !(w->Flags & ImGuiWindowFlags_ChildWindow)) {
        best = w;
        break;
      }
      if (!best || w->Size.x * w->Size.y > best->Size.x * best->Size.y) best = w;
    }
    if (!best) {
      target_name_ = "display";
      const ImVec2 d = ImGui::GetIO().DisplaySize;
      return ImRect(0, 0, d.x, d.y);
    }
    target_name_ = best->Name;
    for (char& c : target_name_)
      if (c == ' ' || c == '\n') c = '_';
    // The middle of the window's content, below its title.
    ImRect r = best->InnerRect;
    if (r.GetWidth() <= 0 || r.GetHeight() <= 0) r = best->Rect();
    return r;
  }

  std::unique_ptr<tv::AppClient> app_;
  LongRow row_;
  int frames_;
  int land_ms_;
  int land_frames_ = 0;
  double land_last_ = 0;
  RasterThreads raster_;
  Phase phase_ = Phase::Load;
  int frame_ = 0, phase_frames_ = 0;
  double land_prev_main_ = 0, land_main_max_ = 0;
  std::shared_ptr<tv::SplatCloud> cloud_;
  double phase_t0_ = 0, measure_t0_ = 0, open_cpu0_ = 0, open_main0_ = 0, open_raster0_ = 0, open_wall0_ = 0, rest_t0_ = 0;
  bool rest_ = false, has_prev_ = false;
  int idle_frames_ = 0;
  double prev_cpu_ = 0, prev_wall_ = 0, prev_raster_ = 0, prev_main_ = 0, prev_ui_ = 0,
         prev_hand_ = 0, prev_gl_ = 0;
  double update_end_ = 0, handed_ = 0;
  std::vector<double> cpu_, wall_, ui_, hand_, gl_, raster_v_, workers_, own_;
  double triangles_ = 0, painted_ = 0;
  std::size_t tri_frames_ = 0;
  std::set<std::string> before_;
  std::string target_name_;
  std::map<std::string, double> out_;
};

int long_child(const std::string& csv, const LongRow& row, int frames, int fd, int land_ms) {
  tv::set_credential_store(tv::desktop_secret_store());
  tv::WindowOptions options;
  options.title = "bench";
  options.width = 1200;
  options.height = 800;
  options.gpu_warmup = tv::program_gpu_warmup();  // as the program starts
  tv::WindowLoop loop;
  tv::StartupFile startup = tv::start_reading(std::filesystem::path(csv));
  std::string report;
  struct Holder final : tv::FrameClient {
    std::unique_ptr<LongClient> c;
    std::string* out;
    void update_frame(tv::WindowLoop& l) override { c->update_frame(l); }
    void after_render(tv::WindowLoop& l) override { c->after_render(l); }
    ~Holder() override { *out = c->report(); }
  };
  auto r = loop.run(options, [&](tv::WindowLoop& l) -> std::unique_ptr<tv::FrameClient> {
    tv::CreationContext ctx{ImGui::GetCurrentContext(), &l};
    auto h = std::make_unique<Holder>();
    h->c = std::make_unique<LongClient>(
        std::make_unique<tv::AppClient>(tv::new_app(std::move(startup), ctx)), row, frames,
        land_ms);
    h->out = &report;
    return h;
  });
  if (!r) {
    std::fprintf(stderr, "bench_ui_frame: %s\n", r.error().c_str());
    return 1;
  }
  return write(fd, report.data(), report.size()) < 0 ? 1 : 0;
}

std::map<std::string, double> run_long_child(const std::string& csv, std::size_t row, int frames,
                                             int land_ms, const std::string& home,
                                             std::string& target) {
  std::map<std::string, double> out;
  int fds[2];
  if (pipe(fds) != 0) return out;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    const std::string r = std::to_string(row), f = std::to_string(frames),
                      d = std::to_string(fds[1]), l = std::to_string(land_ms);
    execl("/proc/self/exe", "bench_ui_frame", "--long", csv.c_str(), r.c_str(), f.c_str(),
          d.c_str(), l.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of(" \n", at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    if (const auto eq = item.find('='); eq != std::string::npos) {
      if (item.compare(0, eq, "target") == 0)
        target = item.substr(eq + 1);
      else
        out[item.substr(0, eq)] = std::atof(item.c_str() + eq + 1);
    }
    at = end + 1;
  }
  return out;
}

int run_long(int frames, double hours, const std::string& only) {
  char dir_tpl[] = "/tmp/tv_bench_long_XXXXXX";
  if (!mkdtemp(dir_tpl)) return 1;
  const std::string dir = dir_tpl;
  const std::string csv = dir + "/long.csv";
  const double g0 = wall_ms();
  tv::bench::generate_long_recording(csv, hours);
  if (!std::getenv("MESA_SHADER_CACHE_DIR")) {  // inherited by every row's program
    std::filesystem::create_directories(dir + "/driver-shaders");
    setenv("MESA_SHADER_CACHE_DIR", (dir + "/driver-shaders").c_str(), 1);
  }
  const int land_ms = static_cast<int>(4000 + 4000 * hours);  // the watch of the landing
  std::printf(
      "Long recording: %.1f h at 100 Hz, 50 channels, %.0f MB of CSV (generated in %.1f s)\n",
      hours, static_cast<double>(std::filesystem::file_size(csv)) / 1e6, (wall_ms() - g0) / 1e3);
  std::printf(
      "Per redraw, median of %d (ms): cpu = own + gl + raster (+ swap); own = ui + hand + "
      "workers;\n"
      "wall = the time from one redraw to the next, redrawn back to back;\n"
      "open = CPU of the opening frame, of which owrk our workers beside the frame; MB = resident\n"
      "memory the window adds; idle = frames in 5 s without input, the pointer over the view;\n"
      "tris = triangles handed to the renderer a redraw, kpx = thousands of pixels it painted\n"
      "(the whole screen, or only its changed parts);\n"
      "omain = main thread's CPU in the opening frame, owall its wall time; land = s from the\n"
      "opening to the last frame the program drew by itself, lfr = those frames (+: still\n"
      "drawing when the watch of %.0f s ended).\n",
      frames, land_ms / 1e3);
  std::printf(
      "  %-30s %7s %5s %6s %7s %6s %6s %6s %7s %7s %6s %6s %6s %6s %6s %6s %4s %8s %6s %7s %5s\n",
      "window", "cpu", "×0", "wall", "own", "ui", "hand", "wrk", "gl", "raster", "open", "open×0",
      "owrk", "omain", "owall", "land", "lfr", "tris", "kpx", "MB", "idle");
  double base_cpu = 0;
  struct Goal {
    std::string name;
    double redraw = 0, open = 0, open_workers = 0, open_main = 0, open_wall = 0, land_s = 0,
           land_frames = 0, land_main_max = 0, wall = 0;
    bool landed = false;
  };
  std::vector<Goal> goals;
  const std::vector<LongRow> rows = long_rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!only.empty() && i != 0 && rows[i].name.find(only) == std::string::npos) continue;
    // A fresh home per row: the layout a row's program saves on leaving is not the next one's.
    const std::string home = dir + "/home" + std::to_string(i);
    std::filesystem::create_directories(home);
    std::string target;
    const auto f = run_long_child(csv, i, frames, land_ms, home, target);
    if (!f.count("cpu") || !f.count("idle_frames")) {
      std::printf("  %-30s failed\n", rows[i].name.c_str());
      std::fflush(stdout);
      continue;
    }
    const double cpu = f.at("cpu");
    if (i == 0) base_cpu = cpu;
    const double open = f.count("open_cpu") ? f.at("open_cpu") : 0;
    auto get = [&f](const char* k) { return f.count(k) ? f.at(k) : 0.0; };
    const bool landed = get("land_done") > 0;
    std::printf(
        "  %-30s %7.1f %5.1f %6.1f %7.1f %6.1f %6.1f %6.1f %7.1f %7.1f %6.1f %6.1f %6.1f %6.1f "
        "%6.0f "
        "%6.2f %3.0f%s %8.0f %6.0f %7.1f %5.0f   (%s)\n",
        rows[i].name.c_str(), cpu, base_cpu > 0 ? cpu / base_cpu : 0, get("wall"), f.at("own"),
        f.at("ui"), f.at("hand"), f.at("workers"), f.at("gl"), f.at("raster"), open,
        base_cpu > 0 ? open / base_cpu : 0, get("open_workers"), get("open_main"), get("open_wall"),
        get("land_ms") / 1e3, get("land_frames"), landed ? " " : "+", f.at("tris"), get("kpx"),
        f.at("rss1") - f.at("rss0"), f.at("idle_frames"), target.c_str());
    std::fflush(stdout);
    if (i > 0 && base_cpu > 0)
      goals.push_back({rows[i].name, cpu / base_cpu, open / base_cpu, get("open_workers"),
                       get("open_main"), get("open_wall") / base_cpu, get("land_ms") / 1e3,
                       get("land_frames"), get("land_main_max"), get("wall"), landed});
  }
  // The goals of a whole layout on a long recording, from the rows above.
  const double land_limit_s = hours <= 1.0 ? 2.0 : 6.0;
  std::printf("Goals (%.1f h):\n", hours);
  double worst_open = 0, worst_cpu = 0;
  std::string worst_name;
  for (const Goal& g : goals) {
    if (g.name == "X/Y")
      std::printf("  X/Y alone, settled redraw: %.1f × (goal <= 3)\n", g.redraw);
    if (g.name == "every instrument at once, cold") {
      std::printf(
          "  on the machine's first opening (the driver's shaders compiled): the frame "
          "%.1f ×, main thread %.1f ms; landed %s%.2f s in %.0f redraws, the longest "
          "main thread %.1f ms, %.1f ×\n",
          g.open_wall, g.open_main, g.landed ? "" : "> ", g.land_s, g.land_frames, g.land_main_max,
          base_cpu > 0 ? g.land_main_max / base_cpu : 0.0);
    } else if (g.name == "every instrument at once") {
      std::printf("  opening every instrument: the frame %.1f × the no-window frame (wall; goal "
                  "<= 10); its CPU %.1f × (%.0f ms of it our workers beside the frame); main "
                  "thread %.1f ms (compare 1 h and 4 h: within × 1.5)\n",
                  g.open_wall, g.open, g.open_workers, g.open_main);
      std::printf("  every picture landed: %s%.2f s in %.0f redraws (goal <= %.0f s, <= 10); the "
                  "longest of those frames: main thread %.1f ms, %.1f × the no-window frame\n",
                  g.landed ? "" : "> ", g.land_s, g.land_frames, land_limit_s, g.land_main_max,
                  base_cpu > 0 ? g.land_main_max / base_cpu : 0.0);
    } else if (g.name == "every instrument, cursor") {
      std::printf(
          "  every instrument open, only the cursor moving: %.1f × (goal <= 3); %.0f "
          "redraws a second\n",
          g.redraw, g.wall > 0 ? 1e3 / g.wall : 0.0);
    } else if (g.name.rfind("every instrument", 0) != 0 && g.open_wall > worst_open) {
      worst_open = g.open_wall;  // the frame's wall time, as for the whole layout
      worst_cpu = g.open;
      worst_name = g.name;
    }
  }
  if (!worst_name.empty())
    std::printf("  worst single window's opening frame: %.1f × (wall; %s; goal <= 10), its CPU "
                "%.1f ×\n",
                worst_open, worst_name.c_str(), worst_cpu);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tv::start_with_huge_heap_pages(argv);  // as the program starts
  if (argc >= 7 && std::strcmp(argv[1], "--long") == 0) {
    const std::vector<LongRow> rows = long_rows();
    const auto row = static_cast<std::size_t>(std::atoi(argv[3]));
    if (row >= rows.size()) return 1;
    return long_child(argv[2], rows[row], std::atoi(argv[4]), std::atoi(argv[5]),
                      std::atoi(argv[6]));
  }
  if (argc >= 7 && std::strcmp(argv[1], "--child") == 0) {
    RunOptions o;
    o.sample = std::atoi(argv[2]) != 0;
    o.time_windows = std::atoi(argv[3]);
    o.frames = std::atoi(argv[4]);
    o.report_fd = std::atoi(argv[5]);
    o.exec_wall = std::atof(argv[6]);
    const double at_main = wall_ms() - o.exec_wall;
    double at_client = 0, at_app = 0;
    // The program's own start-up, as its entry point does it; the figures leave through the
    // report pipe once the client is gone.
    BenchClient::glGetString_ = &glGetString;
    tv::set_credential_store(tv::desktop_secret_store());
    tv::WindowOptions options;
    options.title = "bench";
    options.width = 1200;
    options.height = 800;
    tv::WindowLoop loop;
    Figures figures;
    std::optional<std::filesystem::path> file;
    if (o.sample) file = sample_path();
    tv::StartupFile startup = tv::start_reading(std::move(file));
    struct Holder final : tv::FrameClient {
      std::unique_ptr<BenchClient> c;
      Figures* out;
      void update_frame(tv::WindowLoop& l) override { c->update_frame(l); }
      void after_render(tv::WindowLoop& l) override { c->after_render(l); }
      ~Holder() override { *out = c->figures(); }
    };
    auto r = loop.run(options, [&](tv::WindowLoop& l) -> std::unique_ptr<tv::FrameClient> {
      tv::CreationContext ctx{ImGui::GetCurrentContext(), &l};
      at_client = wall_ms() - o.exec_wall;
      auto h = std::make_unique<Holder>();
      h->c = std::make_unique<BenchClient>(
          std::make_unique<tv::AppClient>(tv::new_app(std::move(startup), ctx)), o);
      at_app = wall_ms() - o.exec_wall;
      h->out = &figures;
      return h;
    });
    if (!r) {
      std::fprintf(stderr, "bench_ui_frame: %s\n", r.error().c_str());
      return 1;
    }
    const std::string line =
        std::to_string(figures.first_frame_ms) + " " + std::to_string(figures.first_frame_cpu_ms) +
        " " + std::to_string(figures.first_frame_rss_kb) + " " + std::to_string(figures.cpu) + " " +
        std::to_string(figures.ui) + " " + std::to_string(figures.submit) + " " +
        std::to_string(figures.overdraw) + " " + std::to_string(figures.triangles) + " " +
        std::to_string(at_main) + " " + std::to_string(at_client) + " " + std::to_string(at_app) +
        " " + figures.gl_renderer + "\n";
    if (write(o.report_fd, line.data(), line.size()) < 0) return 1;
    return 0;
  }

  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  Xvfb xvfb;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    if (!xvfb.start()) {
      std::printf("bench_ui_frame: no display and no Xvfb, skipped\n");
      return 0;
    }
  }
  setenv("SDL_VIDEODRIVER", "x11", 0);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("LC_ALL", "C.UTF-8", 1);

  const char* self = "/proc/self/exe";
  if (argc > 2 && std::strcmp(argv[2], "long") == 0)
    return run_long(frames, argc > 3 ? std::max(0.01, std::atof(argv[3])) : 1.0,
                    argc > 4 ? argv[4] : "");

  char home_tpl[] = "/tmp/tv_bench_home_XXXXXX";
  if (!mkdtemp(home_tpl)) return 1;
  const std::string home = home_tpl;
  const std::string part = argc > 2 ? argv[2] : "";
  if (part != "redraw") {
    // The font atlas on its own, as the window's start-up builds it: built, then from the
    // cache that build left in the fresh HOME.
    setenv("XDG_CACHE_HOME", (home + "/atlas-cache").c_str(), 1);
    ImGui::CreateContext();
    for (int i = 0; i < 3; ++i) {
      const double t0 = wall_ms(), c0 = process_cpu_ms();
      ImFontAtlas atlas;
      (void)tv::build_fonts(&atlas, 1.0f);
      unsigned char* px;
      int w = 0, h = 0;
      atlas.GetTexDataAsRGBA32(&px, &w, &h);
      std::printf("Font atlas %d×%d %s: %.1f ms, %.1f ms cpu\n", w, h, i == 0 ? "built " : "cached",
                  wall_ms() - t0, process_cpu_ms() - c0);
    }
    ImGui::DestroyContext();
  }
  if (part != "redraw")
    std::printf(
        "Start-up to the first frame shown (wall ms, process CPU ms, resident MB; wall ms from "
        "exec to\n"
        "main(), in the window and toolkit set-up, in building the app, to the first frame "
        "shown):\n");
  struct Start {
    const char* name;
    bool sample;
  };
  for (const Start s : part == "redraw"
                           ? std::vector<Start>{}
                           : std::vector<Start>{Start{"no file, empty cache", false},
                                                Start{"no file", false}, Start{"no file", false},
                                                Start{"no file", false}, Start{"sample", true},
                                                Start{"sample", true}, Start{"sample", true}}) {
    RunOptions o;
    o.sample = s.sample;
    if (auto f = run_child(self, o, home))
      std::printf(
          "  %-22s %7.1f ms  %7.1f ms cpu  %6.1f MB   (main %.0f, window+toolkit %.0f, app %.0f, "
          "frame %.0f)\n",
          s.name, f->first_frame_ms, f->first_frame_cpu_ms, f->first_frame_rss_kb / 1024.0,
          f->at_main, f->at_client - f->at_main, f->at_app - f->at_client,
          f->first_frame_ms - f->at_app);
    else
      std::printf("  %-22s failed\n", s.name);
  }
  if (part != "startup")
    std::printf("One redraw, mean of %d (ms): cpu = ui + submit + raster\n", frames);
  struct Redraw {
    const char* name;
    bool sample;
    int windows;
  };
  std::string renderer;
  for (const Redraw d :
       part == "startup"
           ? std::vector<Redraw>{}
           : std::vector<Redraw>{Redraw{"no file", false, 0}, Redraw{"sample, no window", true, 0},
                                 Redraw{"sample, 1 time window", true, 1},
                                 Redraw{"sample, 8 time windows", true, 8}}) {
    RunOptions o;
    o.sample = d.sample;
    o.time_windows = d.windows;
    o.frames = frames;
    if (auto f = run_child(self, o, home)) {
      std::printf(
          "  %-24s cpu %6.1f  ui %6.1f  submit %6.1f  raster %6.1f   fill %4.1f× window, %6.0f "
          "triangles\n",
          d.name, f->cpu, f->ui, f->submit, std::max(0.0, f->cpu - f->ui - f->submit), f->overdraw,
          f->triangles);
      renderer = f->gl_renderer;
    } else {
      std::printf("  %-24s failed\n", d.name);
    }
  }
  std::printf("Renderer: %s\n", renderer.c_str());
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}

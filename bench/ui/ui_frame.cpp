// The real frame of the program in a real window: start-up to the first frame shown, and the
// CPU cost of one redraw with 0, 1 and 8 time windows on the sample recording.
//
//   bench_ui_frame [frames] [startup|redraw]   (both parts without the second argument)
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

#include "app/app.h"
#include "app/startup.h"
#include "platform/fonts.h"
#include "platform/window_loop.h"
#include "settings/credentials.h"
#include "shell/frame.h"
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
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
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
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x860x24", "-nolisten", "tcp", "-noreset", nullptr};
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
  int frames = 0;          // redraws measured after the start-up (0 = stop at the first frame)
  int report_fd = -1;      // where the child writes its figures
  double exec_wall = 0;    // wall clock before exec, from the parent (CLOCK_MONOTONIC ms)
};

struct Figures {
  double first_frame_ms = 0;  // exec to the first frame shown
  double first_frame_cpu_ms = 0;
  long first_frame_rss_kb = 0;
  double cpu = 0, ui = 0, submit = 0;  // per redraw, ms
  double overdraw = 0, triangles = 0;  // per redraw: covered area / window area, triangles
  double at_main = 0, at_client = 0, at_app = 0;  // exec to main(), to the toolkit ready, to the app built
  std::string gl_renderer;
};

class BenchClient final : public tv::FrameClient {
 public:
  BenchClient(std::unique_ptr<tv::AppClient> app, const RunOptions& o) : app_(std::move(app)), o_(o) {}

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
          area += std::abs((p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y)) * 0.5;
          ++tris;
        }
      }
      if (getenv("TVX_DUMP") && measured_ == 1)
        std::fprintf(stderr, "%-40s %6.2f  %d vtx\n", list->_OwnerName ? list->_OwnerName : "?",
                     (area - before) / (dd->DisplaySize.x * dd->DisplaySize.y), list->VtxBuffer.Size);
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
  const std::string args[] = {"--child", o.sample ? "1" : "0", std::to_string(o.time_windows),
                              std::to_string(o.frames), std::to_string(fds[1]), ""};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    const std::string wall = std::to_string(wall_ms());
    execl(self, self, args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(), args[4].c_str(),
          wall.c_str(), static_cast<char*>(nullptr));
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
  if (std::sscanf(text.c_str(), "%lf %lf %ld %lf %lf %lf %lf %lf %lf %lf %lf %255[^\n]", &f.first_frame_ms,
                  &f.first_frame_cpu_ms, &f.first_frame_rss_kb, &f.cpu, &f.ui, &f.submit, &f.overdraw, &f.triangles,
                  &f.at_main, &f.at_client, &f.at_app, renderer) < 11)
    return std::nullopt;
  f.gl_renderer = renderer;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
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
      h->c = std::make_unique<BenchClient>(std::make_unique<tv::AppClient>(tv::new_app(std::move(startup), ctx)), o);
      at_app = wall_ms() - o.exec_wall;
      h->out = &figures;
      return h;
    });
    if (!r) {
      std::fprintf(stderr, "bench_ui_frame: %s\n", r.error().c_str());
      return 1;
    }
    const std::string line = std::to_string(figures.first_frame_ms) + " " + std::to_string(figures.first_frame_cpu_ms) +
                             " " + std::to_string(figures.first_frame_rss_kb) + " " + std::to_string(figures.cpu) +
                             " " + std::to_string(figures.ui) + " " + std::to_string(figures.submit) + " " + std::to_string(figures.overdraw) + " " +
                             std::to_string(figures.triangles) + " " + std::to_string(at_main) + " " +
                             std::to_string(at_client) + " " + std::to_string(at_app) + " " +
                             figures.gl_renderer + "\n";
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
      std::printf("Font atlas %d×%d %s: %.1f ms, %.1f ms cpu\n", w, h, i == 0 ? "built " : "cached", wall_ms() - t0,
                  process_cpu_ms() - c0);
    }
    ImGui::DestroyContext();
  }
  if (part != "redraw")
    std::printf("Start-up to the first frame shown (wall ms, process CPU ms, resident MB; wall ms from exec to\n"
                "main(), in the window and toolkit set-up, in building the app, to the first frame shown):\n");
  struct Start {
    const char* name;
    bool sample;
  };
  for (const Start s : part == "redraw" ? std::vector<Start>{} : std::vector<Start>{Start{"no file, empty cache", false}, Start{"no file", false}, Start{"no file", false},
                        Start{"no file", false}, Start{"sample", true}, Start{"sample", true}, Start{"sample", true}}) {
    RunOptions o;
    o.sample = s.sample;
    if (auto f = run_child(self, o, home))
      std::printf("  %-22s %7.1f ms  %7.1f ms cpu  %6.1f MB   (main %.0f, window+toolkit %.0f, app %.0f, frame %.0f)\n",
                  s.name, f->first_frame_ms, f->first_frame_cpu_ms, f->first_frame_rss_kb / 1024.0, f->at_main,
                  f->at_client - f->at_main, f->at_app - f->at_client, f->first_frame_ms - f->at_app);
    else
      std::printf("  %-22s failed\n", s.name);
  }
  if (part != "startup") std::printf("One redraw, mean of %d (ms): cpu = ui + submit + raster\n", frames);
  struct Redraw {
    const char* name;
    bool sample;
    int windows;
  };
  std::string renderer;
  for (const Redraw d : part == "startup" ? std::vector<Redraw>{} : std::vector<Redraw>{Redraw{"no file", false, 0}, Redraw{"sample, no window", true, 0},
                         Redraw{"sample, 1 time window", true, 1}, Redraw{"sample, 8 time windows", true, 8}}) {
    RunOptions o;
    o.sample = d.sample;
    o.time_windows = d.windows;
    o.frames = frames;
    if (auto f = run_child(self, o, home)) {
      std::printf("  %-24s cpu %6.1f  ui %6.1f  submit %6.1f  raster %6.1f   fill %4.1f× window, %6.0f triangles\n",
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

// Program entry: `telvarin [file]`; only the first argument is opened.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include <imgui.h>

#include "app/startup.h"
#include "base/heap_pages.h"
#include "base/version.h"
#include "platform/window_loop.h"
#include "settings/credentials.h"
#include "shell/frame.h"

int main(int argc, char** argv) {
  tv::start_with_huge_heap_pages(argv);
  std::optional<std::filesystem::path> file;
  if (argc > 1) file = std::filesystem::path(argv[1]);

  tv::set_credential_store(tv::desktop_secret_store());
  // The file is read while the window opens.
  tv::StartupFile startup = tv::start_reading(std::move(file));

  tv::WindowOptions options;
  options.title = tv::app_title();
  options.width = 1200;
  options.height = 800;
  options.min_width = 720;
  options.min_height = 480;
  options.gpu_warmup = tv::program_gpu_warmup();
  tv::WindowLoop loop;
  auto r = loop.run(options, [&](tv::WindowLoop& l) -> std::unique_ptr<tv::FrameClient> {
    tv::CreationContext ctx{ImGui::GetCurrentContext(), &l};
    return std::make_unique<tv::AppClient>(tv::new_app(std::move(startup), ctx));
  });
  if (!r) {
    std::fprintf(stderr, "telvarin: %s\n", r.error().c_str());
    std::fflush(stderr);
    // Without waiting for the start-up file still being read: nothing of it can be shown.
    std::_Exit(1);
  }
  return 0;
}

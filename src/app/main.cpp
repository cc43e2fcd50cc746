// Program entry: `telvarin [file]`.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <imgui.h>

#include "app/app_version.h"
#include "base/lang.h"
#include "data/csv.h"
#include "platform/window_loop.h"

namespace {

// Until the application shell exists: the loaded recording's summary or the reader's message.
class FirstWindow final : public tv::FrameClient {
 public:
  // The file is read once, here, and each frame only draws the resulting text. A read error
  // becomes that text, so the window still opens.
  explicit FirstWindow(std::optional<std::filesystem::path> file) {
    if (!file) {
      text_ = tv::tr("Aucun fichier ouvert", "No file open");
      return;
    }
    auto ds = tv::read_csv_capture(*file);
    if (!ds) {
      text_ = ds.error();
      return;
    }
    // Time need not start at zero: samples from 10.0 to 72.5 last 62.5 s. Fewer than two samples
    // give 0, which also avoids reading the ends of an empty list.
    const double duration = ds->time.size() >= 2 ? ds->time.back() - ds->time.front() : 0.0;
    text_ = tv::trf("{}\n{} voies, {} échantillons, {:.3} s", "{}\n{} channels, {} samples, {:.3} s",
                    ds->source, ds->channels.size(), ds->time.size(), duration);
  }

  void update_frame(tv::WindowLoop&) override {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    ImGui::Begin("##main", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Drawn without formatting, so a percent sign in a file name or message is shown as it is.
    ImGui::TextUnformatted(text_.c_str());
    ImGui::End();
  }

 private:
  std::string text_;
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> file;
  if (argc > 1) file = std::filesystem::path(argv[1]);

  tv::WindowOptions options;
  options.title = tv::app_title();
  tv::WindowLoop loop;
  // The lambda holds `file` by reference, which works because `file` outlives the loop. Only a
  // failure of the loop itself gives exit code 1.
  auto r = loop.run(options, [&](tv::WindowLoop&) { return std::make_unique<FirstWindow>(file); });
  if (!r) {
    std::fprintf(stderr, "telvarin: %s\n", r.error().c_str());
    return 1;
  }
  return 0;
}

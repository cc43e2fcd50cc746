// For screenshot tests in a real window: the sample recording in a window loop, the wake-up
// event the next frame needs, and the current frame's pixels written to a PNG file.
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image_write.h>

#include "base/lang.h"
#include "data/csv.h"
#include "platform/plot_theme.h"
#include "platform/window_loop.h"
#include "plot_model/plot_window.h"

namespace tv::test {

// An event wakes the loop for the next frame (a repaint request made while a served one is
// still recorded can be lost).
inline void wake_next_frame() {
  SDL_Event ev{};
  ev.type = SDL_USEREVENT;
  SDL_PushEvent(&ev);
}

// The window's pixels as rendered, top row first.
inline bool write_frame_png(const std::string& path) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const int w = static_cast<int>(size.x), h = static_cast<int>(size.y);
  std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 4);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  stbi_flip_vertically_on_write(1);
  return stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4) != 0;
}

// A curve of the channel `name` (else the first) in colour `colour` of the Dark palette.
inline PlotCurve sample_curve(const Dataset& ds, const char* name, std::size_t colour) {
  const auto i = find_channel(ds, name);
  const Rgba c = theme_colors(0).palette[colour];
  return new_plot_curve(ds, i.value_or(0), {c.r, c.g, c.b, c.a});
}

// Runs a window loop titled `title`, in the Dark theme, on Client(sample recording, dir); a
// width or height of 0 keeps the window's default.
template <class Client>
void run_on_sample(const char* title, const char* dir, int width = 0, int height = 0) {
  const auto sample =
      std::filesystem::path(__FILE__).parent_path() / "../../examples/sample_lapping.csv";
  auto ds = read_csv_capture(sample);
  ASSERT_TRUE(ds) << ds.error();
  UI_THEME = 0;
  WindowOptions o;
  o.title = title;
  if (width > 0) o.width = width;
  if (height > 0) o.height = height;
  WindowLoop loop;
  auto r = loop.run(o, [&](WindowLoop&) { return std::make_unique<Client>(std::move(*ds), dir); });
  ASSERT_TRUE(r) << r.error();
}

}  // namespace tv::test

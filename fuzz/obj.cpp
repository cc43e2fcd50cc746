// The OBJ mesh reader on arbitrary text. The input is split at the first line "#MTL": before it
// the model, after it its material library "lib.mtl" (named by the model's own mtllib line, as
// in the seeds). A loaded mesh always keeps the invariants the renderers rely on.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "geo/mesh.h"

namespace {

void write(const std::filesystem::path& p, std::string_view s) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(s.data(), static_cast<std::streamsize>(s.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("tv_fuzz_obj_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = text.find("\n#MTL\n");
  write(dir / "model.obj", text.substr(0, cut));
  write(dir / "lib.mtl", cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 6));
  auto m = tv::load_obj_mesh(dir / "model.obj");
  if (!m) return 0;
  if (m->indices.empty() || m->indices.size() % 3 != 0 || m->materials.empty()) __builtin_trap();
  for (std::uint32_t i : m->indices)
    if (i >= m->vertices.size()) __builtin_trap();
  std::uint64_t next = 0;
  for (const auto& r : m->ranges) {
    if (r.first != next || r.material >= m->materials.size()) __builtin_trap();
    next += r.count;
  }
  if (next != m->indices.size()) __builtin_trap();
  for (const auto& t : m->materials)
    if (t.width == 0 || t.height == 0 || t.pixels.size() != std::size_t{t.width} * t.height * 4) __builtin_trap();
  return 0;
}

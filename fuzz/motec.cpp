// MoTeC .ld reader on arbitrary bytes: it must refuse or load, never crash or hang.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "data/motec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/tv_fuzz_motec_" + std::to_string(::getpid()) + ".ld";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  auto ds = tv::read_motec_ld(path);
  if (ds) {
    for (const auto& c : ds->channels)
      if (!c.time || c.time->size() != c.values.size()) __builtin_trap();
    if (ds->time.size() != 2) __builtin_trap();
  }
  return 0;
}

// PDS reader and its XML calibration scanner on arbitrary bytes: refuse or load, never crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "data/pds.h"
#include "data/pds_cal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The scanner on its own, so that inputs without a valid header still reach the XML code.
  auto cals = tv::read_pds_calibrations(std::span(data, size));
  (void)cals;
  static const std::string path = "/tmp/tv_fuzz_pds_" + std::to_string(::getpid()) + ".pds";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  auto ds = tv::read_pds(path);
  if (ds) {
    for (const auto& c : ds->channels)
      if (!c.time || c.time->size() != c.values.size()) __builtin_trap();
    if (ds->time.size() != 2) __builtin_trap();
  }
  return 0;
}

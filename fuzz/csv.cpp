// Logger CSV reader on arbitrary bytes: the input goes to a temporary file, which is read back.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/csv.h"

namespace {

// Loads each input twice, through the public reader and again split into small parts, and aborts
// when the outcomes differ or a result breaks the shape checked at the end. Both readers take a
// path, so the bytes go to one file per process, overwritten by each run; the process id in its
// name keeps parallel fuzzers apart.
std::string temp_path() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/tv_fuzz_csv_" + std::to_string(::getpid()) +
         ".csv";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = temp_path();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  // An empty input still leaves an empty file to read; the test only avoids handing fwrite a
  // pointer that may be null.
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  auto ds = tv::read_csv_capture(path);
  // Read in small parts on several threads: the same outcome, bit for bit.
  const auto parts = tv::csv_detail::read_csv(path, 3, 1 + size % 23);
  if (static_cast<bool>(parts) != static_cast<bool>(ds)) std::abort();
  if (!ds && parts.error() != ds.error()) std::abort();
  if (ds) {
    // Comparing bytes lets identical NaNs match, which == would reject, and tells 0.0 from -0.0.
    // Empty vectors skip memcmp because their data() may be null.
    auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
      return a.size() == b.size() &&
             (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
    };
    if (!same(parts->time, ds->time) || parts->channels.size() != ds->channels.size() ||
        parts->epoch_utc != ds->epoch_utc)
      std::abort();
    for (std::size_t j = 0; j < ds->channels.size(); ++j)
      if (parts->channels[j].name != ds->channels[j].name ||
          !same(parts->channels[j].values, ds->channels[j].values))
        std::abort();
  }
  if (ds) {
    // The shape every consumer relies on.
    if (ds->time.empty() || ds->channels.empty()) std::abort();
    for (const auto& c : ds->channels)
      if (c.values.size() != ds->time.size() || c.time) std::abort();
    for (double t : ds->time)
      if (std::isnan(t)) std::abort();
    // Negating the comparison makes a NaN epoch abort too, which a plain <= would let through.
    if (ds->epoch_utc && !(*ds->epoch_utc > 946684800.0)) std::abort();
  } else if (ds.error().empty()) {
    std::abort();
  }
  std::remove(path.c_str());
  return 0;
}

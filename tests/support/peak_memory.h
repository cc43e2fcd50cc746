// The process's peak resident memory, measured from a point a test chooses: the kernel's
// high-water mark, reset on request. Counts every thread of the process.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace tv::test {

// Resident memory now ("VmRSS") or at its peak since the last reset ("VmHWM"), in bytes.
inline std::uint64_t proc_status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size())) * 1024;
  return 0;
}

// Starts the peak afresh from now; false when the kernel does not allow it.
inline bool reset_peak_memory() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// How far the peak rose above the resident memory of the moment it was armed.
class PeakMemory {
 public:
  PeakMemory() : armed_(reset_peak_memory()), base_(proc_status_bytes("VmRSS")) {}
  bool armed() const { return armed_; }
  std::uint64_t rise() const {
    const std::uint64_t peak = proc_status_bytes("VmHWM");
    return peak > base_ ? peak - base_ : 0;
  }

 private:
  bool armed_;
  std::uint64_t base_;
};

}  // namespace tv::test

// Lists an archive and extracts every member (with a small inflation limit).
#include <cstddef>
#include <cstdint>

#include "data/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tv::Bytes archive(data, size);
  auto entries = tv::open_zip_archive(archive);
  if (!entries) return 0;
  for (const tv::ZipEntry& e : *entries) (void)tv::read_zip_entry(archive, e, 1 << 24);
  if (!entries->empty()) (void)tv::read_zip_member(archive, entries->front().name);
  return 0;
}

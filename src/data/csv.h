// Reader of the data logger's CSV captures.
#pragma once

#include <cstddef>
#include <filesystem>

#include "base/result.h"
#include "data/dataset.h"

namespace tv {

// The whole capture as one dataset on a master time axis, or one message. The rows of a large
// file are read in parts on the machine's cores.
Result<Dataset> read_csv_capture(const std::filesystem::path& path);

namespace csv_detail {
// The same, its rows read in parts of about `chunk_bytes` on up to `threads` threads; with
// `chunk_bytes` 0, as one stream on this thread. The outcome never depends on either. A file
// that changes between the parts' two passes is read again as a stream, which sets `read_again`.
Result<Dataset> read_csv(const std::filesystem::path& path, unsigned threads,
                         std::size_t chunk_bytes, bool* read_again = nullptr);
}  // namespace csv_detail

}  // namespace tv

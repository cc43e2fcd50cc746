// Opening a recording of any supported format, the reader chosen by the file's extension.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "data/dataset.h"

namespace tv {

// The extension, lower-cased, picks the reader: ld MoTeC, pds Cosworth, mat Pi Toolbox, ztx a
// WinTAX run folder or a lone segment archive, zip a WinTAX run when it holds a run header and
// a Pi Toolbox export otherwise, brx a save file (its dataset alone), anything else the logger
// CSV. Each reader's message is returned as it stands; a file that needs more memory than there
// is fails with not_enough_memory_to_open().
Result<Dataset> load_dataset_by_extension(const std::filesystem::path& path);

std::string not_enough_memory_to_open();

// Whether the path names a save file (extension brx, in any case): the open routine reads its
// lap settings and aliases too.
bool is_brx_path(const std::filesystem::path& path);

}  // namespace tv

// The channel glossary dialog.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace tv {

struct Dataset;

// The dialog body. A failed export or import leaves its message in `status`.
void glossary_dialog(const Dataset* ds, std::map<std::string, std::string>& glossary,
                     std::string& search, std::optional<std::string>& status);

// Largest glossary file read by the import.
inline constexpr std::size_t kMaxGlossaryFileBytes = 16u << 20;

}  // namespace tv

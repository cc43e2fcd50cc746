// The channel aliases dialog.
#pragma once

#include <vector>

namespace tv {

struct Dataset;
struct AliasConfig;

// Returns true when the user asked to apply the aliases.
bool aliases_dialog(const Dataset* ds, std::vector<AliasConfig>& aliases);

}  // namespace tv

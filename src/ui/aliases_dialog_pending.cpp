// Placeholder until the aliases dialog lands.
#include "ui/aliases_dialog.h"

namespace tv {

bool aliases_dialog(const Dataset*, std::vector<AliasConfig>&) { return false; }

}  // namespace tv

// Placeholder until the glossary dialog lands.
#include "ui/glossary_dialog.h"

namespace tv {

void glossary_dialog(const Dataset*, std::map<std::string, std::string>&, std::string&) {}

}  // namespace tv

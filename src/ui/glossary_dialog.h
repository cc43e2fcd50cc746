// The channel glossary dialog.
#pragma once

#include <map>
#include <string>

namespace tv {

struct Dataset;

void glossary_dialog(const Dataset* ds, std::map<std::string, std::string>& glossary, std::string& search);

}  // namespace tv

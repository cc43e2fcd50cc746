// The two pages of the user guide, each one complete HTML text.
#pragma once

#include <string>

namespace tv {

const std::string& user_guide_page_en();
const std::string& user_guide_page_fr();

}  // namespace tv

// Placeholder until the tab bar lands: nothing is drawn or asked for.
#include "ui/tab_bar.h"

namespace tv {

TabBarRequests show_tab_bar(const std::vector<std::string>&, std::string&, bool&, std::optional<std::size_t>,
                            std::size_t, bool) {
  return {};
}

}  // namespace tv

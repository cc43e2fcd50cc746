// The GNSS post-processing window: the session start, the GPS channels, the nearby bases, the
// download and alignment with its progress, and the summary of the applied correction.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "data/derived_channel.h"
#include "gnss/rtk_state.h"

namespace tv {

// Draws the window for one frame while `state.open` is set (nothing at all otherwise) and
// returns, once per finished alignment, the channels of the applied correction for the caller
// to install.
// The window's name for the toolkit: its title in the current language.
std::string rtk_window_title();
std::optional<std::vector<DerivedChannel>> show_rtk_window(RtkWindowState& state,
                                                           const RtkFrame& frame,
                                                           const Dataset& ds);

}  // namespace tv

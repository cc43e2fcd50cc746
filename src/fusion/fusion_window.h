// The fusion settings window.
#pragma once

namespace tv {

struct Dataset;
struct FusionConfig;

// Returns true when the user asked for a fusion run in this frame.
bool show_fusion_window(bool& open, const Dataset& ds, FusionConfig& config);

}  // namespace tv

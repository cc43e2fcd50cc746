// Several recordings combined on one timeline: aligned on their UTC clocks where they have one,
// on manual offsets otherwise. Nothing is resampled; every merged channel keeps its own times.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "data/dataset.h"

namespace tv {

struct MergeInput {
  Dataset dataset;
  std::string name;   // the text the source's channel-name prefix is made from
  double offset = 0;  // seconds; used when the source has no UTC clock
};

struct MergeOutput {
  Dataset dataset;
  std::vector<std::string> report;  // what was done, one line each
};

// The name trimmed of white space, every ":" made "_"; "source" when nothing is left.
std::string source_prefix_from_name(std::string_view name);

// Channels named "prefix:name", source by source in input order. The earliest UTC clock
// becomes time 0; sources without one sit at their manual offset.
Result<MergeOutput> merge_sources(const std::vector<MergeInput>& inputs);

}  // namespace tv

// Temporary pass-through channel filter so that the formula code links before the real filters
// land; delete this file when dsp.cpp arrives.
#include "compute/dsp.h"

namespace tv {

std::vector<double> apply_channel_filter(const Filter&, std::span<const double>,
                                         std::span<const double> values) {
  return std::vector<double>(values.begin(), values.end());
}

}  // namespace tv

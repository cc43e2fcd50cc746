// Numbers as text for messages and decoded values: the shortest decimal that reads back as
// the same value, in positional notation (no exponent), without a trailing ".0".
#pragma once

#include <string>

namespace tv {

// 1.5 → "1.5", 3.0 → "3", 1e20 → "100000000000000000000", 1e-7 → "0.0000001", NaN → "NaN".
std::string shortest_decimal_text(double v);
// The same for a single-precision value: 3.1f → "3.1".
std::string shortest_decimal_text(float v);

}  // namespace tv

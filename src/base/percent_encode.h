// Percent-encoding of text for URLs.
#pragma once

#include <string>
#include <string_view>

namespace tv {

// Bytes A–Z, a–z, 0–9, "-._~" and those of `also_keep` stay; every other byte becomes "%XX"
// with two upper-case hexadecimal digits.
std::string percent_encode(std::string_view s, std::string_view also_keep = {});

}  // namespace tv

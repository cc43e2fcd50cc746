// Small builders of RINEX text for the tests.
#pragma once

#include <string>
#include <string_view>

namespace tv::test {

// A header line: content in columns 0-59, then the label.
inline std::string hdr(std::string content, std::string_view label) {
  content.resize(60, ' ');
  return content + std::string(label) + "\n";
}

}  // namespace tv::test

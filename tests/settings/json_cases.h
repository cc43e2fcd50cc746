// Table-driven reading checks shared by the settings tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "settings/json.h"

namespace tv::test {

// One reading case: the input text and what must come of it. An expectation that starts
// like a JSON value is the compact text of the record read back; anything else is the
// reader's error, compared in full when it names a position and without it otherwise.
struct ReadCase {
  const char* json;
  const char* expect;
};

inline bool looks_like_json(std::string_view s) {
  return s == "null" || (!s.empty() && (s[0] == '{' || s[0] == '[' || s[0] == '"' ||
                                        (s[0] >= '0' && s[0] <= '9') || s[0] == '-'));
}

inline std::string strip_position(const std::string& e) {
  auto p = e.rfind(" at line ");
  return p == std::string::npos ? e : e.substr(0, p);
}

template <class T>
void check_reads(std::initializer_list<ReadCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = from_json<T>(c.json);
    std::string_view want = c.expect;
    if (looks_like_json(want)) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(to_json(*r), want);
    } else {
      ASSERT_FALSE(r.has_value()) << to_json(*r);
      if (want.find(" at line ") != std::string_view::npos)
        EXPECT_EQ(r.error(), want);
      else
        EXPECT_EQ(strip_position(r.error()), want);
    }
  }
}

}  // namespace tv::test

/*
 * Loads zlib at run time through a list of name and pointer pairs and calls it through the filled
 * pointers, then makes the load fail once at the library and once at a symbol, where the error
 * must name the culprit and both pointers must stay null.
 */
#include "base/shared_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/lang.h"

namespace tv {
namespace {

// Holds the messages in English for a scope; the destructor puts the earlier language back even
// when a failed ASSERT leaves the test early.
struct English {
  English() : was(UI_LANG.exchange(1)) {}
  ~English() { UI_LANG = was; }
  unsigned char was;
};

TEST(SharedLibrary, BindsTheEntryPointsOfTheLoadedLibrary) {
  decltype(&zlibVersion) version = nullptr;
  decltype(&crc32) checksum = nullptr;
  ASSERT_TRUE(load_shared_library("libz.so.1", {symbol_slot("zlibVersion", version), symbol_slot("crc32", checksum)}));
  // The program links zlib itself: the same library, so the same functions.
  EXPECT_EQ(version, &zlibVersion);
  EXPECT_STREQ(version(), zlibVersion());
  const unsigned char abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(checksum(0, abc, 3), 0x352441c2u);
}

TEST(SharedLibrary, AFailureNamesWhatIsMissingAndFillsNoSlot) {
  English en;
  decltype(&zlibVersion) version = nullptr;
  decltype(&crc32) checksum = nullptr;
  // The first row asks for crc32, which zlib does have, so only the absent library can make it
  // fail.
  const struct {
    const char* soname;
    const char* missing_symbol;
    const char* named;
  } cases[] = {
      {"libtelvarin-absent.so.9", "crc32", "Cannot load the library libtelvarin-absent.so.9"},
      {"libz.so.1", "no_such_entry_point", "The library libz.so.1 lacks no_such_entry_point"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.soname);
    const auto r = load_shared_library(c.soname, {symbol_slot("zlibVersion", version), symbol_slot(c.missing_symbol, checksum)});
    ASSERT_FALSE(r);
    // A substring search, so the message may carry more text around the expected part.
    EXPECT_NE(r.error().find(c.named), std::string::npos) << r.error();
    EXPECT_EQ(version, nullptr);  // found before the missing one, yet not filled
    EXPECT_EQ(checksum, nullptr);
  }
}

}  // namespace
}  // namespace tv

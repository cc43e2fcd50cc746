// The built-in reference of the formula language: sections of entries, and the search over them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tv {

struct ReferenceEntry {
  const char* syntax;
  const char* fr;
  const char* en;
  const char* example;  // empty for the recipes
};

struct ReferenceSection {
  const char* title_fr;
  const char* title_en;
  std::span<const ReferenceEntry> entries;
};

std::span<const ReferenceSection> function_reference_sections();

// The search text as it is matched: trimmed, then lower-cased (full Unicode lower-casing).
std::string reference_query(std::string_view search);

// Whether `entry` is shown for `query` (already made by reference_query): an empty query shows
// everything; otherwise the syntax or either description contains it, case-insensitively.
bool reference_entry_matches(const ReferenceEntry& entry, std::string_view query);

}  // namespace tv

// JSON of the lap, alias and glossary records, and the glossary file.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "settings/json.h"
#include "settings/lap_settings.h"

namespace tv {

template <> const EnumDesc& json_enum<Edge>();
template <> const RecordDesc& json_record<TriggerConfig>();
template <> const RecordDesc& json_record<GateConfig>();
template <> const RecordDesc& json_record<LapConfig>();
template <> const RecordDesc& json_record<AliasCandidate>();
template <> const RecordDesc& json_record<AliasConfig>();
template <> const RecordDesc& json_record<GlossaryEntry>();

// The glossary as the program holds it: channel name → description, in byte order.
using Glossary = std::map<std::string, std::string>;

// The persisted form: entries in ascending byte order of the channel name.
std::vector<GlossaryEntry> glossary_entries(const Glossary& g);

// Glossary file: the indented JSON array of the entries.
std::string glossary_file_text(const Glossary& g);
Result<void> export_glossary(const std::filesystem::path& path, const Glossary& g);

// Applies a glossary file's entries in file order (a later entry for a channel wins; channels
// the file does not name keep their text). A file that cannot be read or is not a JSON list
// of entries changes nothing; the result is then false.
bool apply_glossary_text(std::string_view text, Glossary& g);
bool import_glossary(const std::filesystem::path& path, Glossary& g);

}  // namespace tv

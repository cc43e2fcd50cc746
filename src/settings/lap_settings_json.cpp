/*
 * Binds the lap, alias and glossary records to their JSON keys and moves the glossary between its
 * map and its file. The generic codecs fetch each table through json_record or json_enum, so
 * nested records such as the trigger inside LapConfig resolve by themselves. Export flattens the
 * map into a list and writes it indented; import parses such a list and merges it into the
 * caller's map.
 */
#include "settings/lap_settings_json.h"

#include "base/file.h"

namespace tv {

namespace {
// Must follow the order of Edge's enumerators: the codec casts between index and value, so
// "Falling" at index 1 reads as Edge::Falling.
constexpr std::string_view kEdgeNames[] = {"Rising", "Falling", "Both"};
}

template <> const EnumDesc& json_enum<Edge>() {
  static constexpr EnumDesc d{kEdgeNames, {}, 0};
  return d;
}

template <> const RecordDesc& json_record<TriggerConfig>() {
  // Static because the returned descriptor keeps a span over this table.
  static constexpr FieldDesc f[] = {
      field<&TriggerConfig::channel>("channel"),
      field<&TriggerConfig::threshold>("threshold"),
      field<&TriggerConfig::edge>("edge", Missing::Default),
  };
  static constexpr RecordDesc d{"struct TriggerConfig", f};
  return d;
}

// TupleCodec changes only the expectation in error messages; each point is still a two-element
// array.
template <> const RecordDesc& json_record<GateConfig>() {
  using Point = TupleCodec<std::array<double, 2>>;
  static constexpr FieldDesc f[] = {
      field<&GateConfig::a, Point>("a"),
      field<&GateConfig::b, Point>("b"),
  };
  static constexpr RecordDesc d{"struct GateConfig", f};
  return d;
}

template <> const RecordDesc& json_record<LapConfig>() {
  // With every key optional, {} reads as a default LapConfig with min_lap_s 5.0.
  static constexpr FieldDesc f[] = {
      field<&LapConfig::manual>("manual", Missing::Default),
      field<&LapConfig::trigger>("trigger", Missing::Default),
      field<&LapConfig::gate>("gate", Missing::Default),
      field<&LapConfig::min_lap_s>("min_lap_s", Missing::Default),
  };
  static constexpr RecordDesc d{"struct LapConfig", f};
  return d;
}

template <> const RecordDesc& json_record<AliasCandidate>() {
  static constexpr FieldDesc f[] = {
      field<&AliasCandidate::channel>("channel"),
      field<&AliasCandidate::scale>("scale", Missing::Default),
      field<&AliasCandidate::offset>("offset", Missing::Default),
  };
  static constexpr RecordDesc d{"struct AliasCandidate", f};
  return d;
}

template <> const RecordDesc& json_record<AliasConfig>() {
  static constexpr FieldDesc f[] = {
      field<&AliasConfig::target>("target"),
      field<&AliasConfig::candidates>("candidates", Missing::Default),
  };
  static constexpr RecordDesc d{"struct AliasConfig", f};
  return d;
}

template <> const RecordDesc& json_record<GlossaryEntry>() {
  static constexpr FieldDesc f[] = {
      field<&GlossaryEntry::channel>("channel"),
      field<&GlossaryEntry::description>("description"),
  };
  static constexpr RecordDesc d{"struct GlossaryEntry", f};
  return d;
}

std::vector<GlossaryEntry> glossary_entries(const Glossary& g) {
  std::vector<GlossaryEntry> out;
  out.reserve(g.size());
  // Positional initialisation: swapping GlossaryEntry's two string members would still compile but
  // exchange their contents.
  for (const auto& [ch, text] : g) out.push_back({ch, text});
  return out;
}

std::string glossary_file_text(const Glossary& g) {
  return to_json_pretty(glossary_entries(g));
}

Result<void> export_glossary(const std::filesystem::path& path, const Glossary& g) {
  return write_file_atomic(path, glossary_file_text(g));
}

bool apply_glossary_text(std::string_view text, Glossary& g) {
  // The whole list is parsed before g is touched, so a bad last entry leaves no partial merge.
  auto entries = from_json<std::vector<GlossaryEntry>>(text);
  if (!entries) return false;
  for (auto& e : *entries) g[std::move(e.channel)] = std::move(e.description);
  return true;
}

bool import_glossary(const std::filesystem::path& path, Glossary& g) {
  auto text = read_text_file(path);
  return text && apply_glossary_text(*text, g);
}

}  // namespace tv

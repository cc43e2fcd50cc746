// Where an imported model sits on the earth: our .georef.json beside the model and the
// metadata.xml of photogrammetry exports.
#include <charconv>
#include <cmath>
#include <system_error>

#include "base/file.h"
#include "base/lang.h"
#include "base/utf.h"
#include "geo/splat.h"

namespace tv {

// Appends to the whole file name instead of replacing the extension, so scan.ply gives
// scan.ply.georef.json.
std::filesystem::path georef_json_path(const std::filesystem::path& model) {
  std::filesystem::path p = model;
  p += ".georef.json";
  return p;
}

// A file that cannot be read and JSON that does not convert both come back as no value, so the
// caller cannot tell them apart.
std::optional<GeoRef> load_georef_json(const std::filesystem::path& model) {
  auto text = read_text_file(georef_json_path(model));
  if (!text) return std::nullopt;
  auto g = from_json<GeoRef>(*text);
  if (!g) return std::nullopt;
  return *g;
}

std::string georef_json_text(const GeoRef& g) { return to_json_pretty(g, NonFinite::Null); }

Result<void> save_georef_json(const GeoRef& g, const std::filesystem::path& model) {
  return write_file_atomic(georef_json_path(model), georef_json_text(g));
}

// An unknown key gives the field count, one past the last valid index, so test for it before
// indexing.
std::size_t visit_georef_field(std::string_view key) {
  const auto fields = json_record<GeoRef>().fields;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].key == key) return i;
  return fields.size();
}

// ---- metadata.xml -------------------------------------------------------------------------

std::optional<std::filesystem::path> find_metadata_xml(const std::filesystem::path& model) {
  // Four folders at most are tried, nearest first: for /a/b/c/d/m.ply they are /a/b/c/d, /a/b/c,
  // /a/b and /a.
  std::filesystem::path dir = model.parent_path();
  for (int level = 0; level < 4; ++level) {
    // With an error code the check does not throw: a folder that cannot be read counts as having
    // no file and the climb goes on.
    std::error_code ec;
    const auto candidate = dir / "metadata.xml";
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    // A relative path climbs to an empty folder, which was just tried as the current directory and
    // has no parent.
    if (dir.empty()) break;
    std::filesystem::path up = dir.parent_path();
    if (up == dir) break;  // the root
    dir = std::move(up);
  }
  return std::nullopt;
}

// A plain text search for the first bare opening tag, not an XML parse: a tag with attributes is
// not found and entities stay undecoded. The closing bracket in the pattern keeps SRS from
// matching SRSOrigin.
std::optional<std::string> xml_tag_text(std::string_view text, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const std::size_t a = text.find(open);
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t from = a + open.size();
  const std::size_t b = text.find(close, from);
  if (b == std::string_view::npos) return std::nullopt;
  return std::string(trim_unicode(text.substr(from, b - from)));
}

namespace {

// Comma-separated decimal numbers, white space around each removed. Nothing when a piece does
// not read as a whole number.
std::optional<std::vector<double>> parse_number_list(std::string_view s) {
  std::vector<double> out;
  for (;;) {
    const std::size_t comma = s.find(',');
    std::string_view piece = trim_unicode(s.substr(0, comma));
    // std::from_chars takes no leading plus, so one is dropped, but not before a second sign: +-5
    // stays whole and is refused.
    if (piece.starts_with('+') && !piece.substr(1).starts_with('-') && !piece.substr(1).starts_with('+'))
      piece.remove_prefix(1);
    double v = 0.0;
    const char* end = piece.data() + piece.size();
    auto r = std::from_chars(piece.data(), end, v);
    // An empty piece fails the whole list, so a trailing comma is refused. The words inf and nan
    // do read as numbers, which leaves range checks to the caller.
    if (piece.empty() || r.ec != std::errc{} || r.ptr != end) return std::nullopt;
    out.push_back(v);
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

Result<MetadataOrigin> parse_metadata_xml(std::string_view text) {
  auto srs = xml_tag_text(text, "SRS");
  if (!srs) return fail(tr("metadata.xml : balise <SRS> absente.", "metadata.xml: missing <SRS> tag."));
  if (!srs->starts_with("ENU:"))
    return fail(trf("metadata.xml : repère non géré — « {} ».",
                    "metadata.xml: unsupported reference frame — “{}”.", *srs));
  const std::string_view rest = std::string_view(*srs).substr(4);
  auto ll = parse_number_list(rest);
  // Latitude comes first: ENU:45.5,3.25 gives latitude 45.5 and longitude 3.25. The negated
  // comparisons also refuse NaN.
  if (!ll || ll->size() != 2 || !(std::fabs((*ll)[0]) <= 90.0) || !(std::fabs((*ll)[1]) <= 180.0))
    return fail(trf("metadata.xml : origine ENU illisible — « {} ».",
                    "metadata.xml: unreadable ENU origin — “{}”.", rest));
  MetadataOrigin m;
  m.lat = (*ll)[0];
  m.lon = (*ll)[1];
  // The tag is optional and without it the offset keeps its default; present but unreadable, it
  // fails the whole parse.
  if (auto o = xml_tag_text(text, "SRSOrigin")) {
    auto off = parse_number_list(*o);
    // An infinite or NaN offset would move the model out of any view: refused as unreadable.
    if (!off || off->size() != 3 || !std::isfinite((*off)[0]) || !std::isfinite((*off)[1]) ||
        !std::isfinite((*off)[2]))
      return fail(trf("metadata.xml : <SRSOrigin> illisible — « {} ».",
                      "metadata.xml: unreadable <SRSOrigin> — “{}”.", *o));
    m.offset = {(*off)[0], (*off)[1], (*off)[2]};
  }
  return m;
}

Result<MetadataOrigin> read_metadata_xml(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return fail(trf("{} : {}", "{}: {}", path_display(path), text.error()));
  if (!is_valid_utf8(*text))
    return fail(trf("{} : {}", "{}: {}", path_display(path),
                    tr("le contenu n'est pas du texte UTF-8 valide", "stream did not contain valid UTF-8")));
  return parse_metadata_xml(*text);
}

}  // namespace tv

#include "settings/georef.h"

#include "base/file.h"

namespace tv {

template <> const RecordDesc& json_record<GeoRef>() {
  static constexpr FieldDesc f[] = {
      field<&GeoRef::lat>("lat"),
      field<&GeoRef::lon>("lon"),
      field<&GeoRef::alt>("alt"),
      field<&GeoRef::yaw_deg>("yaw_deg"),
      field<&GeoRef::pitch_deg>("pitch_deg"),
      field<&GeoRef::roll_deg>("roll_deg"),
      field<&GeoRef::scale>("scale"),
      field<&GeoRef::z_up>("z_up", Missing::Default),
      field<&GeoRef::axes>("axes", Missing::Default),
  };
  static constexpr RecordDesc d{"struct GeoRef", f};
  return d;
}

int georef_axes(const GeoRef& g) {
  if (g.axes == 0) return g.z_up ? 2 : 1;
  if (g.axes <= 3) return g.axes;
  return 1;
}

std::filesystem::path georef_path(const std::filesystem::path& model) {
  std::filesystem::path p = model;
  p += ".georef.json";
  return p;
}

std::optional<GeoRef> read_georef_file(const std::filesystem::path& model) {
  auto text = read_text_file(georef_path(model));
  if (!text) return std::nullopt;
  auto g = from_json<GeoRef>(*text);
  if (!g) return std::nullopt;
  return *g;
}

Result<void> write_georef_file(const std::filesystem::path& model, const GeoRef& g) {
  // Clamped reals: the file must always read back.
  return write_file_atomic(georef_path(model), to_json_pretty(g, NonFinite::Clamp));
}

}  // namespace tv

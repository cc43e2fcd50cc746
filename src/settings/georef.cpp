/*
 * Ties the GeoRef record to its JSON keys and settles which axis code a record stands for.
 */
#include "settings/georef.h"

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

// A set code wins over z_up: axes 3 with z_up true gives 3, axes 0 with z_up true gives 2, axes 7
// gives 1.
int georef_axes(const GeoRef& g) {
  if (g.axes == 0) return g.z_up ? 2 : 1;
  if (g.axes <= 3) return g.axes;
  return 1;
}

}  // namespace tv

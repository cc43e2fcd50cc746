/*
 * Describes the curve and window records to the JSON code, one table row per persisted member.
 * Members declared in the record itself go through field, while those inherited from CurveSettings
 * or WindowSettings go through field_of. The tables only map names to members: the ranges declared
 * beside the fields are not applied here, so a value out of range has to be clamped when the
 * layout is applied.
 */
#include "settings/window_settings_json.h"

namespace tv {

template <> const RecordDesc& json_record<CurveConfig>() {
  constexpr Missing D = Missing::Default;
  using C = CurveConfig;
  // A pointer to an inherited member has the base class in its type: &C::color is a member pointer
  // of CurveSettings. field_of therefore gets the record type as an explicit argument. channel,
  // color and filter do not pass Missing::Default, unlike the rows after them.
  static constexpr FieldDesc f[] = {
      field<&C::channel>("channel"),
      field_of<C, &C::color>("color"),
      field_of<C, &C::filter>("filter"),
      field_of<C, &C::y_mode>("y_mode", D),
      field_of<C, &C::hidden>("hidden", D),
      field_of<C, &C::shift_x>("shift_x", D),
      field_of<C, &C::ref_lines>("ref_lines", D),
      field_of<C, &C::area>("area", D),
      field_of<C, &C::man_top>("man_top", D),
      field_of<C, &C::man_bottom>("man_bottom", D),
      field_of<C, &C::best_fit>("best_fit", D),
      field_of<C, &C::x_axis>("x_axis", D),
  };
  static constexpr RecordDesc d{"struct CurveConfig", f};
  return d;
}

template <> const RecordDesc& json_record<WindowConfig>() {
  constexpr Missing D = Missing::Default;
  using W = WindowConfig;
  // Only title, y_layout and curves leave out Missing::Default. The other rows pass it, so a
  // layout saved before one of those settings existed can still be read. Rows for every window
  // kind are present whatever the value of kind.
  static constexpr FieldDesc f[] = {
      field<&W::title>("title"),
      field<&W::y_layout>("y_layout"),
      field<&W::curves>("curves"),
      field_of<W, &W::kind>("kind", D),
      field<&W::rect>("rect", D),
      field_of<W, &W::cursor_mode>("cursor_mode", D),
      field_of<W, &W::value_mode>("value_mode", D),
      field_of<W, &W::step_ms>("step_ms", D),
      field_of<W, &W::snap_auto>("snap_auto", D),
      field_of<W, &W::show_minmax>("show_minmax", D),
      field<&W::area_heights>("area_heights", D),
      field_of<W, &W::fx3d>("fx3d", D),
      field_of<W, &W::fx3d_yaw>("fx3d_yaw", D),
      field_of<W, &W::fx3d_pitch>("fx3d_pitch", D),
      field_of<W, &W::fx3d_zoom>("fx3d_zoom", D),
      field_of<W, &W::xy_mode>("xy_mode", D),
      field_of<W, &W::xy_points>("xy_points", D),
      field_of<W, &W::xy_marker>("xy_marker", D),
      field_of<W, &W::xy_point_radius>("xy_point_radius", D),
      field_of<W, &W::xy_point_filled>("xy_point_filled", D),
      field<&W::xy_x_curves>("xy_x_curves", D),
      field_of<W, &W::table_hz>("table_hz", D),
      field_of<W, &W::hist_bins>("hist_bins", D),
      field_of<W, &W::hist_percent>("hist_percent", D),
      field_of<W, &W::hist_overlay>("hist_overlay", D),
      field_of<W, &W::hist_follow>("hist_follow", D),
      field_of<W, &W::psd_nfft>("psd_nfft", D),
      field_of<W, &W::psd_db>("psd_db", D),
      field_of<W, &W::psd_window>("psd_window", D),
      field_of<W, &W::psd_follow>("psd_follow", D),
      field_of<W, &W::rain_nfft>("rain_nfft", D),
      field_of<W, &W::rain_db>("rain_db", D),
      field_of<W, &W::rain_follow>("rain_follow", D),
      field_of<W, &W::gg_follow>("gg_follow", D),
      field_of<W, &W::gg_max>("gg_max", D),
      field_of<W, &W::trend_stat>("trend_stat", D),
      field_of<W, &W::bars_follow>("bars_follow", D),
      field_of<W, &W::xyz_yaw>("xyz_yaw", D),
      field_of<W, &W::xyz_pitch>("xyz_pitch", D),
      field_of<W, &W::xyz_zoom>("xyz_zoom", D),
      field_of<W, &W::xyz_persp>("xyz_persp", D),
      field_of<W, &W::xyz_connect>("xyz_connect", D),
      field_of<W, &W::xyz_follow>("xyz_follow", D),
  };
  // 37 shared settings plus 6 members of WindowConfig itself. A new setting needs its row above
  // and this count raised with it, and a row dropped by mistake stops the build.
  static_assert(std::size(f) == 43);
  static constexpr RecordDesc d{"struct WindowConfig", f};
  return d;
}

}  // namespace tv

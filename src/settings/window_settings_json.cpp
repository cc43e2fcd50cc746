#include "settings/window_settings_json.h"

namespace tv {

template <> const RecordDesc& json_record<CurveConfig>() {
  constexpr Missing D = Missing::Default;
  using C = CurveConfig;
  static constexpr FieldDesc f[] = {
      field<&C::channel>("channel"),
      field<&C::color>("color"),
      field<&C::filter>("filter"),
      field<&C::y_mode>("y_mode", D),
      field<&C::hidden>("hidden", D),
      field<&C::shift_x>("shift_x", D),
      field<&C::ref_lines>("ref_lines", D),
      field<&C::area>("area", D),
      field<&C::man_top>("man_top", D),
      field<&C::man_bottom>("man_bottom", D),
      field<&C::best_fit>("best_fit", D),
      field<&C::x_axis>("x_axis", D),
  };
  static constexpr RecordDesc d{"struct CurveConfig", f};
  return d;
}

template <> const RecordDesc& json_record<WindowConfig>() {
  constexpr Missing D = Missing::Default;
  using W = WindowConfig;
  static constexpr FieldDesc f[] = {
      field<&W::title>("title"),
      field<&W::y_layout>("y_layout"),
      field<&W::curves>("curves"),
      field<&W::kind>("kind", D),
      field<&W::rect>("rect", D),
      field<&W::cursor_mode>("cursor_mode", D),
      field<&W::value_mode>("value_mode", D),
      field<&W::step_ms>("step_ms", D),
      field<&W::snap_auto>("snap_auto", D),
      field<&W::show_minmax>("show_minmax", D),
      field<&W::area_heights>("area_heights", D),
      field<&W::fx3d>("fx3d", D),
      field<&W::fx3d_yaw>("fx3d_yaw", D),
      field<&W::fx3d_pitch>("fx3d_pitch", D),
      field<&W::fx3d_zoom>("fx3d_zoom", D),
      field<&W::xy_mode>("xy_mode", D),
      field<&W::xy_points>("xy_points", D),
      field<&W::xy_marker>("xy_marker", D),
      field<&W::xy_point_radius>("xy_point_radius", D),
      field<&W::xy_point_filled>("xy_point_filled", D),
      field<&W::xy_x_curves>("xy_x_curves", D),
      field<&W::table_hz>("table_hz", D),
      field<&W::hist_bins>("hist_bins", D),
      field<&W::hist_percent>("hist_percent", D),
      field<&W::hist_overlay>("hist_overlay", D),
      field<&W::hist_follow>("hist_follow", D),
      field<&W::psd_nfft>("psd_nfft", D),
      field<&W::psd_db>("psd_db", D),
      field<&W::psd_window>("psd_window", D),
      field<&W::psd_follow>("psd_follow", D),
      field<&W::rain_nfft>("rain_nfft", D),
      field<&W::rain_db>("rain_db", D),
      field<&W::rain_follow>("rain_follow", D),
      field<&W::gg_follow>("gg_follow", D),
      field<&W::gg_max>("gg_max", D),
      field<&W::trend_stat>("trend_stat", D),
      field<&W::bars_follow>("bars_follow", D),
      field<&W::xyz_yaw>("xyz_yaw", D),
      field<&W::xyz_pitch>("xyz_pitch", D),
      field<&W::xyz_zoom>("xyz_zoom", D),
      field<&W::xyz_persp>("xyz_persp", D),
      field<&W::xyz_connect>("xyz_connect", D),
      field<&W::xyz_follow>("xyz_follow", D),
  };
  static_assert(std::size(f) == 43);
  static constexpr RecordDesc d{"struct WindowConfig", f};
  return d;
}

}  // namespace tv

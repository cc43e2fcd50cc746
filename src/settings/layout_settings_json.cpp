/*
 * Describes the web, preference, tab and layout records to the JSON code as constant tables. Each
 * json_record specialization pairs member pointers with their JSON keys in a constexpr array, then
 * wraps the array and the record's name in a descriptor that it returns by reference. No value is
 * read or written here and there is no mutable state, so the functions can be called in any order.
 */
#include "settings/layout_settings_json.h"

namespace tv {

template <> const RecordDesc& json_record<WebSettings>() {
  // Missing::Default is passed on every row, so a file may leave out a key; the member then stays
  // an unset optional, which http_limits and web_base_url turn into a default.
  constexpr Missing D = Missing::Default;
  using W = WebSettings;
  static constexpr FieldDesc f[] = {
      field<&W::open_meteo_url>("open_meteo_url", D),
      field<&W::opentopodata_url>("opentopodata_url", D),
      field<&W::maptiler_url>("maptiler_url", D),
      field<&W::esri_url>("esri_url", D),
      field<&W::osm_url>("osm_url", D),
      field<&W::overpass_url>("overpass_url", D),
      field<&W::euref_url>("euref_url", D),
      field<&W::noaa_url>("noaa_url", D),
      field<&W::ngs_url>("ngs_url", D),
      field<&W::epn_url>("epn_url", D),
      field<&W::arcgis_url>("arcgis_url", D),
      field<&W::caster_url>("caster_url", D),
      field<&W::connect_timeout_s>("connect_timeout_s", D),
      field<&W::stall_timeout_s>("stall_timeout_s", D),
      field<&W::max_response_mb>("max_response_mb", D),
      field<&W::map_user_agent>("map_user_agent", D),
      field<&W::map_cache_tiles>("map_cache_tiles", D),
  };
  // Static storage keeps the returned reference valid after the call.
  static constexpr RecordDesc d{"struct WebSettings", f};
  return d;
}

template <> const RecordDesc& json_record<Prefs>() {
  // theme and lang also have rows under the same keys in the LayoutConfig table. The two tables
  // are independent, so a change here does not reach the other.
  static constexpr FieldDesc f[] = {
      field<&Prefs::theme>("theme", Missing::Default),
      field<&Prefs::lang>("lang", Missing::Default),
      field<&Prefs::web>("web", Missing::Default),
  };
  static constexpr RecordDesc d{"struct Prefs", f};
  return d;
}

template <> const RecordDesc& json_record<TabConfig>() {
  constexpr Missing D = Missing::Default;
  static constexpr FieldDesc f[] = {
      field<&TabConfig::name>("name", D),
      field<&TabConfig::windows>("windows", D),
      field<&TabConfig::map_open>("map_open", D),
      field<&TabConfig::map_rect>("map_rect", D),
      field<&TabConfig::map_lat>("map_lat", D),
      field<&TabConfig::map_lng>("map_lng", D),
  };
  static constexpr RecordDesc d{"struct TabConfig", f};
  return d;
}

template <> const RecordDesc& json_record<LayoutConfig>() {
  constexpr Missing D = Missing::Default;
  using L = LayoutConfig;
  // windows and map_open have rows both here and in the TabConfig table. The strings are the keys
  // in saved files: a member can be renamed freely, but a renamed key makes the old entry count as
  // missing.
  static constexpr FieldDesc f[] = {
      field<&L::tabs>("tabs", D),
      field<&L::active_tab>("active_tab", D),
      field<&L::mode>("mode", D),
      field<&L::lang>("lang", D),
      field<&L::theme>("theme", D),
      field<&L::fusion>("fusion", D),
      field<&L::channel_cals>("channel_cals", D),
      field<&L::channel_filters>("channel_filters", D),
      field<&L::virtual_channels>("virtual_channels", D),
      field<&L::maptiler_key>("maptiler_key", D),
      field<&L::laps>("laps", D),
      field<&L::channel_sort_az>("channel_sort_az", D),
      field<&L::touch_mode>("touch_mode", D),
      field<&L::touch_zoom>("touch_zoom", D),
      field<&L::aliases>("aliases", D),
      field<&L::glossary>("glossary", D),
      field<&L::windows>("windows", D),
      field<&L::map_open>("map_open", D),
  };
  static constexpr RecordDesc d{"struct LayoutConfig", f};
  return d;
}

}  // namespace tv

/*
 * Tables that tie the JSON keys of the fusion settings to struct members. read_record and
 * write_record in json.cpp walk them, so one table serves both directions, and its order is the
 * order of the written keys. The same order gives the positions when a record is read from a JSON
 * array, so moving or inserting an entry changes what such an array means.
 */
#include "settings/fusion_settings_json.h"

namespace tv {

template <> const RecordDesc& json_record<InputRef>() {
  // A missing channel is accepted in an object but not in an array: {"mult": 2.0} reads and leaves
  // channel as it was, while [] fails.
  static constexpr FieldDesc f[] = {
      field<&InputRef::channel>("channel", Missing::DefaultInObject),
      field<&InputRef::mult>("mult"),
  };
  // Static, because the caller gets a reference that must outlive the call.
  static constexpr RecordDesc d{"struct InputRef", f};
  return d;
}

// Each entry may be absent, so {} and [] are both accepted and leave the object's values as they
// were. The defaults therefore come from the struct's initialisers, not from this table.
template <> const RecordDesc& json_record<MonoConfig>() {
  constexpr Missing D = Missing::Default;
  using M = MonoConfig;
  static constexpr FieldDesc f[] = {
      field<&M::sigma_acc>("sigma_acc", D),
      field<&M::sigma_gyro>("sigma_gyro", D),
      field<&M::sigma_acc_bias>("sigma_acc_bias", D),
      field<&M::sigma_gyro_bias>("sigma_gyro_bias", D),
      field<&M::sigma_pos_h>("sigma_pos_h", D),
      field<&M::sigma_pos_v>("sigma_pos_v", D),
      field<&M::sigma_vel_h>("sigma_vel_h", D),
      field<&M::sigma_vel_v>("sigma_vel_v", D),
      field<&M::sigma_nhc_lat>("sigma_nhc_lat", D),
      field<&M::sigma_nhc_vert>("sigma_nhc_vert", D),
      field<&M::sigma_zupt>("sigma_zupt", D),
      field<&M::nhc_lat_accel_gate>("nhc_lat_accel_gate", D),
      field<&M::nhc_lat_inflate>("nhc_lat_inflate", D),
      field<&M::gate_chi2>("gate_chi2", D),
      field<&M::zupt_speed>("zupt_speed", D),
      field<&M::straight_recal>("straight_recal", D),
      field<&M::straight_lat_gate>("straight_lat_gate", D),
      field<&M::straight_speed>("straight_speed", D),
      field<&M::sigma_straight_yaw_deg>("sigma_straight_yaw_deg", D),
      field<&M::sigma_straight_roll_deg>("sigma_straight_roll_deg", D),
      field<&M::roll_gyro_only>("roll_gyro_only", D),
  };
  static constexpr RecordDesc d{"struct MonoConfig", f};
  return d;
}

template <> const RecordDesc& json_record<FusionConfig>() {
  constexpr Missing D = Missing::Default;
  using F = FusionConfig;
  // Entries without D must be present in an object. An array may stop early only after
  // init_speed_gate, the last of them, since whatever is absent beyond it has a default.
  static constexpr FieldDesc f[] = {
      field<&F::mode>("mode", D),
      field<&F::ax>("ax"),
      field<&F::ay>("ay"),
      field<&F::az>("az"),
      field<&F::wx>("wx"),
      field<&F::wy>("wy"),
      field<&F::wz>("wz"),
      field<&F::mx>("mx", D),
      field<&F::my>("my", D),
      field<&F::mz>("mz", D),
      field<&F::gps_lat>("gps_lat"),
      field<&F::gps_lon>("gps_lon"),
      field<&F::gps_alt>("gps_alt"),
      field<&F::gps_speed>("gps_speed"),
      field<&F::gps_course>("gps_course"),
      field<&F::lever>("lever"),
      field<&F::gyro_noise>("gyro_noise"),
      field<&F::accel_noise>("accel_noise"),
      field<&F::gyro_bias_std>("gyro_bias_std"),
      field<&F::gyro_bias_tau>("gyro_bias_tau"),
      field<&F::accel_bias_std>("accel_bias_std"),
      field<&F::accel_bias_tau>("accel_bias_tau"),
      field<&F::scale_std>("scale_std"),
      field<&F::scale_tau>("scale_tau"),
      field<&F::gnss_horiz_std>("gnss_horiz_std"),
      field<&F::gnss_vert_std>("gnss_vert_std"),
      field<&F::gps_exact>("gps_exact", D),
      field<&F::gnss_vel_std>("gnss_vel_std", D),
      field<&F::init_speed_gate>("init_speed_gate"),
      field<&F::comp_kinematic>("comp_kinematic", D),
      field<&F::accel_gate>("accel_gate", D),
      field<&F::accel_filter>("accel_filter", D),
      field<&F::gyro_filter>("gyro_filter", D),
      field<&F::mono>("mono", D),
  };
  static constexpr RecordDesc d{"struct FusionConfig", f};
  return d;
}

}  // namespace tv

/*
 * Turns optional web settings into concrete request limits and base addresses, keeping the
 * defaults where a setting is absent or unusable.
 */
#include "settings/web_settings.h"

#include <cmath>

namespace tv {

namespace {
bool usable(const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0.0; }
}  // namespace

HttpLimits http_limits(const WebSettings& s) {
  HttpLimits l;
  if (usable(s.connect_timeout_s)) l.connect_timeout_s = std::min(*s.connect_timeout_s, 3600.0);
  if (usable(s.stall_timeout_s)) l.low_speed_time_s = std::min(*s.stall_timeout_s, 86400.0);
  // The cap of 65536 MiB is applied before the shift to bytes; 8 gives 8388608.
  if (s.max_response_mb && *s.max_response_mb > 0)
    l.max_body_bytes = static_cast<std::size_t>(std::min<std::uint64_t>(*s.max_response_mb, 1u << 16)) << 20;
  return l;
}

std::string web_base_url(const std::optional<std::string>& configured, const char* fallback) {
  // Trailing slashes are stripped from the fallback too, so "host//" becomes "host".
  std::string base = configured && !configured->empty() ? *configured : std::string(fallback);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace tv

// A loopback archive holding the real NYA1 day (Ny-Ålesund, 2024/124) and its navigation file,
// named and placed as the EUREF and IGS archives would.
#pragma once

#include <memory>
#include <string>

#include "base/file.h"
#include "base/http.h"
#include "net_fixture.h"
#include "support/realdata.h"

namespace tv::test {

inline const std::string kNyaObs = "NYA100NOR_S_20241240000_01D_30S_MO.crx.gz";
inline const std::string kNyaNav = "NYA100NOR_S_20241240000_01D_GN.rnx.gz";

struct Nya1Archive {
  ArchiveServer srv;
  TempDir cache;
  std::string obs, nav;
  bool ok = false;  // false when the real files are absent
  Nya1Archive() {
    auto o = read_whole_file(rinex_dir() / kNyaObs);
    auto n = read_whole_file(rinex_dir() / kNyaNav);
    if (!o || !n) return;
    obs = as_string(*o);
    nav = as_string(*n);
    srv.put("/root_ftp/EUREF/obs/2024/124/",
            "<html><a href=\"" + kNyaObs + "\">" + kNyaObs + "</a></html>");
    srv.put("/root_ftp/EUREF/obs/2024/124/" + kNyaObs, obs);
    // The first prefix is missing: the second one is used.
    srv.put("/root_ftp/IGS/BRDC/2024/124/BRDC00WRD_S_20241240000_01D_MN.rnx.gz", nav);
    ok = true;
  }
  // Every service at the server, the cache in the temporary folder, a clock at 2026-01-01 (every
  // day of 2024 complete).
  GnssNet net(double now_utc = 1767225600.0) {
    return test_net(make_curl_client(), srv.base(), cache.path(), std::make_shared<WaitLog>(),
                    now_utc);
  }
};

}  // namespace tv::test

#include "data/csv.h"

#include "base/lang.h"

namespace tv {

Result<Dataset> read_csv_capture(const std::filesystem::path&) {
  return fail(tr("Lecteur CSV indisponible.", "CSV reader unavailable."));
}

}  // namespace tv

#include "data/open.h"

#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "base/file.h"
#include "base/lang.h"
#include "base/utf.h"
#include "data/brx.h"
#include "data/csv.h"
#include "data/mat.h"
#include "data/motec.h"
#include "data/pds.h"
#include "data/wintax.h"
#include "data/zip.h"

namespace tv {

namespace {

// Only the recording of a save file; its lap settings and aliases are the open routine's.
Result<Dataset> read_brx_dataset(const std::filesystem::path& path) {
  auto file = read_brx(path);
  if (!file) return fail(file.error());
  return std::move(file->dataset);
}

Result<std::vector<std::uint8_t>> read_archive_file(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(trf("Ouverture impossible : {}", "Cannot open file: {}", bytes.error()));
  return bytes;
}

Result<Dataset> load_ztx(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return read_wintax_run(WintaxSource::folder(path), path);
  auto bytes = read_archive_file(path);
  if (!bytes) return fail(std::move(bytes).error());
  return read_wintax_cable_file(*bytes, path);
}

Result<Dataset> load_zip(const std::filesystem::path& path) {
  auto bytes = read_archive_file(path);
  if (!bytes) return fail(std::move(bytes).error());
  // A directory that does not parse is left to the MAT reader, which says what is wrong.
  if (auto entries = open_zip_archive(*bytes)) {
    for (const ZipEntry& e : *entries)
      if (is_runlapheader_name(e.name)) return open_wintax_run(*bytes, path);
  }
  return read_mat_in_zip(path, *bytes);
}

// The extension, lower-cased and without its dot; empty when there is none or it is not UTF-8.
std::string extension_of(const std::filesystem::path& path) {
  const std::string ext_text = path.extension().native();
  if (ext_text.empty() || !is_valid_utf8(ext_text)) return {};
  return ascii_lower(std::string_view(ext_text).substr(1));
}

}  // namespace

namespace {
Result<Dataset> load_by_extension(const std::filesystem::path& path);
}  // namespace

bool is_brx_path(const std::filesystem::path& path) { return extension_of(path) == "brx"; }

std::string not_enough_memory_to_open() {
  return tr("Mémoire insuffisante pour ouvrir ce fichier.", "Not enough memory to open this file.");
}

Result<Dataset> load_dataset_by_extension(const std::filesystem::path& path) {
  // A file that needs more memory than there is fails as any unreadable file does: the
  // recording already shown stays.
  try {
    return load_by_extension(path);
  } catch (const std::bad_alloc&) {
    return fail(not_enough_memory_to_open());
  }
}

namespace {

Result<Dataset> load_by_extension(const std::filesystem::path& path) {
  const std::string ext = extension_of(path);
  if (ext.empty()) return read_csv_capture(path);
  if (ext == "ld") return read_motec_ld(path);
  if (ext == "pds") return read_pds(path);
  if (ext == "mat") return read_mat_file(path);
  if (ext == "ztx") return load_ztx(path);
  if (ext == "zip") return load_zip(path);
  if (ext == "brx") return read_brx_dataset(path);
  return read_csv_capture(path);
}

}  // namespace

}  // namespace tv

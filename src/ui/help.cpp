/*
 * Puts the guide page of the current language on disk and hands its file URL to a browser or to a
 * replacement opener. The page text and file name are chosen by the interface language at the
 * moment of the call. The file is completed under a temporary name before it takes its final one,
 * and only a successful write leads to opening the URL. Write errors travel back as system text,
 * while the outcome of the browser launch is dropped.
 */
#include "ui/help.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/file.h"
#include "base/lang.h"
#include "base/percent_encode.h"
#include "platform/browser.h"
#include "ui/help_pages.h"

namespace tv {

namespace {

// Holds the one opener shared by the whole program. It starts as an empty std::function, which
// open_url reads as "use the platform browser".
UrlOpener& url_opener() {
  static UrlOpener opener;
  return opener;
}

void open_url(const std::string& url) {
  if (url_opener()) {
    url_opener()(url);
    return;
  }
  // Whether the browser shows the page is not observed.
  (void)open_in_browser(std::filesystem::path(url));
}

// A private temporary file (mode 0600, created exclusively) in the target's folder, filled,
// flushed and renamed onto the target: a file or link already bearing the name is replaced,
// never written through.
Result<void> write_private_then_rename(const std::filesystem::path& target, std::string_view text) {
  // The temporary file sits in the target's own folder because rename cannot move a file across
  // file systems. mkstemp replaces the X characters in place, so the string must be writable and
  // afterwards holds the real name.
  std::string tmpl = (target.parent_path() / ".telvarin-help-XXXXXX").native();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return fail(os_error_text(errno));
  // Takes the error number by value because close and unlink may overwrite errno before the
  // message is built. It is for failures while fd is still open.
  auto give_up = [&](int err) -> Result<void> {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return fail(os_error_text(err));
  };
  std::size_t done = 0;
  // write may accept only part of the data. With 10 bytes to write and 4 accepted, the next call
  // starts at offset 4 and asks for 6. A call interrupted by a signal is repeated from the same
  // offset.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so the final name is not given to content that has yet to reach the
  // disk.
  if (::fsync(fd) != 0) return give_up(errno);
  // give_up is not used from here on, since it would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    return fail(os_error_text(err));
  }
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    return fail(os_error_text(err));
  }
  return {};
}

}  // namespace

// The view points into a static string in help_pages.cpp, so it stays valid after the call and
// after a change of language.
std::string_view user_guide_html() { return ui_english() ? user_guide_page_en() : user_guide_page_fr(); }

// The names differ by language, so writing one page does not replace the other.
const char* user_guide_file_name() {
  return ui_english() ? "Telvarin_help_en.html" : "Telvarin_aide_fr.html";
}

std::string file_url(const std::filesystem::path& absolute_path) {
  return "file://" + percent_encode(absolute_path.native(), "/");
}

Result<std::filesystem::path> write_user_guide(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path dir = folder;
  if (dir.empty()) {
    dir = std::filesystem::temp_directory_path(ec);
    if (ec) return fail(os_error_text(ec.value()));
  }
  // Made absolute because the result goes to file_url, where a relative folder would give a URL
  // whose first part is read as a host name.
  std::filesystem::path path = std::filesystem::absolute(dir / user_guide_file_name(), ec);
  if (ec) return fail(os_error_text(ec.value()));
  if (auto w = write_private_then_rename(path, user_guide_html()); !w) return fail(w.error());
  return path;
}

// The guide is written afresh on each call, so an existing copy is replaced by the page of the
// language now in use.
void open_user_guide(std::optional<std::string>& status) {
  auto written = write_user_guide();
  if (!written) {
    status = trf("Impossible d'ouvrir l'aide : {}", "Cannot open the help: {}", written.error());
    return;
  }
  open_url(file_url(*written));
}

// Replaces the shared opener for later calls. Passing null empties it, which brings back the
// platform browser.
void set_url_opener(UrlOpener opener) { url_opener() = std::move(opener); }

}  // namespace tv

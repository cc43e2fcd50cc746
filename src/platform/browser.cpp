/*
 * Starts a program on one file and reports a failed start as an error, while a detached thread
 * collects the child's exit status.
 */
#include "platform/browser.h"

#include <cerrno>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

#include "base/file.h"
#include "base/lang.h"

extern char** environ;

namespace tv {

Result<void> open_in_browser(const std::filesystem::path& file, const char* program) {
  std::string prog = program;
  std::string arg = file.string();
  char* argv[] = {prog.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, environ);
  if (err != 0)
    return fail(trf("Impossible d'ouvrir le navigateur ({}) : {}", "Cannot open the browser ({}): {}", prog,
                    os_error_text(err)));
  std::thread([pid] {
    int status = 0;
    // A signal can interrupt the wait; stopping there would leave a zombie process.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace tv

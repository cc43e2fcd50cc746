// Holds the dynamic loader's lock from another thread, as a library being loaded does (the
// map's web client, loaded on its worker as a layout opens): the library is read from a pipe
// that this object writes only when it goes, or after `seconds` at the latest, so that a
// test that waits for the lock still ends. The system's making of a thread waits for that
// lock; make every thread the test needs before constructing it.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace tv::test {

class LoaderBusy {
 public:
  explicit LoaderBusy(double seconds = 5.0)
      : fifo_(std::filesystem::temp_directory_path() /
              ("tv_loader_busy_" + std::to_string(::getpid()) + ".so")) {
    ::unlink(fifo_.c_str());
    if (::mkfifo(fifo_.c_str(), 0600) != 0) return;
    release_ = std::thread([this, seconds] {
      const int fd = ::open(fifo_.c_str(), O_WRONLY);  // returns once the loader reads the pipe
      loading_ = true;
      const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      while (!done_ && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (fd >= 0) {
        (void)!::write(fd, "not a library", 13);
        ::close(fd);
      }
    });
    loader_ = std::thread([this] {
      if (void* h = ::dlopen(fifo_.c_str(), RTLD_NOW)) ::dlclose(h);  // "file too short"
    });
    while (!loading_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoaderBusy() {
    done_ = true;
    if (release_.joinable()) release_.join();
    if (loader_.joinable()) loader_.join();
    ::unlink(fifo_.c_str());
  }
  bool holding() const { return loading_; }

 private:
  std::string fifo_;
  std::atomic<bool> loading_{false}, done_{false};
  std::thread release_, loader_;
};

}  // namespace tv::test

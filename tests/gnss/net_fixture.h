// Test plumbing of the GNSS downloads: a loopback archive server that serves files by path,
// a recorded sleeper and a fixed clock.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/http.h"
#include "base/http_fake.h"
#include "base/lang.h"
#include "gnss/archive.h"
#include "support/byte_fixture.h"
#include "support/loopback.h"

namespace tv::test {

// English texts for the life of the object, then the language as it was.
struct EnglishUi {
  unsigned char saved = UI_LANG.load();
  EnglishUi() { UI_LANG = 1; }
  ~EnglishUi() { UI_LANG = saved; }
};

// The waits a run asked for, in order.
struct WaitLog {
  std::mutex m;
  std::vector<std::chrono::milliseconds> waits;
  std::vector<std::chrono::milliseconds> take() {
    std::lock_guard l(m);
    return std::exchange(waits, {});
  }
};

// Every service at `base`, no real waiting, a fixed clock and the given cache folder.
inline GnssNet test_net(std::shared_ptr<HttpClient> http, const std::string& base, const std::filesystem::path& cache,
                        std::shared_ptr<WaitLog> waits, double now_utc) {
  GnssNet net;
  net.http = std::move(http);
  net.services = GnssServices{base, base, base, base, base, base};
  net.sleep = [waits](std::chrono::milliseconds d) {
    std::lock_guard l(waits->m);
    waits->waits.push_back(d);
  };
  net.now = [now_utc] { return now_utc; };
  net.cache_dir = cache;
  return net;
}

// Serves the files put on it by path (404 for every other path) and logs the paths asked for.
class ArchiveServer {
 public:
  ArchiveServer() {
    lb_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard l(m_);
      paths_.push_back(req.path);
      accept_.push_back(req.get_header_value("Accept"));
      auto it = files_.find(req.path);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.status;
      for (const auto& [k, v] : it->second.headers) res.set_header(k, v);
      res.set_content(it->second.body, "application/octet-stream");
    });
    lb_.start();
  }
  void put(const std::string& path, std::string body, int status = 200,
           std::vector<std::pair<std::string, std::string>> headers = {}) {
    std::lock_guard l(m_);
    files_[path] = File{status, std::move(body), std::move(headers)};
  }
  std::vector<std::string> paths() {
    std::lock_guard l(m_);
    return paths_;
  }
  std::vector<std::string> accepts() {
    std::lock_guard l(m_);
    return accept_;
  }
  void clear_log() {
    std::lock_guard l(m_);
    paths_.clear();
    accept_.clear();
  }
  std::string base() const { return lb_.base(); }

 private:
  struct File {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  std::mutex m_;
  std::map<std::string, File> files_;
  std::vector<std::string> paths_;
  std::vector<std::string> accept_;
  LoopbackServer lb_;
};

inline std::string as_string(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace tv::test

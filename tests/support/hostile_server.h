// A web server on 127.0.0.1 that misbehaves on purpose, for the limits of the web client: each
// path is one way of holding a client (silence, trickles, stalls, a gzip bomb, an endless
// body, a reply that is not HTTP, a giant header line). Plain sockets, one thread per
// connection; every thread ends when the client goes away or the server is destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/thread.h"

namespace tv::test {

// A gzip member holding `bytes` zero bytes (about 1/1000 of that once compressed).
inline std::string gzip_of_zeros(std::size_t bytes) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  static const std::vector<unsigned char> zeros(1 << 20, 0);
  std::string out;
  std::vector<unsigned char> buf(1 << 16);
  std::size_t left = bytes;
  int flush = Z_NO_FLUSH;
  do {
    const std::size_t n = std::min(left, zeros.size());
    zs.next_in = const_cast<unsigned char*>(zeros.data());
    zs.avail_in = static_cast<uInt>(n);
    left -= n;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      zs.next_out = buf.data();
      zs.avail_out = static_cast<uInt>(buf.size());
      deflate(&zs, flush);
      out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&zs);
  return out;
}

// Entries of a folder: of /proc/self/task, the process's threads; of /proc/self/fd, its open
// descriptors (what a request left behind).
inline std::size_t count_entries(const char* dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// The process's threads less the kept workers waiting for a task, the pool's starter already
// made: what a test counts of the threads that should end with their work.
inline std::size_t working_threads() {
  static const bool pool_started = tv::run_on_worker(tv::WorkerTask([] {}));
  (void)pool_started;
  return count_entries("/proc/self/task") - tv::idle_workers();
}

// Polls `done` for up to `seconds`; its last answer.
template <class F>
bool eventually(F done, double seconds = 5.0) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

class HostileServer {
 public:
  // `bomb_bytes`: what the gzip bomb of /bomb inflates to.
  explicit HostileServer(std::size_t bomb_bytes = std::size_t{64} << 20)
      : bomb_(gzip_of_zeros(bomb_bytes)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 64);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    accept_ = std::thread([this] { accept_loop(); });
  }
  ~HostileServer() {
    stop_ = true;
    accept_.join();
    std::vector<std::thread> ts;
    {
      std::lock_guard l(m_);
      ts.swap(threads_);
    }
    for (auto& t : ts) t.join();
    ::close(fd_);
  }
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // What a path of no case of its own gets (by default a plain "ok").
  void set_fallback(std::string path) {
    std::lock_guard l(m_);
    fallback_ = std::move(path);
  }
  // Connections still being served.
  int open_connections() const { return open_.load(); }

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++open_;
      std::lock_guard l(m_);
      threads_.emplace_back([this, c] {
        serve(c);
        ::close(c);
        --open_;
      });
    }
  }

  // False once the client is gone or the server stops.
  bool alive(int c) const {
    if (stop_) return false;
    pollfd p{c, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
    return true;
  }
  bool wait(int c, int ms) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (!alive(c)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return alive(c);
  }
  bool send_all(int c, std::string_view s) const {
    while (!s.empty()) {
      if (stop_) return false;
      pollfd p{c, POLLOUT, 0};
      if (::poll(&p, 1, 50) <= 0) {
        if (!alive(c)) return false;
        continue;
      }
      const ssize_t n = ::send(c, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Sends `s` in pieces of `piece` bytes, `ms` apart.
  bool trickle(int c, std::string_view s, std::size_t piece, int ms) const {
    while (!s.empty()) {
      const std::size_t n = std::min(piece, s.size());
      if (!send_all(c, s.substr(0, n)) || !wait(c, ms)) return false;
      s.remove_prefix(n);
    }
    return true;
  }

  void serve(int c) {
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
      pollfd p{c, POLLIN, 0};
      if (stop_) return;
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      req.append(buf, static_cast<std::size_t>(n));
    }
    const std::size_t sp = req.find(' ');
    std::string path = req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
    static const char* const kCases[] = {"/silent", "/trickle-body", "/trickle-headers", "/stall",
                                         "/bomb",   "/endless",      "/not-http",        "/giant-header",
                                         "/many-headers"};
    if (std::find(std::begin(kCases), std::end(kCases), path) == std::end(kCases)) {
      std::lock_guard l(m_);
      path = fallback_;
    }
    if (path == "/silent") {
      while (wait(c, 100)) {}
    } else if (path == "/trickle-body") {
      // About 3 bytes a second, for ever.
      if (!send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")) return;
      while (send_all(c, "x") && wait(c, 300)) {}
    } else if (path == "/trickle-headers") {
      // Header lines that never end, 8 bytes at a time.
      if (!send_all(c, "HTTP/1.1 200 OK\r\n")) return;
      while (trickle(c, "X-Slow: abcdefghijklmnopqrstuvwxyz\r\n", 8, 150)) {}
    } else if (path == "/stall") {
      if (!send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(300, 'x')))
        return;
      while (wait(c, 100)) {}
    } else if (path == "/bomb") {
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                               std::to_string(bomb_.size()) + "\r\n\r\n";
      if (send_all(c, head)) send_all(c, bomb_);
      while (wait(c, 100)) {}
    } else if (path == "/endless") {
      if (!send_all(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
      static const std::string chunk(1 << 16, 'y');
      while (send_all(c, chunk)) {}
    } else if (path == "/not-http") {
      send_all(c, "SSH-2.0-OpenSSH_9.2\r\nnot a web server at all\r\n");
      wait(c, 200);
    } else if (path == "/giant-header") {
      if (!send_all(c, "HTTP/1.1 200 OK\r\nX-Big: ")) return;
      static const std::string chunk(1 << 16, 'h');
      for (int i = 0; i < 1024 && send_all(c, chunk); ++i) {}
    } else if (path == "/many-headers") {
      // Header lines of sound size, which an interim response and the final one add up to more
      // than curl takes in one transfer.
      std::string lines;
      for (int i = 0; i < 320; ++i) lines += "X-Line-" + std::to_string(i) + ": " + std::string(480, 'm') + "\r\n";
      if (send_all(c, "HTTP/1.1 100 Continue\r\n" + lines + "\r\n"))
        send_all(c, "HTTP/1.1 200 OK\r\n" + lines + "Content-Length: 2\r\n\r\nok");
      wait(c, 200);
    } else {
      send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
      wait(c, 50);
    }
  }

  std::string bomb_;
  std::string fallback_ = "/ok";
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> open_{0};
  std::thread accept_;
  std::mutex m_;
  std::vector<std::thread> threads_;
};

}  // namespace tv::test

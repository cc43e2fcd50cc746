// Channels that carry results from worker threads to the user-interface thread.
// The worker holds a sender; the UI thread polls the receiver once per frame without blocking,
// and sees when every sender is gone.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tv {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex m;
  std::deque<T> q;
  int senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {
    std::lock_guard l(s_->m);
    ++s_->senders;
  }
  Sender(const Sender& o) : Sender(o.s_) {}
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) {
    release();
    s_ = std::move(o.s_);
    return *this;
  }
  ~Sender() { release(); }

  // False when the receiver is gone (the value is dropped).
  bool send(T v) {
    if (!s_) return false;
    std::lock_guard l(s_->m);
    if (!s_->receiver_alive) return false;
    s_->q.push_back(std::move(v));
    return true;
  }
  bool receiver_gone() const {
    if (!s_) return true;
    std::lock_guard l(s_->m);
    return !s_->receiver_alive;
  }

 private:
  void release() {
    if (!s_) return;
    {
      std::lock_guard l(s_->m);
      --s_->senders;
    }
    s_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    s_ = std::move(o.s_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  bool valid() const { return s_ != nullptr; }

  // The next message if one is waiting; never blocks.
  std::optional<T> try_recv() {
    if (!s_) return std::nullopt;
    std::lock_guard l(s_->m);
    if (s_->q.empty()) return std::nullopt;
    T v = std::move(s_->q.front());
    s_->q.pop_front();
    return v;
  }
  // True when every sender is gone and nothing is left to read.
  bool disconnected() const {
    if (!s_) return true;
    std::lock_guard l(s_->m);
    return s_->senders == 0 && s_->q.empty();
  }
  void close() {
    if (!s_) return;
    {
      std::lock_guard l(s_->m);
      s_->receiver_alive = false;
      s_->q.clear();
    }
    s_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

// A channel for exactly one result.
template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(Sender<T> s) : s_(std::move(s)) {}
  bool send(T v) && {
    bool ok = s_.send(std::move(v));
    s_ = Sender<T>();
    return ok;
  }
  bool receiver_gone() const { return s_.receiver_gone(); }

 private:
  Sender<T> s_;
};

enum class PollState { Pending, Ready, SenderGone };

template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(Receiver<T> r) : r_(std::move(r)) {}
  bool valid() const { return r_.valid(); }

  // Ready: `out` holds the result and the receiver is spent. SenderGone: the worker ended
  // without sending. Pending: nothing yet.
  PollState poll(std::optional<T>& out) {
    if (!r_.valid()) return PollState::SenderGone;
    if (auto v = r_.try_recv()) {
      out = std::move(v);
      r_.close();
      return PollState::Ready;
    }
    if (r_.disconnected()) {
      r_.close();
      return PollState::SenderGone;
    }
    return PollState::Pending;
  }

 private:
  Receiver<T> r_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
  auto [s, r] = make_channel<T>();
  return {OneShotSender<T>(std::move(s)), OneShotReceiver<T>(std::move(r))};
}

}  // namespace tv

// A value or a ready-made message in the current language.
// The interface follows std::expected<T, std::string> as far as the code uses it.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tv {

// A type of its own, so that a failure text is not taken for a value when T is std::string.
struct Unexpected {
  std::string msg;
};

// `return tv::fail(text);` from a function returning Result<T>.
inline Unexpected fail(std::string msg) { return Unexpected{std::move(msg)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  // The alternative is chosen by index, since with T = std::string both have the same type.
  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  // Takes what T can be constructed from, such as a literal for Result<std::string>. The
  // exclusions leave T, Unexpected and Result itself to the other constructors, so copying a
  // non-const Result does not try to wrap it as a value.
  template <class U,
            std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                 !std::is_same_v<std::decay_t<U>, T> &&
                                 !std::is_same_v<std::decay_t<U>, Unexpected> &&
                                 !std::is_same_v<std::decay_t<U>, Result>,
                             int> = 0>
  Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  Result(Unexpected e) : v_(std::in_place_index<1>, std::move(e.msg)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // Requires has_value(). With asserts compiled out, std::get still throws std::bad_variant_access
  // on a failure.
  T& value() & { assert(has_value()); return std::get<0>(v_); }
  const T& value() const& { assert(has_value()); return std::get<0>(v_); }
  T&& value() && { assert(has_value()); return std::move(std::get<0>(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <class U>
  T value_or(U&& fallback) const& {
    // Copies the stored value, which stays in place; the caller has built the fallback's argument
    // even on success.
    return has_value() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }

  const std::string& error() const& { assert(!has_value()); return std::get<1>(v_); }
  std::string&& error() && { assert(!has_value()); return std::move(std::get<1>(v_)); }

 private:
  std::variant<T, std::string> v_;
};

// With no value to store, a flag tells success from failure, so a failure with an empty message
// still counts as one. Default construction is success, which lets `return {};` end a function
// well.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Unexpected e) : err_(std::move(e.msg)), ok_(false) {}

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  void value() const { assert(ok_); }
  const std::string& error() const { assert(!ok_); return err_; }

 private:
  std::string err_;
  bool ok_ = true;
};

}  // namespace tv

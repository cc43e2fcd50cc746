// One slot for the private cache of a window's body: the body's own type, derived from
// `BodyCache`, made on first use and replaced when a body of another type asks for it. A copied
// window starts with an empty slot (caches are rebuilt, never shared).
#pragma once

#include <memory>
#include <type_traits>
#include <typeinfo>

namespace tv {

struct BodyCache {
  virtual ~BodyCache() = default;
};

class CacheSlot {
 public:
  CacheSlot() = default;
  CacheSlot(const CacheSlot&) {}
  CacheSlot& operator=(const CacheSlot&) {
    cache_.reset();
    return *this;
  }
  CacheSlot(CacheSlot&&) noexcept = default;
  CacheSlot& operator=(CacheSlot&&) noexcept = default;

  // The cache of type T, default-made when the slot is empty or holds another type.
  template <class T>
  T& get() {
    static_assert(std::is_base_of_v<BodyCache, T>);
    if (!cache_ || typeid(*cache_) != typeid(T)) cache_ = std::make_unique<T>();
    return static_cast<T&>(*cache_);
  }
  bool empty() const { return !cache_; }
  void reset() { cache_.reset(); }

 private:
  std::unique_ptr<BodyCache> cache_;
};

}  // namespace tv

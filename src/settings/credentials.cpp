/*
 * Keeps one process-wide copy of the key in front of the installed store, with a mutex held even
 * during the store's load and save, so a store must not call back into these functions.
 */
#include "settings/credentials.h"

#include <mutex>

namespace tv {

std::optional<std::string> MemoryCredentialStore::load() {
  ++loads;
  if (!readable) return std::nullopt;
  return value;
}

bool MemoryCredentialStore::save(std::string_view key) {
  ++saves;
  if (!writable) return false;
  value.assign(key);
  return true;
}

namespace {
struct KeyState {
  std::mutex mu;
  CredentialStore* store = nullptr;
  bool known = false;  // `key` is the value last stored or read
  std::string key;
};
KeyState& state() {
  static KeyState s;
  return s;
}
}  // namespace

void set_credential_store(CredentialStore* store) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.store = store;
  s.known = false;
  s.key.clear();
}

std::string stored_map_key() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  if (!s.known) {
    std::optional<std::string> v;
    if (s.store) v = s.store->load();
    // A failed read is remembered as the empty key, so the store is not asked again.
    s.key = v.value_or(std::string());
    s.known = true;
  }
  return s.key;
}

void store_map_key(std::string_view key) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  // Without the known test, an empty key given before any read would match the initial empty text
  // and the entry would not be removed.
  if (s.known && s.key == key) return;
  if (s.store) s.store->save(key);  // a failure leaves the key for this run only
  s.key.assign(key);
  s.known = true;
}

}  // namespace tv

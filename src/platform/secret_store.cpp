// The map-tile key in the desktop's secret service (libsecret).
#include <libsecret/secret.h>

#include "base/shared_library.h"
#include "settings/credentials.h"

namespace tv {

namespace {

// libsecret is loaded when the key is first looked up or stored.
struct SecretApi {
  // One slot per libsecret function used below. load_shared_library fills them, and secret() hands
  // the table out only when that call succeeds, so callers need no null checks on single entries.
  decltype(&secret_password_lookup_sync) lookup = nullptr;
  decltype(&secret_password_store_sync) store = nullptr;
  decltype(&secret_password_clear_sync) clear = nullptr;
  decltype(&secret_password_free) free_password = nullptr;
  decltype(&g_error_free) error_free = nullptr;
};

// Null when the library cannot be loaded: the store then holds nothing, as without a
// secret service.
const SecretApi* secret() {
  // The lambda runs once, on the first call, and its result is kept: a failed load is not tried
  // again until the program restarts.
  static const SecretApi* ready = []() -> const SecretApi* {
    static SecretApi a;
    auto r = load_shared_library("libsecret-1.so.0", {symbol_slot("secret_password_lookup_sync", a.lookup),
                                                      symbol_slot("secret_password_store_sync", a.store),
                                                      symbol_slot("secret_password_clear_sync", a.clear),
                                                      symbol_slot("secret_password_free", a.free_password),
                                                      symbol_slot("g_error_free", a.error_free)});
    return r ? &a : nullptr;
  }();
  return ready;
}

const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "org.telvarin.MapTileKey",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

constexpr const char* kService = "maptiler";

class SecretServiceStore final : public CredentialStore {
 public:
  // Gives three results: nullopt when the library is missing or the lookup reports an error, an
  // empty string when the lookup works but finds no entry, otherwise the key.
  std::optional<std::string> load() override {
    const SecretApi* api = secret();
    if (!api) return std::nullopt;
    GError* err = nullptr;
    gchar* pw = api->lookup(key_schema(), nullptr, &err, "service", kService, nullptr);
    if (err) {
      api->error_free(err);
      return std::nullopt;
    }
    if (!pw) return std::string();
    // The key is copied first, because the buffer belongs to libsecret and goes back through its
    // own free function.
    std::string key(pw);
    api->free_password(pw);
    return key;
  }

  bool save(std::string_view key) override {
    const SecretApi* api = secret();
    if (!api) return false;
    GError* err = nullptr;
    // An empty key deletes the entry instead of storing an empty one, so a later load() returns an
    // empty string.
    if (key.empty()) {
      api->clear(key_schema(), nullptr, &err, "service", kService, nullptr);
    } else {
      // A string_view need not end in a null character, and the store call takes a C string.
      std::string k(key);
      api->store(key_schema(), SECRET_COLLECTION_DEFAULT, "Telvarin map-tile key", k.c_str(),
                                 nullptr, &err, "service", kService, nullptr);
    }
    if (err) {
      api->error_free(err);
      return false;
    }
    return true;
  }
};

}  // namespace

CredentialStore* desktop_secret_store() {
  static SecretServiceStore store;
  return &store;
}

}  // namespace tv

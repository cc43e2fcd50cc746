// The map-tile key in the desktop's secret service (libsecret).
#include <libsecret/secret.h>

#include "settings/credentials.h"

namespace tv {

namespace {

// Lookup, store and clear must share this schema and the "service" attribute, or a saved key would
// not be found again.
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
  // Gives nullopt when the lookup fails and an empty string when no key is stored, so callers can
  // tell the two apart.
  std::optional<std::string> load() override {
    GError* err = nullptr;
    gchar* pw = secret_password_lookup_sync(key_schema(), nullptr, &err, "service", kService, nullptr);
    if (err) {
      g_error_free(err);
      return std::nullopt;
    }
    if (!pw) return std::string();
    std::string key(pw);
    // The password belongs to libsecret's allocator, so it is copied first and then released with
    // its own function.
    secret_password_free(pw);
    return key;
  }

  bool save(std::string_view key) override {
    GError* err = nullptr;
    if (key.empty()) {
      secret_password_clear_sync(key_schema(), nullptr, &err, "service", kService, nullptr);
    } else {
      // A string_view need not end in a null character, which the C call requires.
      std::string k(key);
      secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, "Telvarin map-tile key", k.c_str(),
                                 nullptr, &err, "service", kService, nullptr);
    }
    // Only err decides the result: clearing a key that was not there returns FALSE without being
    // an error.
    if (err) {
      g_error_free(err);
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

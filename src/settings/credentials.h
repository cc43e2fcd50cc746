// The user's map-tile key, kept in the platform's protected per-user credential storage.
// The storage is reached through a small interface: the desktop build installs the secret
// service backend at start-up; tests install an in-memory store; with none installed, or
// when the storage does not answer, the key holds for this run only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tv {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored key, the empty text when there is none; nullopt when the storage cannot be read.
  virtual std::optional<std::string> load() = 0;
  // Stores the key; the empty key removes the entry. False when the storage cannot be written.
  virtual bool save(std::string_view key) = 0;
};

// A store that lives in memory; `readable`/`writable` false make it behave as a storage that
// does not answer.
class MemoryCredentialStore : public CredentialStore {
 public:
  std::optional<std::string> load() override;
  bool save(std::string_view key) override;
  std::string value;
  bool readable = true;
  bool writable = true;
  int loads = 0;
  int saves = 0;
};

// The desktop secret service (libsecret); defined in the user-interface library.
CredentialStore* desktop_secret_store();

// Installs the store used by stored_map_key and store_map_key (nullptr: none), and forgets
// the key remembered from the previous store.
void set_credential_store(CredentialStore* store);

// The key held in the storage, or the empty text when there is none or it cannot be read.
// Read once, then remembered for the run.
std::string stored_map_key();

// Puts the key into the storage; the empty key removes the entry (an explicit clear by the
// user). Does nothing when the key equals the value last stored or read in this run. When
// the storage cannot be written, the key still holds for this run.
void store_map_key(std::string_view key);

}  // namespace tv

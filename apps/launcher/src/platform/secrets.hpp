// Protected storage for secrets the user asks the program to keep (saved server passwords),
// keyed by a short text (the server's query address). The values live in the user's keyring,
// never in a file of ours, and are never logged.
//
//   auto& keyring = platform::secret_store();
//   if (keyring.available()) keyring.store("1.2.3.4:2302", password);
//
// Every call may wait for the keyring service (an unlock prompt included), so callers run it
// away from the window's thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dayz-core/support/result.hpp"

namespace corvale::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Whether a keyring service can be reached now (running, or started on demand).
  virtual bool available() = 0;
  // The value kept under `key`, or none. The error is a sentence for the user.
  virtual zora_veve::Result<std::optional<std::string>, std::string> lookup(std::string_view key) = 0;
  // Keeps `value` under `key`, replacing what was there.
  virtual zora_veve::Result<void, std::string> store(std::string_view key, std::string_view value) = 0;
  // Forgets the value under `key`; nothing kept is not an error.
  virtual zora_veve::Result<void, std::string> remove(std::string_view key) = 0;
};

struct SecretStoreOptions {
  std::string schema;        // names the kind of secret in the keyring
  std::string attribute;     // the attribute that holds the key
  std::string label_prefix;  // the item's label is this followed by the key
};

std::unique_ptr<SecretStore> make_secret_store(SecretStoreOptions options);
// The process's store of saved server passwords, created on first use, never destroyed.
SecretStore& secret_store();

}  // namespace corvale::platform

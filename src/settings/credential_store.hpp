// Where provider secrets live instead of settings.json: one item per provider and member
// ("secretAccessKey", "sessionToken"), found by the provider's id.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quenbly::settings {

struct SecretKey {
  std::string provider_id;
  std::string member;  // "secretAccessKey" or "sessionToken"

  bool operator==(const SecretKey&) const = default;
};

struct StoredSecret {
  SecretKey key;
  std::string label;
  std::string secret;
};

// Failures are texts that name the store's problem and never contain a secret.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Every secret kept for the application (may ask the user to unlock the store).
  virtual std::expected<std::vector<StoredSecret>, std::string> load_secrets() = 0;
  // Ids of the providers that have items, read without unlocking anything.
  virtual std::expected<std::vector<std::string>, std::string> stored_provider_ids() = 0;
  // Creates or replaces the item of `key`.
  virtual std::expected<void, std::string> store_secret(const SecretKey& key, std::string_view label,
                                                        std::string_view secret) = 0;
  // Removes the item of `key`; nothing to remove is no failure.
  virtual std::expected<void, std::string> remove_secret(const SecretKey& key) = 0;
  // Removes every item of the provider.
  virtual std::expected<void, std::string> remove_provider(std::string_view provider_id) = 0;
};

// The desktop's Secret Service (GNOME Keyring, KWallet, ...) through libsecret.
std::unique_ptr<CredentialStore> make_secret_service_store();

}  // namespace quenbly::settings

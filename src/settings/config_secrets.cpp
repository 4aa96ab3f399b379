/*
 * Moves the provider secrets of the settings document between its JSON text and a credential
 * store. On the way to disk, take_secrets_out stores each non-empty secret, blanks it in the
 * parsed document and reports the stored providers that the document no longer lists, for
 * remove_stale_secrets. On the way back, put_secrets_back fills the empty members from the store.
 * Both walk the same upload providers and the same table of secret members, and no state is kept
 * between calls.
 */
#include "settings/config_secrets.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <utility>

#include "core/json_fields.hpp"
#include "core/json_text.hpp"

namespace quenbly::settings {
namespace {

struct SecretMember {
  const char* name;
  const char* description;  // for labels and messages
};
// Each name is both the JSON member and the member part of the SecretKey, so changing one would
// leave items stored under the old name unfound.
constexpr std::array<SecretMember, 2> kSecretMembers{{
    {"secretAccessKey", "secret access key"},
    {"sessionToken", "session token"},
}};

std::optional<OrderedJson> parse_object(std::string_view text) {
  auto document = parse_json_text<OrderedJson>(text);
  if (!document || !document->root.is_object()) return std::nullopt;
  return std::move(document->root);
}

// The document's "upload"/"providers" array, or nullptr when it has none.
OrderedJson* providers_of(OrderedJson& document) {
  auto upload = document.find("upload");
  if (upload == document.end() || !upload->is_object()) return nullptr;
  auto providers = upload->find("providers");
  if (providers == upload->end() || !providers->is_array()) return nullptr;
  return &*providers;
}

// Copies the member out; a member of another type counts as absent, so a numeric id is treated
// like no id.
std::optional<std::string> string_member(const OrderedJson& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// What a person sees in their keyring application.
std::string provider_display_name(const OrderedJson& provider) {
  auto name = string_member(provider, "name");
  if (name && !name->empty()) return *name;
  return string_member(provider, "id").value_or("");
}

// For a provider named Backup this gives: Quenbly: session token of storage provider “Backup”. The
// label is compared before storing, so a renamed provider has its items written again.
std::string item_label(const OrderedJson& provider, const SecretMember& member) {
  return "Quenbly: " + std::string(member.description) + " of storage provider \u201c" +
         provider_display_name(provider) + "\u201d";
}

}  // namespace

std::expected<ConfigTextToWrite, std::string> take_secrets_out(std::string_view text, CredentialStore& store) {
  auto document = parse_object(text);
  if (!document) return ConfigTextToWrite{std::string(text), {}};

  // Listed without unlocking anything; a store that cannot list has nothing to clear either.
  const std::vector<std::string> stored_ids = store.stored_provider_ids().value_or(std::vector<std::string>{});
  std::set<std::string> listed_ids;
  std::optional<std::vector<StoredSecret>> held;  // loaded once, only when needed
  // Loading may make the keyring ask for an unlock, so it waits until a secret has to be compared;
  // a save without secrets and without stored items never gets there.
  auto held_secrets = [&]() -> const std::vector<StoredSecret>& {
    if (!held) held = store.load_secrets().value_or(std::vector<StoredSecret>{});
    return *held;
  };
  bool blanked = false;
  if (OrderedJson* providers = providers_of(*document)) {
    for (OrderedJson& provider : *providers) {
      if (!provider.is_object()) continue;
      auto id = string_member(provider, "id");
      if (id) listed_ids.insert(*id);
      const std::string name = provider_display_name(provider);
      for (const SecretMember& member : kSecretMembers) {
        auto value = provider.find(member.name);
        const bool has_secret =
            value != provider.end() && value->is_string() && !value->get_ref<const std::string&>().empty();
        if (!has_secret) {
          // The page had the stored value and sends it empty: the user cleared it, so the item
          // goes too, or the next read would bring it back.
          if (!id || std::find(stored_ids.begin(), stored_ids.end(), *id) == stored_ids.end()) continue;
          SecretKey key{*id, member.name};
          const auto& secrets = held_secrets();
          if (std::none_of(secrets.begin(), secrets.end(), [&](const StoredSecret& s) { return s.key == key; }))
            continue;
          if (auto removed = store.remove_secret(key); !removed)
            return std::unexpected("Could not remove the cleared " + std::string(member.description) +
                                   " of storage provider \u201c" + name +
                                   "\u201d from the keyring, so the settings were not saved. " + removed.error());
          continue;
        }
        // The id is half of the key, so without it the secret could not be found again and
        // blanking it would lose it.
        if (!id)
          return std::unexpected("The storage provider \u201c" + name + "\u201d has no id, so its " +
                                 member.description + " cannot be kept in the keyring");
        SecretKey key{*id, member.name};
        std::string label = item_label(provider, member);
        const std::string& secret = value->get_ref<const std::string&>();
        const auto& secrets = held_secrets();
        bool kept_already = std::any_of(secrets.begin(), secrets.end(), [&](const StoredSecret& s) {
          return s.key == key && s.label == label && s.secret == secret;
        });
        // Stored before the member is blanked: a failure returns while no text has been handed out
        // for writing.
        if (!kept_already) {
          auto stored = store.store_secret(key, label, secret);
          if (!stored)
            return std::unexpected("Could not keep the " + std::string(member.description) +
                                   " of storage provider \u201c" + name +
                                   "\u201d in the keyring, so the settings were not saved. " + stored.error());
        }
        *value = "";
        blanked = true;
      }
    }
  }

  // The given text is returned byte for byte unless something was blanked.
  ConfigTextToWrite out{blanked ? document->dump(2) : std::string(text), {}};
  // With stored ids a and b and only a listed, b is reported; a document without a providers array
  // lists none, so both are. They are only reported, since removing them before the write would
  // lose secrets the old file still relies on if that write failed.
  for (const auto& stored_id : stored_ids)
    if (!listed_ids.contains(stored_id)) out.stale_provider_ids.push_back(stored_id);
  return out;
}

void remove_stale_secrets(const std::vector<std::string>& provider_ids, CredentialStore& store) {
  // A failed removal is dropped: the id stays in the store, so the next take_secrets_out reports
  // it again.
  for (const auto& id : provider_ids) (void)store.remove_provider(id);
}

std::string put_secrets_back(std::string text, CredentialStore& store) {
  auto document = parse_object(text);
  if (!document) return text;
  OrderedJson* providers = providers_of(*document);
  // Checked before load_secrets, so a document without providers causes no unlock prompt.
  if (!providers || providers->empty()) return text;
  auto held = store.load_secrets();
  if (!held || held->empty()) return text;

  bool filled = false;
  for (OrderedJson& provider : *providers) {
    if (!provider.is_object()) continue;
    auto id = string_member(provider, "id");
    if (!id) continue;
    for (const SecretMember& member : kSecretMembers) {
      auto stored = std::find_if(held->begin(), held->end(), [&](const StoredSecret& s) {
        return s.key == SecretKey{*id, member.name};
      });
      if (stored == held->end()) continue;
      // A value the file still holds is the newer one: the next write moves it into the store.
      auto current = provider.find(member.name);
      if (current != provider.end() && !(current->is_string() && current->get_ref<const std::string&>().empty()))
        continue;
      // Also adds the member when the provider lacks it.
      provider[member.name] = stored->secret;
      filled = true;
    }
  }
  return filled ? document->dump(2) : text;
}

}  // namespace quenbly::settings

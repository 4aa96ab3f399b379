// Provider secrets at rest: settings.json holds them empty, the credential store holds their
// values, and the text the page reads has them filled in again.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "settings/credential_store.hpp"

namespace quenbly::settings {

struct ConfigTextToWrite {
  std::string text;                             // the document with its secrets blanked
  std::vector<std::string> stale_provider_ids;  // stored items of providers no longer listed
};

// Stores every non-empty secret of the document's providers and blanks it in the text; removes
// the stored item of a listed provider's secret that is empty (cleared by the user). Fails,
// naming the store's problem, when a secret cannot be stored or a cleared one removed: nothing
// may then be written, or the secret would reach the disk in the clear (or come back at the next
// read). Text that is not a JSON object stays as it is.
std::expected<ConfigTextToWrite, std::string> take_secrets_out(std::string_view text, CredentialStore& store);

// Removes the items of providers that left the document; a failure is retried at the next write.
void remove_stale_secrets(const std::vector<std::string>& provider_ids, CredentialStore& store);

// The text with stored secrets put into the providers' empty members. Text that is not a JSON
// object, a store that cannot be reached and a document without stored secrets give the text
// back as it is.
std::string put_secrets_back(std::string text, CredentialStore& store);

}  // namespace quenbly::settings

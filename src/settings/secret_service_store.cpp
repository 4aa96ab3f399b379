// The credential store on the Secret Service D-Bus API, through libsecret.
#include <libsecret/secret.h>

#include <functional>
#include <memory>
#include <set>

#include "settings/credential_store.hpp"

namespace quenbly::settings {
namespace {

// A locked keyring shows an unlock prompt; give the user time to answer it, but never block
// the caller forever when nobody can (a prompt on a display no one looks at).
constexpr guint kSecretCallTimeoutSeconds = 60;

// Attribute names are part of what finds an item again; changing one would leave items already
// stored unmatched.
constexpr const char* kProviderAttribute = "provider";
constexpr const char* kMemberAttribute = "member";

// Built once and kept for the life of the process. With SECRET_SCHEMA_NONE the schema name takes
// part in matching, so even a search without attributes finds only items of this schema.
const SecretSchema* provider_secret_schema() {
  static const SecretSchema* schema =
      secret_schema_new("app.quenbly.desktop.ProviderSecret", SECRET_SCHEMA_NONE, kProviderAttribute,
                        SECRET_SCHEMA_ATTRIBUTE_STRING, kMemberAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

// Turns a C free function into a stateless deleter type. g_object_unref takes an untyped pointer,
// so AsyncResultPtr wraps it in a lambda of the expected type.
template <class T, void (*Free)(T*)>
struct GFree {
  void operator()(T* p) const {
    if (p) Free(p);
  }
};
using ErrorPtr = std::unique_ptr<GError, GFree<GError, g_error_free>>;
using HashTablePtr = std::unique_ptr<GHashTable, GFree<GHashTable, g_hash_table_unref>>;
using AsyncResultPtr = std::unique_ptr<GAsyncResult, GFree<GAsyncResult, [](GAsyncResult* r) { g_object_unref(r); }>>;

// The table borrows both names and values and frees neither, so each string passed in has to
// outlive it. Values come as std::string pointers, since a string_view would not ensure the end
// marker that C strings need.
HashTablePtr attributes(std::initializer_list<std::pair<const char*, const std::string*>> members) {
  HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  for (const auto& [name, value] : members)
    g_hash_table_insert(table.get(), const_cast<char*>(name), const_cast<char*>(value->c_str()));
  return table;
}

// Runs one asynchronous libsecret call on a private main context until it answers or the
// timeout cancels it. `start` receives the cancellable, the callback and its data.
struct CallOutcome {
  AsyncResultPtr result;
  bool timed_out = false;
};

// Blocks the calling thread. libsecret delivers its answer to the context that is the thread's
// default when the call starts, so the private one is pushed before start runs; the loop below
// then runs none of the application's own sources.
CallOutcome run_secret_call(const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  CallOutcome outcome;
  // Points into this stack frame, so the timeout source is destroyed before the function returns.
  struct Timer {
    GCancellable* cancellable;
    bool* timed_out;
  } timer{cancellable, &outcome.timed_out};
  GSource* timeout = g_timeout_source_new_seconds(kSecretCallTimeoutSeconds);
  g_source_set_callback(
      timeout,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Timer*>(data);
        *t->timed_out = true;
        // Cancelling does not end the loop by itself: the call still answers, with a cancelled
        // error, and that answer sets result.
        g_cancellable_cancel(t->cancellable);
        return G_SOURCE_REMOVE;
      },
      &timer, nullptr);
  g_source_attach(timeout, context);

  GAsyncResult* result = nullptr;
  // The callback takes its own reference because the result is otherwise released once the
  // callback returns, while the finish function needs it later.
  start(
      cancellable,
      [](GObject*, GAsyncResult* res, gpointer data) {
        *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(res));
      },
      &result);
  while (!result) g_main_context_iteration(context, TRUE);

  g_source_destroy(timeout);
  g_source_unref(timeout);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  outcome.result.reset(result);
  return outcome;
}

std::string failure_text(std::string_view action, const CallOutcome& outcome, const GError* error) {
  std::string text = "The keyring could not " + std::string(action) + ": ";
  // Checked before the error, which after a timeout would speak only of a cancelled operation. The
  // action "store a provider secret" then gives "The keyring could not store a provider secret: it
  // did not answer within 60 seconds".
  if (outcome.timed_out)
    return text + "it did not answer within " + std::to_string(kSecretCallTimeoutSeconds) + " seconds";
  return text + (error && error->message ? error->message : "unknown error");
}

std::string attribute(GHashTable* table, const char* name) {
  const auto* value = static_cast<const char*>(g_hash_table_lookup(table, name));
  return value ? value : "";
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::vector<StoredSecret>, std::string> load_secrets() override {
    // ALL asks for every match, not just the first; UNLOCK may prompt the user; LOAD_SECRETS
    // fetches the values along with the items.
    auto found =
        search(static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
               "read the stored provider secrets");
    if (!found) return std::unexpected(found.error());
    std::vector<StoredSecret> secrets;
    for (GList* node = *found; node; node = node->next) {
      auto* item = SECRET_ITEM(node->data);
      SecretValue* value = secret_item_get_secret(item);
      if (!value) continue;  // still locked
      // The text belongs to value, so it is copied before the unref. It is null for a secret that
      // is not text, and such an item is skipped.
      const gchar* text = secret_value_get_text(value);
      HashTablePtr attrs(secret_item_get_attributes(item));
      gchar* label = secret_item_get_label(item);
      if (text) {
        secrets.push_back(
            StoredSecret{{attribute(attrs.get(), kProviderAttribute), attribute(attrs.get(), kMemberAttribute)},
                         label ? label : "",
                         text});
      }
      g_free(label);
      secret_value_unref(value);
    }
    g_list_free_full(*found, g_object_unref);
    return secrets;
  }

  std::expected<std::vector<std::string>, std::string> stored_provider_ids() override {
    // Attributes can be read from locked items, so neither unlocking nor loading is asked for.
    auto found = search(SECRET_SEARCH_ALL, "list the stored provider secrets");
    if (!found) return std::unexpected(found.error());
    // A provider with both a key and a token has two items; the set names it once.
    std::set<std::string> ids;
    for (GList* node = *found; node; node = node->next) {
      HashTablePtr attrs(secret_item_get_attributes(SECRET_ITEM(node->data)));
      ids.insert(attribute(attrs.get(), kProviderAttribute));
    }
    g_list_free_full(*found, g_object_unref);
    return std::vector<std::string>(ids.begin(), ids.end());
  }

  std::expected<void, std::string> store_secret(const SecretKey& key, std::string_view label,
                                                std::string_view secret) override {
    HashTablePtr attrs = attributes({{kProviderAttribute, &key.provider_id}, {kMemberAttribute, &key.member}});
    // Copied because a string_view need not end in a null character, which the C calls rely on.
    std::string label_text(label);
    std::string secret_text(secret);
    CallOutcome outcome = run_secret_call([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
      // The label is no attribute, so storing under a changed label replaces the item instead of
      // adding a second one.
      secret_password_storev(provider_secret_schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label_text.c_str(),
                             secret_text.c_str(), cancellable, done, data);
    });
    GError* raw_error = nullptr;
    gboolean stored = secret_password_store_finish(outcome.result.get(), &raw_error);
    ErrorPtr error(raw_error);
    if (!stored) return std::unexpected(failure_text("store a provider secret", outcome, error.get()));
    return {};
  }

  std::expected<void, std::string> remove_secret(const SecretKey& key) override {
    return remove_items(attributes({{kProviderAttribute, &key.provider_id}, {kMemberAttribute, &key.member}}),
                        "remove a cleared provider secret");
  }

  std::expected<void, std::string> remove_provider(std::string_view provider_id) override {
    std::string id(provider_id);
    // Without the member attribute the match covers both secrets of the provider.
    return remove_items(attributes({{kProviderAttribute, &id}}), "remove the secrets of a deleted provider");
  }

 private:
  std::expected<void, std::string> remove_items(HashTablePtr attrs, std::string_view action) {
    CallOutcome outcome = run_secret_call([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
      secret_password_clearv(provider_secret_schema(), attrs.get(), cancellable, done, data);
    });
    GError* raw_error = nullptr;
    secret_password_clear_finish(outcome.result.get(), &raw_error);  // FALSE without error: nothing to remove
    ErrorPtr error(raw_error);
    if (error) return std::unexpected(failure_text(action, outcome, error.get()));
    return {};
  }

  // Connects, then searches: two calls with a limit of 60 seconds each, so up to about 120 in all.
  // On success the caller owns the list and a reference to each item, and frees both with
  // g_list_free_full.
  std::expected<GList*, std::string> search(SecretSearchFlags flags, std::string_view action) {
    CallOutcome connected = run_secret_call([](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
      secret_service_get(SECRET_SERVICE_NONE, cancellable, done, data);
    });
    GError* raw_error = nullptr;
    SecretService* service = secret_service_get_finish(connected.result.get(), &raw_error);
    ErrorPtr error(raw_error);
    if (!service) return std::unexpected(failure_text(action, connected, error.get()));

    HashTablePtr any = attributes({});
    CallOutcome outcome = run_secret_call([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
      secret_service_search(service, provider_secret_schema(), any.get(), flags, cancellable, done, data);
    });
    GList* items = secret_service_search_finish(service, outcome.result.get(), &raw_error);
    error.reset(raw_error);
    g_object_unref(service);
    if (error) {
      g_list_free_full(items, g_object_unref);
      return std::unexpected(failure_text(action, outcome, error.get()));
    }
    return items;
  }
};

}  // namespace

// Makes no connection yet; a keyring that cannot be reached shows up as the failure of the first
// operation.
std::unique_ptr<CredentialStore> make_secret_service_store() { return std::make_unique<SecretServiceStore>(); }

}  // namespace quenbly::settings

/*
 * Keeps credentials in the desktop keyring through libsecret's blocking calls. Read, write and
 * remove each take the mutex, ask for the service and then work by the entry's service and account
 * attributes. The libsecret objects sit in unique_ptrs whose deleters match how each kind is
 * released, so an early return frees them too. A locked keyring gives a failure with locked set; a
 * read with Unlock::ask first tries to open it.
 */
#include "platform/linux/secret_vault.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>

#include "base/text.hpp"

namespace fq::platform::linux_desktop {
namespace {

// DONT_MATCH_NAME makes a search go by the attributes alone, so an item with the same service and
// account is found even under another schema name. The null row ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "app.fernquill.desktop.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &kSchema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ObjectFree {
  void operator()(gpointer o) const { g_object_unref(o); }
};
template <class T>
using Object = std::unique_ptr<T, ObjectFree>;

struct ItemListFree {
  // Frees the list nodes and also drops the reference held on each item; g_list_free alone would
  // leak the items.
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct TableFree {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, TableFree>;

// libsecret's value releases its bytes through a secure allocator that clears them.
struct ValueFree {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using Value = std::unique_ptr<SecretValue, ValueFree>;

// Takes ownership of raw and frees it once its message is copied. A null raw is allowed and gives,
// for example, "no Secret Service: unknown failure".
std::unexpected<VaultFailure> vault_failure(std::string_view what, GError* raw) {
  const ErrorPtr error(raw);
  return vault_refused(std::string(what) + ": " + (error ? error->message : "unknown failure"));
}

// The two attributes that name an entry. The table borrows the texts.
Attributes attributes_of(const std::string& service, const std::string& account) {
  Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"),
                      const_cast<char*>(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"),
                      const_cast<char*>(account.c_str()));
  return table;
}

VaultResult<Object<SecretService>> connect() {
  GError* error = nullptr;
  Object<SecretService> service(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
  if (error != nullptr || !service) return vault_failure("no Secret Service", error);
  return service;
}

// Every item of the entry, locked ones included; finding them never prompts.
VaultResult<ItemList> find(SecretService* service, const VaultEntry& entry) {
  // The entry's views need not end in a NUL, which the C calls require, so they are copied.
  // Declared before the table that borrows them, the copies outlive it.
  const std::string name(entry.service), account(entry.user);
  const Attributes attributes = attributes_of(name, account);
  GError* error = nullptr;
  // SECRET_SEARCH_ALL asks for every match instead of the first, so remove can clear duplicates.
  // No match is a null list without an error.
  ItemList items(secret_service_search_sync(service, schema(), attributes.get(), SECRET_SEARCH_ALL,
                                            nullptr, &error));
  if (error != nullptr) return vault_failure("cannot search the keyring", error);
  return items;
}

}  // namespace

VaultResult<std::optional<std::string>> SecretVault::read(const VaultEntry& entry, Unlock unlock) {
  // Held during the password prompt as well, so other calls on this vault wait until the user has
  // answered.
  std::lock_guard lock(mutex_);
  const auto service = FQ_TRY(connect());
  const auto items = FQ_TRY(find(service.get(), entry));
  if (!items) return std::optional<std::string>();
  auto* item = SECRET_ITEM(items->data);
  if (secret_item_get_locked(item)) {
    if (unlock == Unlock::never) return vault_refused("the keyring is locked", true);
    // Shows the keyring's own password prompt and waits for the user's answer.
    GError* error = nullptr;
    // A one-node list on the stack that borrows the item; items still owns it, so nothing here is
    // freed.
    GList one{item, nullptr, nullptr};
    const gint opened = secret_service_unlock_sync(service.get(), &one, nullptr, nullptr, &error);
    if (error != nullptr) return vault_failure("cannot unlock the keyring", error);
    // A dismissed prompt is not reported as an error; it shows as a count of 0 opened items.
    if (opened == 0) return vault_refused("the keyring stayed locked", true);
  }
  GError* error = nullptr;
  // The search did not ask for secrets to be loaded, so the secret must be fetched before
  // secret_item_get_secret can give it.
  if (!secret_item_load_secret_sync(item, nullptr, &error))
    return vault_failure("cannot read the credential", error);
  const Value value(secret_item_get_secret(item));
  if (!value) return vault_refused("the credential has no secret");
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text(bytes, length);
  if (!text::is_valid_utf8(text) || text.find('\0') != std::string::npos) {
    wipe(text);
    return vault_refused("the stored credential is not text");
  }
  return std::optional<std::string>(std::move(text));
}

VaultResult<void> SecretVault::write(const VaultEntry& entry, std::string_view secret) {
  // The item holds a C string: a NUL would cut the value short without a word.
  if (secret.find('\0') != std::string_view::npos)
    return vault_refused("the credential holds a NUL");
  std::lock_guard lock(mutex_);
  const auto service = FQ_TRY(connect());
  // Storing into a locked keyring would prompt; a missing default keyring would prompt for a
  // new one. Either way the fallback file takes the value instead.
  GError* error = nullptr;
  const Object<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
  if (error != nullptr) return vault_failure("cannot open the default keyring", error);
  if (!collection) return vault_refused("there is no default keyring");
  if (secret_collection_get_locked(collection.get()))
    return vault_refused("the keyring is locked", true);

  const std::string name(entry.service), account(entry.user), label(entry.target);
  const Attributes attributes = attributes_of(name, account);
  // The size is passed because a string_view need not end in a NUL. An empty secret is stored as a
  // value of 0 bytes, which read gives back as "" and not as a missing entry.
  const Value value(secret_value_new(secret.data(), gssize(secret.size()), "text/plain"));
  const gboolean stored = secret_service_store_sync(service.get(), schema(), attributes.get(),
                                                    SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                    value.get(), nullptr, &error);
  if (error != nullptr || !stored) return vault_failure("cannot store the credential", error);
  return {};
}

VaultResult<void> SecretVault::remove(const VaultEntry& entry) {
  std::lock_guard lock(mutex_);
  const auto service = FQ_TRY(connect());
  const auto items = FQ_TRY(find(service.get(), entry));
  // An empty list skips the loop and counts as success. The lock is checked before the delete
  // because deleting a locked item could bring up a prompt.
  for (GList* l = items.get(); l != nullptr; l = l->next) {
    auto* item = SECRET_ITEM(l->data);
    if (secret_item_get_locked(item)) return vault_refused("the keyring is locked", true);
    GError* error = nullptr;
    if (!secret_item_delete_sync(item, nullptr, &error))
      return vault_failure("cannot remove the credential", error);
  }
  return {};
}

}  // namespace fq::platform::linux_desktop

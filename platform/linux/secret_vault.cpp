#include "platform/linux/secret_vault.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "base/text.hpp"

namespace fq::platform::linux_desktop {
namespace {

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

// libsecret's own free overwrites the password before releasing it.
struct PasswordFree {
  void operator()(gchar* p) const { secret_password_free(p); }
};

std::unexpected<Error> vault_failure(std::string_view what, GError* raw) {
  const ErrorPtr error(raw);
  return fail(std::string(what) + ": " + (error ? error->message : "unknown failure"));
}

}  // namespace

Result<std::optional<std::string>> SecretVault::read(const VaultEntry& entry) {
  const std::string service(entry.service), account(entry.user);
  GError* error = nullptr;
  const std::unique_ptr<gchar, PasswordFree> found(secret_password_lookup_sync(
      schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(), nullptr));
  if (error != nullptr) return vault_failure("cannot read the credential", error);
  if (!found) return std::optional<std::string>();
  std::string value(found.get());
  if (!text::is_valid_utf8(value)) {
    wipe(value);
    return fail("the stored credential is not text");
  }
  return std::optional<std::string>(std::move(value));
}

Result<void> SecretVault::write(const VaultEntry& entry, std::string_view secret) {
  // The item holds a C string: a NUL would cut the value short without a word.
  if (secret.find('\0') != std::string_view::npos) return fail("the credential holds a NUL");
  const std::string service(entry.service), account(entry.user), label(entry.target);
  std::string password(secret);
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr, &error,
      "service", service.c_str(), "account", account.c_str(), nullptr);
  wipe(password);
  if (error != nullptr || !stored) return vault_failure("cannot store the credential", error);
  return {};
}

Result<void> SecretVault::remove(const VaultEntry& entry) {
  const std::string service(entry.service), account(entry.user);
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                             account.c_str(), nullptr);
  if (error != nullptr) return vault_failure("cannot remove the credential", error);
  return {};
}

}  // namespace fq::platform::linux_desktop

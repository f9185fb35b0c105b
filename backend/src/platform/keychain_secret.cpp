// The Secret Service client (libsecret): one item per service and account in the default collection.
#include <libsecret/secret.h>

#include "platform/keychain.hpp"

namespace keychain {
namespace {

const SecretSchema* schema() {
  static const SecretSchema value = {
      "com.tollanvik.voxmere.Secret",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &value;
}

// A failure of the bus itself, not of a keyring that answered: no session bus, or nothing on it that owns the
// Secret Service name.
bool unreachable(const GError* error) {
  if (error->domain == G_IO_ERROR) return error->code != G_IO_ERROR_CANCELLED;
  if (error->domain == G_DBUS_ERROR)
    return error->code != G_DBUS_ERROR_ACCESS_DENIED && error->code != G_DBUS_ERROR_AUTH_FAILED;
  return false;
}

Failure take_failure(GError* error) {
  Failure failure{false, error->message ? error->message : "the Secret Service failed", unreachable(error)};
  g_error_free(error);
  return failure;
}

class SecretServiceClient : public Client {
 public:
  std::optional<std::string> make_entry(const std::string&, const std::string&) override { return std::nullopt; }

  ReadResult read(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                               account.c_str(), nullptr);
    if (error) return {std::nullopt, take_failure(error)};
    if (!value) return {std::nullopt, Failure{true, "no such item"}};
    std::string text(value);
    secret_password_free(value);  // overwrites the value before releasing it
    return {std::move(text), std::nullopt};
  }

  std::optional<Failure> set(const std::string& service, const std::string& account,
                             const std::string& value) override {
    GError* error = nullptr;
    std::string label = service + " " + account;
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                 nullptr, &error, "service", service.c_str(), "account",
                                                 account.c_str(), nullptr);
    if (error) return take_failure(error);
    if (!stored) return Failure{false, "the Secret Service did not store the item"};
    return std::nullopt;
  }

  std::optional<Failure> remove(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                                  account.c_str(), nullptr);
    if (error) return take_failure(error);
    if (!removed) return Failure{true, "no such item"};
    return std::nullopt;
  }
};

}  // namespace

std::shared_ptr<Client> make_secret_service_client() { return std::make_shared<SecretServiceClient>(); }

}  // namespace keychain

// Protected storage through libsecret and the Secret Service of the session bus (the desktop
// keyring). The synchronous calls are used: every caller is already off the window's thread,
// and libsecret runs each call in a main context of its own.
#include "platform/secrets.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <algorithm>

namespace corvale::platform {

namespace {

using zora_veve::fail;

constexpr const char* service_name = "org.freedesktop.secrets";

// The error of a failed call, as a sentence; the secret's value never appears in it.
std::string failure(const char* what, GError* error) {
  std::string text = std::string("Could not ") + what + " the saved password in the keyring";
  if (error && error->message && *error->message) text += std::string(": ") + error->message;
  text += ".";
  if (error) g_error_free(error);
  return text;
}

// Whether the session bus has the keyring service running, or can start it.
bool service_reachable() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  bool found = false;
  auto ask = [&](const char* method, GVariant* args) -> GVariant* {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, args, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  };
  if (GVariant* owner = ask("NameHasOwner", g_variant_new("(s)", service_name))) {
    gboolean has = FALSE;
    g_variant_get(owner, "(b)", &has);
    found = has;
    g_variant_unref(owner);
  }
  if (!found) {
    if (GVariant* names = ask("ListActivatableNames", nullptr)) {
      GVariantIter* iter = nullptr;
      const char* name = nullptr;
      g_variant_get(names, "(as)", &iter);
      while (!found && g_variant_iter_next(iter, "&s", &name)) found = g_strcmp0(name, service_name) == 0;
      g_variant_iter_free(iter);
      g_variant_unref(names);
    }
  }
  g_object_unref(bus);
  return found;
}

class LibsecretStore final : public SecretStore {
 public:
  explicit LibsecretStore(SecretStoreOptions options) : options_(std::move(options)) {
    schema_ = secret_schema_new(options_.schema.c_str(), SECRET_SCHEMA_NONE,
                                options_.attribute.c_str(), SECRET_SCHEMA_ATTRIBUTE_STRING,
                                nullptr);
  }
  ~LibsecretStore() override { secret_schema_unref(schema_); }

  bool available() override { return service_reachable(); }

  zora_veve::Result<std::optional<std::string>, std::string> lookup(std::string_view key) override {
    std::string k(key);
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema_, nullptr, &error,
                                               options_.attribute.c_str(), k.c_str(), nullptr);
    if (error) return fail(failure("read", error));
    if (!value) return std::optional<std::string>{};
    std::optional<std::string> out{std::string(value)};
    secret_password_free(value);
    return out;
  }

  zora_veve::Result<void, std::string> store(std::string_view key, std::string_view value) override {
    std::string k(key), v(value), label = options_.label_prefix + k;
    GError* error = nullptr;
    gboolean ok = secret_password_store_sync(schema_, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             v.c_str(), nullptr, &error,
                                             options_.attribute.c_str(), k.c_str(), nullptr);
    // The copy of the value is wiped before it is freed.
    std::fill(v.begin(), v.end(), '\0');
    if (!ok) return fail(failure("keep", error));
    return {};
  }

  zora_veve::Result<void, std::string> remove(std::string_view key) override {
    std::string k(key);
    GError* error = nullptr;
    secret_password_clear_sync(schema_, nullptr, &error, options_.attribute.c_str(), k.c_str(),
                               nullptr);
    if (error) return fail(failure("remove", error));
    return {};
  }

 private:
  SecretStoreOptions options_;
  SecretSchema* schema_ = nullptr;
};

}  // namespace

std::unique_ptr<SecretStore> make_secret_store(SecretStoreOptions options) {
  return std::make_unique<LibsecretStore>(std::move(options));
}

SecretStore& secret_store() {
  static SecretStore* store =
      make_secret_store({"com.ostrand.corvale.ServerPassword", "query_addr", "Corvale: password for "})
          .release();
  return *store;
}

}  // namespace corvale::platform

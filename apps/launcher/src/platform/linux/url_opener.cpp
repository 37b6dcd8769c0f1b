/*
 * Opens web addresses with the desktop's default handler. The address is normalised first and
 * refused when it cannot be, and then GIO launches the program the desktop associates with it.
 * Failures come back as text, and only the address's scheme is logged, not the address itself.
 */
#include "platform/url_opener.hpp"

#include <gio/gio.h>

#include "dayz-core/support/log.hpp"
#include "platform/shell/url.hpp"

namespace corvale::platform {

namespace {

class DesktopUrlOpener final : public UrlOpener {
 public:
  zora_veve::Result<void, std::string> open(std::string_view url) override {
    auto normal = shell::normalise_url(url);
    if (!normal) return zora_veve::fail(std::string("not a valid URL"));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(normal->c_str(), nullptr, &error)) {
      std::string message = error ? error->message : "no program handles this address";
      if (error) g_error_free(error);
      ZV_LOG(debug, "corvale::platform::shell", "could not open a URL",
             zora_veve::log::field("scheme", shell::url_scheme(*normal)),
             zora_veve::log::field("error", message));
      return zora_veve::fail("could not open the address: " + message);
    }
    return {};
  }
};

}  // namespace

UrlOpener& desktop_url_opener() {
  static auto* opener = new DesktopUrlOpener();  // never destroyed
  return *opener;
}

}  // namespace corvale::platform

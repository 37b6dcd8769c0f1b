/*
 * Decides what the web view does with a navigation and logs refusals. An in-place navigation is
 * allowed only to the application's own address, and a new-window request goes outside only when
 * its scheme is listed.
 */
#include "platform/shell/navigation.hpp"

#include "dayz-core/support/log.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/url.hpp"

namespace corvale::shell {

NavigationDecision decide_navigation(NavigationKind kind, std::string_view uri,
                                     std::span<const std::string> opener_schemes) {
  if (kind == NavigationKind::navigation && is_app_uri(uri)) return NavigationDecision::allow;
  if (kind == NavigationKind::new_window && scheme_allowed(uri, opener_schemes)) {
    return NavigationDecision::open_outside;
  }
  return NavigationDecision::refuse;
}

void log_refused_navigation(std::string_view uri) {
  // An address that does not normalise is logged with the scheme "?". Only the scheme is recorded,
  // never the rest of the address.
  auto normal = normalise_url(uri);
  ZV_LOG(warn, "corvale::platform::shell", "navigation away from the application's page refused",
         zora_veve::log::field("scheme",
                               normal ? std::string(url_scheme(*normal)) : std::string("?")));
}

}  // namespace corvale::shell

// Where the web view may go: only to the application's own page. A link the page opens in a
// new window goes to the user's default program when its scheme is one the page may open;
// everything else is refused.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace corvale::shell {

enum class NavigationKind { navigation, new_window };
enum class NavigationDecision { allow, open_outside, refuse };

NavigationDecision decide_navigation(NavigationKind kind, std::string_view uri,
                                     std::span<const std::string> opener_schemes);

// Logs a refused navigation with the address's scheme only.
void log_refused_navigation(std::string_view uri);

}  // namespace corvale::shell

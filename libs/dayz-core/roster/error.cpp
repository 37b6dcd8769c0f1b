/*
 * Turns each roster error kind into its message through a visitor, and stamps the shared user
 * agent onto HTTP settings.
 */
#include "dayz-core/roster/error.hpp"

#include <fmt/format.h>

namespace zora_veve::roster {

namespace {
// An overload set: one type that inherits the call operator of each lambda, so std::visit calls
// the one matching the held alternative.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;
}  // namespace

std::string RosterError::message() const {
  return std::visit(
      overloaded{
          [](const Rejected&) { return std::string("Steam rejected the API key"); },
          [](const Status& s) { return fmt::format("Steam returned HTTP {}", s.code); },
          [](const Unreachable& u) { return "could not reach Steam: " + u.text; },
          [](const Parse& p) { return "could not parse Steam's response: " + p.text; },
      },
      kind);
}

http::Settings with_user_agent(http::Settings settings) {
  settings.user_agent = std::string(user_agent);
  return settings;
}

}  // namespace zora_veve::roster

/*
 * Turns address text and query or roster errors into command errors for the page.
 */
#include "commands/command_error.hpp"

#include "dayz-core/a2s/error.hpp"
#include "dayz-core/roster/error.hpp"

namespace corvale::commands {

zora_veve::Result<zora_veve::net::SocketAddr, std::string> parse_query_addr(std::string_view text) {
  if (auto addr = zora_veve::net::parse_socket_addr(text)) return *addr;
  // Example: "abc" gives "'abc' is not a valid ip:port address".
  std::string message = "'";
  message.append(text).append("' is not a valid ip:port address");
  return zora_veve::fail(std::move(message));
}

CommandError command_error_from_query(const zora_veve::a2s::QueryError& error) {
  // A query error always sets the flag to false.
  return {error.message(), false};
}

CommandError command_error_from_steam(const zora_veve::roster::RosterError& error) {
  // The flag is true only for a Rejected roster error.
  return {error.message(), error.is<zora_veve::roster::RosterError::Rejected>()};
}

}  // namespace corvale::commands

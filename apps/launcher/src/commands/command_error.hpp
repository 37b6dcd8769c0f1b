// The error every asynchronous command body fails with, and the one parser of the address
// texts of the server commands.
#pragma once

#include <string>
#include <string_view>

#include "dayz-core/support/json.hpp"
#include "dayz-core/support/net_addr.hpp"
#include "dayz-core/support/result.hpp"

namespace zora_veve::a2s {
struct QueryError;
}
namespace zora_veve::roster {
struct RosterError;
}

namespace corvale::commands {

struct CommandError {
  std::string message;         // a sentence for the user
  bool needs_api_key = false;  // true only when the Steam Web API refused the configured key
};

inline CommandError command_error(std::string message) { return {std::move(message), false}; }

// A server query's failure: its text, needs_api_key false.
CommandError command_error_from_query(const zora_veve::a2s::QueryError& error);
// A roster failure: its text, needs_api_key true exactly when Steam refused the key.
CommandError command_error_from_steam(const zora_veve::roster::RosterError& error);

// An IPv4 "ip:port" or an IPv6 "[ip]:port"; no name resolution, no trimming. Fails with
// "'{text}' is not a valid ip:port address".
zora_veve::Result<zora_veve::net::SocketAddr, std::string> parse_query_addr(std::string_view text);

}  // namespace corvale::commands

template <>
struct zora_veve::json::Record<corvale::commands::CommandError> {
  static constexpr std::string_view name = "CommandError";
  static constexpr auto fields =
      std::make_tuple(json::req("message", &corvale::commands::CommandError::message),
                      json::req("needs_api_key", &corvale::commands::CommandError::needs_api_key));
};

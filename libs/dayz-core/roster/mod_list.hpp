// A server's required mods: from its own rules reply, or, when that does not arrive and the
// roster source is the roster service, from the service's copy of its mod list.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "dayz-core/a2s/error.hpp"
#include "dayz-core/a2s/options.hpp"
#include "dayz-core/a2s/rules.hpp"
#include "dayz-core/roster/source.hpp"
#include "dayz-core/support/net_addr.hpp"
#include "dayz-core/support/result.hpp"

namespace zora_veve::roster {

struct ServerModList {
  // The decoded rules; from the service, rules whose only content is the service's mods.
  a2s::ServerRules rules;
  // The rules query's round trip; from the service, an info query's, or zero when it failed.
  std::chrono::nanoseconds ping{0};
  std::optional<std::uint64_t> checked;  // the service's check time (Unix seconds)
};

// Fails with the rules query's error whenever the rules did not arrive and no service list
// took their place; a service failure is only logged.
boost::asio::awaitable<Result<ServerModList, a2s::QueryError>> server_mod_list(
    const RosterSource& source, a2s::QueryOptions options, net::SocketAddr addr);

}  // namespace zora_veve::roster

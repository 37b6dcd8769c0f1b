// The live check of one server (probe_server), the server entries built from the servers'
// own info replies (resolve_servers), and how a command that queries one server takes it and
// its query permit. Include only in command files: this header brings in Boost.Asio's
// awaitable.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "dayz-core/a2s/info.hpp"
#include "dayz-core/a2s/options.hpp"
#include "runtime/async_sync.hpp"
#include "commands/command_error.hpp"
#include "dayz-core/roster/summary.hpp"
#include "dayz-core/support/json.hpp"
#include "dayz-core/support/net_addr.hpp"
#include "dayz-core/a2s/info.hpp"
#include "dayz-core/a2s/json.hpp"
#include "dayz-core/a2s/options.hpp"
#include "dayz-core/roster/summary.hpp"
#include "dayz-core/support/json.hpp"
#include "dayz-core/support/net_addr.hpp"
#include "runtime/async_sync.hpp"

namespace corvale::commands {

// From this many human players up, a claimed count is checked against the player list.
inline constexpr unsigned kCorroborationThreshold = 10;

struct ProbeResult {
  std::uint64_t ping_ms = 0;
  std::uint16_t players = 0;  // humans: players minus bots, at least 0
  std::uint16_t max_players = 0;
  std::string name;
  std::string map;
  std::string version;
  bool password_protected = false;
  bool players_corroborated = false;
  zora_veve::a2s::ServerInfo info;
};

// Whole milliseconds, rounded down.
inline std::uint64_t ping_ms(std::chrono::nanoseconds ping) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(ping).count());
}

// The roster entry a server's own info reply gives.
zora_veve::roster::ServerSummary summary_from_info(const zora_veve::net::SocketAddr& addr,
                                                   const zora_veve::a2s::ServerInfo& info);

struct AppState;

// The server a one-server command queries, with one of the state's query permits held until
// the command releases it (or the value goes).
struct PermittedServer {
  zora_veve::net::SocketAddr addr;
  runtime::AsyncSemaphore::Permit permit;
};

// Parses the address text (failing with the parser's sentence before any wait), then waits
// for a permit.
boost::asio::awaitable<zora_veve::Result<PermittedServer, CommandError>> permitted_server(
    AppState& state, std::string_view query_addr);

// One address of resolve_servers: waits for a permit, holds it for the info query only; none
// when the server does not answer.
boost::asio::awaitable<std::optional<zora_veve::roster::ServerSummary>> probe_query(
    zora_veve::net::SocketAddr addr, runtime::AsyncSemaphore semaphore,
    zora_veve::a2s::QueryOptions options);

}  // namespace corvale::commands

template <>
struct zora_veve::json::Record<corvale::commands::ProbeResult> {
  using P = corvale::commands::ProbeResult;
  static constexpr std::string_view name = "ProbeResult";
  static constexpr auto fields = std::make_tuple(
      json::req("ping_ms", &P::ping_ms), json::req("players", &P::players),
      json::req("max_players", &P::max_players), json::req("name", &P::name),
      json::req("map", &P::map), json::req("version", &P::version),
      json::req("password_protected", &P::password_protected),
      json::req("players_corroborated", &P::players_corroborated), json::req("info", &P::info));
};

// probe_server holds one query permit across its info query and, when the claimed count is
// high enough to be worth checking, its player query. resolve_servers starts every address at
// once; each waits for a permit of its own and holds it for its info query only, so silent
// servers cost one query's worst case per 64 addresses, not per address.
#include "commands/probe.hpp"

#include <string>
#include <vector>

#include "commands/app_state.hpp"
#include "commands/async_command.hpp"
#include "commands/server_commands.hpp"
#include "dayz-core/a2s/players.hpp"
#include "dayz-core/a2s/query.hpp"
#include "dayz-core/support/log.hpp"
#include "runtime/join_all.hpp"

namespace corvale::commands {

namespace a2s = zora_veve::a2s;
namespace roster = zora_veve::roster;
using zora_veve::net::SocketAddr;

namespace {

constexpr const char* kTarget = "corvale::commands";

// Counts human players: bots are subtracted, and the comparison keeps the result from going below
// zero, so a reply claiming 5 players and 8 bots gives 0.
std::uint16_t humans(const a2s::ServerInfo& info) {
  return info.players > info.bots ? static_cast<std::uint16_t>(info.players - info.bots) : 0;
}

// Fails the command when the address does not parse or the info query fails; a failed player query
// never fails it.
Task<ProbeResult> probe_server(Context& ctx, std::string query_addr) {
  ZV_LOG(debug, kTarget, "probe_server called", zora_veve::log::field("addr", query_addr));
  AppState& state = ctx.app.records().get<AppState>();
  auto server = co_await permitted_server(state, query_addr);
  if (!server) co_return zora_veve::fail(server.error());
  auto& addr = server->addr;
  auto& permit = server->permit;

  auto info = co_await a2s::query(addr, state.query_options, a2s::kInfoQuery);
  if (!info) co_return zora_veve::fail(command_error_from_query(info.error()));

  ProbeResult out;
  out.players = humans(info->value);
  // Starts true so that a count below kCorroborationThreshold needs no second query: 9 humans
  // stays corroborated unchecked, while 10 triggers the player query.
  out.players_corroborated = true;
  if (out.players >= kCorroborationThreshold) {
    // A failed player query is no evidence either way; only an empty list contradicts.
    auto players = co_await a2s::query(addr, state.query_options, a2s::kPlayersQuery);
    // With 12 humans claimed: a player query error gives true, an empty list gives false, and any
    // listed player gives true.
    out.players_corroborated = !players || !players->value.empty();
  }
  // Released as soon as the network work ends, so a waiting query can start while the reply is
  // built from data already in hand.
  permit.release();

  out.ping_ms = ping_ms(info->ping);
  out.max_players = info->value.max_players;
  out.name = info->value.name;
  out.map = info->value.map;
  out.version = info->value.version;
  out.password_protected = info->value.password_protected;
  // Moved last because the fields above copy name, map and version out of this same value.
  out.info = std::move(info->value);
  co_return out;
}

// Addresses that do not parse and servers that do not answer leave no entry, so the list can be
// shorter than the addresses given.
Task<roster::ServerList> resolve_servers(Context& ctx, std::vector<std::string> query_addrs) {
  AppState& state = ctx.app.records().get<AppState>();
  std::vector<boost::asio::awaitable<std::optional<roster::ServerSummary>>> jobs;
  jobs.reserve(query_addrs.size());
  for (const auto& text : query_addrs) {
    if (auto addr = parse_query_addr(text)) {
      // The address is passed by value, so the coroutine keeps its own copy after this loop
      // iteration's `addr` is gone.
      jobs.push_back(probe_query(*addr, state.query_semaphore, state.query_options));
    }
  }
  auto joined = co_await runtime::join_all(std::move(jobs));
  roster::ServerList out;
  for (auto& entry : joined.values) {
    if (entry) out.push_back(std::move(*entry));
  }
  co_return out;
}

}  // namespace

// Fills missing reply fields with fallbacks: the game port becomes the query port, the Steam id
// becomes 0, keywords become empty, and region is always -1. The server counts as dedicated when
// its type is 'd' or 'D'.
roster::ServerSummary summary_from_info(const SocketAddr& addr, const a2s::ServerInfo& info) {
  roster::ServerSummary s;
  s.query_addr = addr;
  s.game_port = info.port.value_or(addr.port);
  s.steam_id = info.steam_id.value_or(0);
  s.name = info.name;
  s.map = info.map;
  s.players = humans(info);
  s.max_players = info.max_players;
  s.bots = info.bots;
  s.version = info.version;
  s.os = a2s::latin1_char_text(info.environment);
  s.secure = info.vac;
  s.dedicated = info.server_type == U'd' || info.server_type == U'D';
  s.region = -1;
  s.keywords = info.keywords.value_or(a2s::Keywords{});
  return s;
}

boost::asio::awaitable<zora_veve::Result<PermittedServer, CommandError>> permitted_server(
    AppState& state, std::string_view query_addr) {
  auto addr = parse_query_addr(query_addr);
  if (!addr) co_return zora_veve::fail(command_error(addr.error()));
  auto permit = co_await state.query_semaphore.acquire();
  co_return PermittedServer{*addr, std::move(permit)};
}

boost::asio::awaitable<std::optional<roster::ServerSummary>> probe_query(
    SocketAddr addr, runtime::AsyncSemaphore semaphore, a2s::QueryOptions options) {
  // Each job waits on the same shared semaphore as every other job; the permit is dropped right
  // after the query, before the summary is built.
  auto permit = co_await semaphore.acquire();
  auto info = co_await a2s::query(addr, options, a2s::kInfoQuery);
  permit.release();
  if (!info) co_return std::nullopt;
  co_return summary_from_info(addr, info->value);
}

void add_probe_commands(CommandTable& table) {
  add_async(table, "probe_server", &probe_server, arg<std::string>("queryAddr"));
  add_async(table, "resolve_servers", &resolve_servers,
            arg<std::vector<std::string>>("queryAddrs"));
}

}  // namespace corvale::commands

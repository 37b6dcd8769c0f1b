// Which Workshop mods servers require, asked of the servers themselves with the rules query:
// probe_mods counts one server's mods; servers_mod_ids lists the ids of every server that
// answers. Neither falls back to the roster service.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/app_state.hpp"
#include "commands/async_command.hpp"
#include "runtime/join_all.hpp"
#include "commands/probe.hpp"
#include "commands/server_commands.hpp"
#include "dayz-core/a2s/query.hpp"
#include "dayz-core/a2s/rules.hpp"
#include "runtime/join_all.hpp"

namespace corvale::commands {
namespace {

// Address text as received -> Workshop ids in payload order; written as one JSON object in
// the map's own order.
struct ModIdsReply {
  std::unordered_map<std::string, std::vector<std::uint64_t>> servers;
};

}  // namespace
}  // namespace corvale::commands

template <>
struct zora_veve::json::Codec<corvale::commands::ModIdsReply> {
  static void write(Writer& w, const corvale::commands::ModIdsReply& reply) {
    w.begin_object();
    for (const auto& [addr, ids] : reply.servers) {
      w.key(addr);
      json::write(w, ids);
    }
    w.end_object();
  }
};

namespace corvale::commands {
namespace {

namespace a2s = zora_veve::a2s;
using zora_veve::net::SocketAddr;

Task<std::uint64_t> probe_mods(Context& ctx, std::string query_addr) {
  AppState& state = ctx.app.records().get<AppState>();
  auto server = co_await permitted_server(state, query_addr);
  if (!server) co_return zora_veve::fail(server.error());
  auto& addr = server->addr;
  auto& permit = server->permit;

  auto rules = co_await a2s::query(addr, state.query_options, a2s::kRulesQuery);
  permit.release();
  if (!rules) co_return zora_veve::fail(command_error_from_query(rules.error()));
  co_return static_cast<std::uint64_t>(rules->value.payload.mods.size());
}

using ModIds = std::optional<std::pair<std::string, std::vector<std::uint64_t>>>;

// One server of servers_mod_ids: the permit is held for the exchange and the decode only.
boost::asio::awaitable<ModIds> mod_ids_job(std::string text, SocketAddr addr, runtime::AsyncSemaphore semaphore,
                                           a2s::QueryOptions options) {
  auto permit = co_await semaphore.acquire();
  auto rules = co_await a2s::query(addr, options, a2s::kRulesQuery);
  permit.release();
  if (!rules) co_return std::nullopt;
  std::vector<std::uint64_t> ids;
  ids.reserve(rules->value.payload.mods.size());
  for (const auto& mod : rules->value.payload.mods) ids.push_back(mod.workshop_id);
  co_return std::make_pair(std::move(text), std::move(ids));
}

Task<ModIdsReply> servers_mod_ids(Context& ctx, std::vector<std::string> query_addrs) {
  AppState& state = ctx.app.records().get<AppState>();
  std::vector<boost::asio::awaitable<ModIds>> jobs;
  jobs.reserve(query_addrs.size());
  for (auto& text : query_addrs) {
    auto addr = parse_query_addr(text);
    if (!addr) continue;
    jobs.push_back(mod_ids_job(std::move(text), *addr, state.query_semaphore, state.query_options));
  }
  auto joined = co_await runtime::join_all(std::move(jobs));
  // In completion order: of an address given twice, the job that ended last wins.
  ModIdsReply reply;
  for (std::size_t index : joined.finish_order) {
    auto& found = joined.values[index];
    if (found) reply.servers[found->first] = std::move(found->second);
  }
  co_return reply;
}

}  // namespace

void add_mod_queries(CommandTable& table) {
  add_async(table, "probe_mods", &probe_mods, arg<std::string>("queryAddr"));
  add_async(table, "servers_mod_ids", &servers_mod_ids, arg<std::vector<std::string>>("queryAddrs"));
}

}  // namespace corvale::commands

/*
 * Gets a server's mods by querying the server for its rules and, only when that fails, asking the
 * roster source for the service's copy. On that path an info query is also sent, and only its ping
 * is used.
 */
#include "dayz-core/roster/mod_list.hpp"

#include "dayz-core/a2s/info.hpp"
#include "dayz-core/a2s/query.hpp"
#include "dayz-core/support/log.hpp"

namespace zora_veve::roster {

namespace {
constexpr const char* kTarget = "zora_veve::roster::mod_list";
}

boost::asio::awaitable<Result<ServerModList, a2s::QueryError>> server_mod_list(
    const RosterSource& source, a2s::QueryOptions options, net::SocketAddr addr) {
  auto rules = co_await a2s::query(addr, options, a2s::kRulesQuery);
  if (rules) co_return ServerModList{std::move(rules->value), rules->ping, std::nullopt};
  // The command fails with the rules query's error whatever the service says.
  auto rules_failure = [&rules] { return fail(rules.error()); };

  auto service = co_await service_mod_list(source, addr);
  if (!service) {
    ZV_LOG(warn, kTarget, "service mod list unavailable: " + service.error().message(),
           log::field("addr", addr.to_string()));
    co_return rules_failure();
  }
  // When the service holds no list for the server, the result is the rules error, with no log
  // line.
  if (!service->has_value()) co_return rules_failure();

  ServiceModList& list = **service;
  ZV_LOG(info, kTarget, "rules did not arrive; using the service's mod list",
         log::field("addr", addr.to_string()), log::field("mods", list.mods.size()));
  auto info = co_await a2s::query(addr, options, a2s::kInfoQuery);
  ServerModList out;
  out.rules.payload.mods = std::move(list.mods);
  // A failed info query does not fail the result: the ping is 0 ns. checked is set only on this
  // path, so a rules reply carries no check time.
  out.ping = info ? info->ping : std::chrono::nanoseconds(0);
  out.checked = list.checked;
  co_return out;
}

}  // namespace zora_veve::roster

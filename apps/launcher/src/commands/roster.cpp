// roster_list: the cached roster, refreshed when it is older than its time to live, asked
// for with the other farms flag, or forced; a failed refresh falls back to the cached list.
// search_servers: servers by name, straight from the roster source.
//
// The cache's lock is taken only for short steps (a swap, or writing the reply's text straight
// from the cached list, which is never copied) and never while a refresh waits on the network.
// Concurrent refreshes are not merged: each stores its own result when it ends.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "commands/app_state.hpp"
#include "commands/async_command.hpp"
#include "commands/server_commands.hpp"
#include "dayz-core/roster/source.hpp"
#include "dayz-core/support/log.hpp"

namespace corvale::commands {

namespace roster = zora_veve::roster;

namespace {

constexpr const char* kTarget = "corvale::commands";

// The reply: {"servers":[...],"age_secs":N} (age_secs null while the cache was never filled).
void write_roster_reply(std::string& out, const roster::ServerList& servers,
                        std::optional<std::uint64_t> age_secs) {
  out.reserve(servers.size() * 768 + 64);
  zora_veve::json::Writer w(out);
  w.begin_object();
  w.key("servers");
  roster::write_servers(w, servers);
  w.key("age_secs");
  zora_veve::json::write(w, age_secs);
  w.end_object();
}

bool is_stale(const RosterCache& cache, std::chrono::steady_clock::time_point now) {
  return !cache.fetched_at || now - *cache.fetched_at > cache.max_age;
}

Task<zora_veve::json::RawJson> roster_list(Context& ctx, bool force, std::optional<bool> farms_arg) {
  AppState& state = ctx.app.records().get<AppState>();
  const bool farms = farms_arg.value_or(false);

  bool refresh = force;
  if (!refresh) {
    auto cache = co_await state.roster_cache.read();
    refresh = cache->farms != farms;
  }
  if (!refresh) {
    auto cache = co_await state.roster_cache.read();
    refresh = is_stale(*cache, state.now());
  }

  if (refresh) {
    auto fetched = co_await roster::fetch_roster(state.roster, farms);
    if (fetched) {
      roster::SharedServerList old;
      {
        auto cache = co_await state.roster_cache.write();
        old.swap(cache->servers);
        cache->servers = std::move(*fetched);
        cache->farms = farms;
        cache->fetched_at = state.now();
      }
      // `old` is freed here, outside the lock.
    } else {
      std::size_t cached = 0;
      {
        auto cache = co_await state.roster_cache.read();
        cached = cache->size();
      }
      if (cached == 0) co_return zora_veve::fail(command_error_from_steam(fetched.error()));
      ZV_LOG(warn, kTarget,
             "roster refresh failed, serving cached data: " + fetched.error().message());
    }
  }

  zora_veve::json::RawJson reply;
  {
    auto cache = co_await state.roster_cache.read();
    std::optional<std::uint64_t> age_secs;
    if (cache->fetched_at) {
      auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(state.now() - *cache->fetched_at);
      age_secs = static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed.count()));
    }
    static const roster::ServerList none;
    write_roster_reply(reply.text, cache->servers ? *cache->servers : none, age_secs);
  }
  co_return reply;
}

Task<roster::ServerList> search_servers(Context& ctx, std::string query) {
  AppState& state = ctx.app.records().get<AppState>();
  auto found = co_await roster::search_roster(state.roster, std::move(query));
  if (!found) co_return zora_veve::fail(command_error_from_steam(found.error()));
  co_return std::move(*found);
}

}  // namespace

void add_roster_commands(CommandTable& table) {
  add_async(table, "roster_list", &roster_list, arg<bool>("force"),
            arg<std::optional<bool>>("farms"));
  add_async(table, "search_servers", &search_servers, arg<std::string>("query"));
}

}  // namespace corvale::commands

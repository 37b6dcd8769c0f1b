// roster_list: the cached roster, refreshed when it is older than its time to live, asked
// for with the other farms flag, or forced; a failed refresh falls back to the cached list.
// search_servers: servers by name, straight from the roster source.
//
// The cache's lock is taken only for short steps (a swap, or writing the reply's text straight
// from the cached list, which is never copied) and never while a refresh waits on the network.
// A refresh under way is shared by the calls with its farms flag that come meanwhile (the
// start-up fetch among them); a forced call, or one with the other flag, asks for itself.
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
#include "platform/memory.hpp"
#include "runtime/async_sync.hpp"
#include "runtime/pools.hpp"

namespace corvale::commands {

namespace roster = zora_veve::roster;

namespace {

constexpr const char* kTarget = "corvale::commands";

// The reply: {"servers":[...],"age_secs":N} (age_secs null while the cache was never filled).
// The buffer is backed at once: a large roster's reply (20 MB for 30,000 servers) lies in a
// mapping of its own, and a fault at the first touch of each page cost a third of its writing.
void write_roster_reply(std::string& out, const roster::ServerList& servers,
                        std::optional<std::uint64_t> age_secs) {
  out.reserve(servers.size() * 768 + 64);
  platform::back_pages(out.data(), out.capacity());
  zora_veve::json::Writer w(out);
  w.begin_object();
  w.key("servers");
  roster::write_servers(w, servers);
  w.key("age_secs");
  zora_veve::json::write(w, age_secs);
  w.end_object();
}

// Whether a non-forced ask with this farms flag must refresh: the cached list was fetched with
// the other flag, or is missing or too old.
bool needs_refresh(const RosterCache& cache, bool farms, std::chrono::steady_clock::time_point now) {
  return cache.farms != farms || !cache.fetched_at || now - *cache.fetched_at > cache.max_age;
}

// Ends the refresh that others may be waiting for, however the refresher leaves.
struct SetOnExit {
  explicit SetOnExit(runtime::AsyncEvent e) : done(std::move(e)) {}
  SetOnExit(const SetOnExit&) = delete;
  SetOnExit& operator=(const SetOnExit&) = delete;
  ~SetOnExit() { done.set(); }
  runtime::AsyncEvent done;
};

// Refreshes the cache from the source. Unless forced, a refresh under way with the same farms
// flag is waited for instead, and its list served; when it failed with nothing cached, this
// caller asks the source itself. A failed refresh with a list cached keeps that list.
boost::asio::awaitable<std::optional<CommandError>> refresh_cache(AppState& state, bool force,
                                                                  bool farms) {
  std::optional<runtime::AsyncEvent> under_way;
  std::optional<SetOnExit> mine;
  std::uint64_t id = 0;
  {
    auto cache = co_await state.roster_cache.write();
    if (!force && cache->refreshing && cache->refreshing->farms == farms) {
      under_way = cache->refreshing->done;
    } else if (!cache->refreshing) {
      id = ++cache->refreshes;
      cache->refreshing = RosterCache::Refresh{id, farms, {}};
      mine.emplace(cache->refreshing->done);
    }
  }
  if (under_way) {
    co_await under_way->wait();
    bool served = false;
    {
      auto cache = co_await state.roster_cache.read();
      served = cache->servers && cache->farms == farms;
    }
    if (served) co_return std::nullopt;
  }

  ZV_LOG(debug, kTarget, "roster asked from its source", zora_veve::log::field("farms", farms));
  auto fetched = co_await roster::fetch_roster(state.roster, farms);
  std::optional<CommandError> failure;
  roster::SharedServerList old;
  std::size_t cached = 0;
  {
    auto cache = co_await state.roster_cache.write();
    if (fetched) {
      old.swap(cache->servers);
      cache->servers = std::move(*fetched);
      cache->farms = farms;
      cache->fetched_at = state.now();
    }
    cached = cache->size();
    if (id != 0 && cache->refreshing && cache->refreshing->id == id) cache->refreshing.reset();
  }
  // `old` is freed below, outside the lock; waiters resume once `mine` goes.
  if (!fetched) {
    if (cached == 0) {
      failure = command_error_from_steam(fetched.error());
    } else {
      ZV_LOG(warn, kTarget,
             "roster refresh failed, serving cached data: " + fetched.error().message());
    }
  }
  co_return failure;
}

Task<zora_veve::json::RawJson> roster_list(Context& ctx, bool force, std::optional<bool> farms_arg) {
  AppState& state = ctx.app.records().get<AppState>();
  const bool farms = farms_arg.value_or(false);
  ZV_LOG(debug, kTarget, "roster_list called", zora_veve::log::field("force", force),
         zora_veve::log::field("farms", farms));

  bool refresh = force;
  if (!refresh) {
    auto cache = co_await state.roster_cache.read();
    refresh = needs_refresh(*cache, farms, state.now());
  }
  if (refresh) {
    if (auto failure = co_await refresh_cache(state, force, farms)) {
      co_return zora_veve::fail(std::move(*failure));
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

void prefetch_roster(std::shared_ptr<AppState> state) {
  boost::asio::co_spawn(
      runtime::tasks(),
      [state = std::move(state)]() -> boost::asio::awaitable<void> {
        try {
          bool fresh = false;
          {
            auto cache = co_await state->roster_cache.read();
            fresh = !needs_refresh(*cache, false, state->now());
          }
          if (!fresh) {
            auto failure = co_await refresh_cache(*state, false, false);
            if (failure) {
              ZV_LOG(warn, kTarget, "the roster could not be fetched at start",
                     zora_veve::log::field("error", failure->message));
            }
          }
        } catch (const std::exception& e) {
          ZV_LOG(error, kTarget, "the roster could not be fetched at start",
                 zora_veve::log::field("error", e.what()));
        }
      },
      boost::asio::detached);
}

void add_roster_commands(CommandTable& table) {
  add_async(table, "roster_list", &roster_list, arg<bool>("force"),
            arg<std::optional<bool>>("farms"));
  add_async(table, "search_servers", &search_servers, arg<std::string>("query"));
}

}  // namespace corvale::commands

// The application state every command body works on: built once at start-up and never
// rebuilt. It holds where server lists come from, where Steam and DayZ are installed (if
// anywhere), the settings of every server query, the semaphore that bounds the server
// queries of the commands, and the roster cache.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "dayz-core/a2s/options.hpp"
#include "dayz-core/roster/source.hpp"
#include "dayz-core/roster/summary.hpp"
#include "locate.hpp"
#include "mods/workshop.hpp"
#include "runtime/async_sync.hpp"

namespace corvale::commands {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// The server list last fetched, served again without a request while it is young enough.
// Kept in memory only.
struct RosterCache {
  static constexpr std::chrono::seconds default_max_age{60};

  // Shared with the roster service's held list, never changed in place; none before the
  // first fetch.
  zora_veve::roster::SharedServerList servers;
  std::chrono::steady_clock::duration max_age = default_max_age;
  std::optional<std::chrono::steady_clock::time_point> fetched_at;  // none: never filled
  bool farms = false;  // the farms flag of the request that produced `servers`

  // The refresh under way that a caller with the same farms flag waits for instead of asking
  // the source again; `done` is set once it has stored its list or failed.
  struct Refresh {
    std::uint64_t id = 0;
    bool farms = false;
    runtime::AsyncEvent done;
  };
  std::optional<Refresh> refreshing;
  std::uint64_t refreshes = 0;  // refreshes started so far, for the ids

  std::size_t size() const { return servers ? servers->size() : 0; }
};

inline constexpr std::size_t kQueryPermits = 64;

// 1.5 s per request cycle, one retry.
inline zora_veve::a2s::QueryOptions default_query_options() {
  return {std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000), 1};
}

struct AppState {
  // What start-up decides from the machine; tests put their doubles in.
  struct Options {
    std::optional<zora_veve::roster::RosterSource> roster;  // none: chosen from the environment
    std::function<zora_veve::Result<SteamPaths, LocateError>()> locate;  // none: this machine
    zora_veve::a2s::QueryOptions query_options = default_query_options();
    std::chrono::steady_clock::duration roster_max_age = RosterCache::default_max_age;
    MonotonicClock clock;  // none: std::chrono::steady_clock
    mods::WorkshopApi workshop;  // the Workshop details requests
  };

  zora_veve::roster::RosterSource roster;
  std::optional<SteamPaths> steam_paths;
  zora_veve::a2s::QueryOptions query_options;
  runtime::AsyncSemaphore query_semaphore{kQueryPermits};
  runtime::AsyncShared<RosterCache> roster_cache;
  mods::WorkshopApi workshop;

  // Loads ".env", chooses the roster source, locates Steam and DayZ (a failure is logged and
  // leaves `steam_paths` empty). Cannot fail.
  static std::shared_ptr<AppState> create();
  static std::shared_ptr<AppState> create(Options options);

  // The monotonic clock of the roster cache.
  std::chrono::steady_clock::time_point now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
  }

  AppState(zora_veve::roster::RosterSource source, std::optional<SteamPaths> paths,
           zora_veve::a2s::QueryOptions options, std::chrono::steady_clock::duration max_age,
           MonotonicClock clock);

 private:
  MonotonicClock clock_;
};

}  // namespace corvale::commands

/*
 * Builds the application state. create picks the roster source, locates Steam and DayZ and passes
 * both, with the query options, cache age and clock, to the constructor. That constructor starts
 * an empty roster cache. Options lets tests replace each of these choices.
 */
#include "commands/app_state.hpp"

#include "dayz-core/support/log.hpp"

namespace corvale::commands {

namespace {
constexpr const char* kTarget = "corvale::commands";
}

AppState::AppState(zora_veve::roster::RosterSource source, std::optional<SteamPaths> paths,
                   zora_veve::a2s::QueryOptions options,
                   std::chrono::steady_clock::duration max_age, MonotonicClock clock)
    : roster(std::move(source)),
      steam_paths(std::move(paths)),
      query_options(options),
      roster_cache(RosterCache{.servers = {}, .max_age = max_age, .fetched_at = {}, .farms = false,
                               .refreshing = {}, .refreshes = 0}),
      clock_(std::move(clock)) {}

// Default Options choose everything from the environment and this machine.
std::shared_ptr<AppState> AppState::create() { return create(Options{}); }

std::shared_ptr<AppState> AppState::create(Options options) {
  // The Steam Web API source first: it loads ".env", so ROSTER_URL may come from there.
  zora_veve::roster::RosterSource source =
      options.roster ? std::move(*options.roster) : zora_veve::roster::choose_roster_source();

  // A test's locate function replaces the real search of this machine.
  auto located = options.locate ? options.locate() : locate_installation();
  std::optional<SteamPaths> paths;
  if (located) {
    paths = std::move(*located);
  } else {
    // A failed search is logged and leaves steam_paths empty, so create still succeeds.
    ZV_LOG(warn, kTarget, "could not locate Steam/DayZ: " + located.error().message());
  }

  auto state = std::make_shared<AppState>(std::move(source), std::move(paths),
                                          options.query_options, options.roster_max_age,
                                          std::move(options.clock));
  // The constructor does not take the Workshop API, so it is moved in after construction.
  state->workshop = std::move(options.workshop);
  return state;
}

}  // namespace corvale::commands

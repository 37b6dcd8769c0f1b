// join_server: the server's required mods are planned against the Workshop folder and checked
// for updates; a mod that is missing, out of date or not on the Workshop stops the join with
// the list of them (nothing is linked or started). Otherwise the mods are linked into the
// game folder, the game is launched and the playing presence shown.
//
// The join holds no query permit: it is the user's one action and must not queue behind the
// list's probes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dayz-core/a2s/query.hpp"
#include "commands/app_state.hpp"
#include "commands/async_command.hpp"
#include "runtime/blocking_job.hpp"
#include "commands/join.hpp"
#include "commands/launch_commands.hpp"
#include "mods/links.hpp"
#include "mods/manage.hpp"
#include "mods/mod.hpp"
#include "presence.hpp"
#include "dayz-core/roster/mod_list.hpp"
#include "dayz-core/support/log.hpp"

namespace corvale::commands {
namespace {

namespace a2s = zora_veve::a2s;
namespace zlog = zora_veve::log;
using zora_veve::fail;
using zora_veve::net::SocketAddr;

constexpr std::string_view kTarget = "corvale::commands";

// What the playing presence shows of the server.
struct PresenceServer {
  std::string name;
  unsigned players = 0;
  unsigned max_players = 0;
};

// From the roster cache when its lock is free at once (a refresh holding it is not waited
// for), else from the server's own info reply, asked without a query permit.
boost::asio::awaitable<std::optional<PresenceServer>> presence_server(AppState& state,
                                                                      SocketAddr addr) {
  if (auto cache = state.roster_cache.try_read(); cache && (*cache)->servers) {
    for (const auto& server : *(*cache)->servers) {
      if (server.query_addr == addr) {
        co_return PresenceServer{server.name, server.players, server.max_players};
      }
    }
  }
  auto info = co_await a2s::query(addr, state.query_options, a2s::kInfoQuery);
  if (!info) {
    ZV_LOG(debug, kTarget, "no server details for Discord presence",
           zlog::field("addr", addr.to_string()));
    co_return std::nullopt;
  }
  co_return PresenceServer{info->value.name, info->value.players, info->value.max_players};
}

// The mods that stop a join, in this order: those not downloaded, those out of date, those
// not on the Workshop and not in the game folder either.
std::vector<mods::MissingMod> join_stoppers(const mods::ModPlan& plan,
                                      const std::vector<std::uint64_t>& outdated) {
  std::vector<mods::MissingMod> out;
  out.insert(out.end(), plan.missing.begin(), plan.missing.end());
  for (const auto& mod : plan.ready) {
    if (std::find(outdated.begin(), outdated.end(), mod.workshop_id) != outdated.end()) {
      out.push_back({mod.workshop_id, mod.link_name + " (update available)"});
    }
  }
  for (const auto& mod : plan.unavailable) {
    if (!mod.present_locally) out.push_back({0, mod.name + " (not on the Workshop)"});
  }
  return out;
}

// The presence a join reports to: one registered in the records (tests), else the process's.
presence::Presence& join_presence(platform::Records& records) {
  if (auto* registered = records.find<presence::Presence>()) return *registered;
  return presence::process_presence();
}

Task<JoinOutcome> join_server(Context& ctx, std::string query_addr, uint16_t game_port,
                              std::optional<std::string> password,
                              std::optional<LaunchSettings> settings) {
  AppState& state = ctx.app.records().get<AppState>();
  auto addr = parse_query_addr(query_addr);
  if (!addr) co_return fail(command_error(addr.error()));

  JoinLaunch join;
  join.ip = addr->ip.to_string();
  join.game_port = game_port;
  join.password = std::move(password);
  join.settings = settings.value_or(LaunchSettings{});

  // A server whose mod list cannot be had is joined as one that requires none.
  auto list = co_await zora_veve::roster::server_mod_list(state.roster, state.query_options, *addr);
  std::vector<a2s::RulesMod> required;
  if (list) {
    required = std::move(list->rules.payload.mods);
  } else {
    ZV_LOG(debug, kTarget, "no mod list for the server; joining without mods",
           zlog::field("addr", addr->to_string()));
  }

  if (!required.empty()) {
    if (!state.steam_paths) co_return fail(command_error(std::string(kInstallationRequired)));
    const SteamPaths& paths = *state.steam_paths;
    auto scan = co_await mods::scan_workshop_folder(paths);
    if (!scan) co_return fail(command_error(scan.error()));
    auto plan = mods::plan_mods(required, *scan, paths.dayz_dir);

    std::vector<std::uint64_t> ready_ids;
    ready_ids.reserve(plan.ready.size());
    for (const auto& mod : plan.ready) ready_ids.push_back(mod.workshop_id);
    auto outdated = co_await mods::check_update_times(state.workshop, ready_ids);

    auto stops = join_stoppers(plan, outdated);
    if (!stops.empty()) co_return JoinOutcome{false, std::move(stops), {}, std::nullopt};

    // Run even with nothing ready: the job makes the links folder and clears older links.
    auto link = [dayz_dir = paths.dayz_dir, ready = plan.ready] {
      return mods::link_mods_job(dayz_dir, ready);
    };
    auto linked = co_await runtime::run_blocking(std::move(link));
    if (!linked) co_return fail(command_error("mod link task failed: " + linked.error()));
    if (!*linked) co_return fail(command_error(linked->error().message()));
    join.linked = std::move(*linked).value();
  }

  auto launched = launch_join(ctx.app, state.steam_paths, join);
  if (!launched) co_return fail(std::move(launched).error());

  presence::Presence& presence = join_presence(ctx.app.records());
  if (presence.enabled()) {
    if (auto server = co_await presence_server(state, *addr)) {
      presence.start_playing_presence(server->name, server->players, server->max_players);
    }
  }
  co_return JoinOutcome{true, {}, std::move(join.linked), std::move(launched->launch_text)};
}

}  // namespace

void add_join_command(CommandTable& table) {
  add_async(table, "join_server", &join_server, arg<std::string>("queryAddr"),
            arg<uint16_t>("gamePort"), arg<std::optional<std::string>>("password"),
            arg<std::optional<LaunchSettings>>("settings"));
}

}  // namespace corvale::commands

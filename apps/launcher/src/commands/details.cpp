// server_details: the server's rules, players and ping with the plan of its required mods. The
// command holds one query permit from before the rules query to the end of the plan, the
// Workshop scan and the update check included, so a slow plan also counts against the 64
// queries in flight.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dayz-core/a2s/players.hpp"
#include "dayz-core/a2s/query.hpp"
#include "commands/app_state.hpp"
#include "commands/async_command.hpp"
#include "commands/mod_commands.hpp"
#include "commands/probe.hpp"
#include "mods/manage.hpp"
#include "mods/mod.hpp"
#include "dayz-core/roster/mod_list.hpp"

namespace corvale::commands {

// The mod plan as server_details replies it. mod_names holds the link names of the ready mods in
// plan order, library_size is the count of items the Workshop scan found, and outdated holds only
// ids taken from the ready mods.
struct ModPlanReply {
  std::vector<mods::ReadyMod> ready;
  std::vector<mods::MissingMod> missing;
  std::vector<std::string> mod_names;
  std::uint64_t library_size = 0;
  std::vector<mods::UnavailableMod> unavailable;
  std::vector<std::uint64_t> outdated;
};

// mod_plan stays empty when no Steam paths are known, when the server requires no mods, or when
// the Workshop scan fails. A failed players query leaves players empty rather than failing the
// command.
struct ServerDetails {
  zora_veve::a2s::ServerRules rules;
  std::vector<zora_veve::a2s::Player> players;
  std::uint64_t ping_ms = 0;
  std::optional<ModPlanReply> mod_plan;
  std::optional<std::uint64_t> mods_from_service;
};

}  // namespace corvale::commands

template <>
struct zora_veve::json::Record<corvale::commands::ModPlanReply> {
  using P = corvale::commands::ModPlanReply;
  static constexpr std::string_view name = "ModPlan";
  static constexpr auto fields = std::make_tuple(
      json::req("ready", &P::ready), json::req("missing", &P::missing),
      json::req("mod_names", &P::mod_names), json::req("library_size", &P::library_size),
      json::req("unavailable", &P::unavailable), json::req("outdated", &P::outdated));
};

template <>
struct zora_veve::json::Record<corvale::commands::ServerDetails> {
  using D = corvale::commands::ServerDetails;
  static constexpr std::string_view name = "ServerDetails";
  static constexpr auto fields = std::make_tuple(
      json::req("rules", &D::rules), json::req("players", &D::players),
      json::req("ping_ms", &D::ping_ms), json::opt("mod_plan", &D::mod_plan),
      json::opt("mods_from_service", &D::mods_from_service));
};

namespace corvale::commands {
namespace {

namespace a2s = zora_veve::a2s;
constexpr std::string_view kTarget = "corvale::commands";

Task<ServerDetails> server_details(Context& ctx, std::string query_addr) {
  AppState& state = ctx.app.records().get<AppState>();
  // permitted_server's failure is already a CommandError and is passed on as is. Its permit stays
  // held until the explicit release below, so the mod list, players query, scan and update check
  // all run under it.
  auto server = co_await permitted_server(state, query_addr);
  if (!server) co_return zora_veve::fail(server.error());
  auto& addr = server->addr;
  auto& permit = server->permit;

  auto list = co_await zora_veve::roster::server_mod_list(state.roster, state.query_options, addr);
  if (!list) co_return zora_veve::fail(command_error_from_query(list.error()));

  ServerDetails out;
  // A players query that fails is not an error: the reply then carries an empty player list.
  if (auto players = co_await a2s::query(addr, state.query_options, a2s::kPlayersQuery)) {
    out.players = std::move(players->value);
  }
  const auto& required = list->rules.payload.mods;
  // A failed scan is only logged, so the details still arrive, without a plan.
  if (state.steam_paths && !required.empty()) {
    auto scan = co_await mods::scan_workshop_folder(*state.steam_paths);
    if (!scan) {
      ZV_LOG(warn, kTarget, "mod scan failed: " + scan.error());
    } else {
      auto plan = mods::plan_mods(required, *scan, state.steam_paths->dayz_dir);
      ModPlanReply reply;
      std::vector<std::uint64_t> ready_ids;
      for (const auto& mod : plan.ready) {
        ready_ids.push_back(mod.workshop_id);
        reply.mod_names.push_back(mod.link_name);
      }
      reply.library_size = scan->size();
      // Only the ready ids are checked, so every id in outdated is one of the ready mods.
      reply.outdated = co_await mods::check_update_times(state.workshop, std::move(ready_ids));
      reply.ready = std::move(plan.ready);
      reply.missing = std::move(plan.missing);
      reply.unavailable = std::move(plan.unavailable);
      out.mod_plan = std::move(reply);
    }
  }
  // The permit is given back as soon as the network and disk work ends; the steps below only move
  // values already in hand.
  permit.release();

  out.rules = std::move(list->rules);
  out.ping_ms = ping_ms(list->ping);
  out.mods_from_service = list->checked;
  co_return out;
}

}  // namespace

void add_details_command(CommandTable& table) {
  add_async(table, "server_details", &server_details, arg<std::string>("queryAddr"));
}

}  // namespace corvale::commands

/*
 * Builds the table of page commands once: it registers each command group, then the quick commands
 * for the join link and the alerts record. Each quick command decodes its named arguments in order
 * and calls into its record. invoke_handler routes each call by name through this table.
 */
#include "command_table.hpp"

#include "alerts.hpp"
#include "commands/join.hpp"
#include "commands/launch_commands.hpp"
#include "commands/mod_commands.hpp"
#include "commands/presence_commands.hpp"
#include "commands/server_commands.hpp"
#include "commands/steam.hpp"
#include "join_link.hpp"

namespace corvale {

namespace {

using commands::arg;
using platform::Context;
using commands::Null;

commands::CommandTable build() {
  commands::CommandTable t;

  commands::add_roster_commands(t);
  commands::add_probe_commands(t);
  commands::add_mod_queries(t);
  commands::add_launch_commands(t);
  commands::add_details_command(t);
  commands::add_mod_commands(t);
  commands::add_steam_commands(t);
  commands::add_presence_commands(t);
  commands::add_join_command(t);

  // The pending join link lives in the app's Pending record, where notification clicks also
  // deliver it.
  t.quick("take_join_link", [](Context& ctx) {
    return take_join_link(ctx.app.records().get<Pending>());
  });

  // The arg list must follow the lambda's parameter order. standing is decoded by the Standing
  // codec, so "open" and {"open": null} both work.
  t.quick(
      "watch_server",
      [](Context& ctx, std::string query_addr, uint16_t game_port, std::string name,
         alerts::Standing standing) {
        alerts::watch_server(ctx.app.records().get<alerts::Alerts>(), query_addr, game_port,
                             std::move(name), standing);
        // Null is returned even when the address does not parse, since watch_server ignores such
        // text.
        return Null{};
      },
      arg<std::string>("queryAddr"), arg<uint16_t>("gamePort"), arg<std::string>("name"),
      arg<alerts::Standing>("standing"));

  t.quick(
      "unwatch_server",
      [](Context& ctx, std::string query_addr) {
        alerts::unwatch_server(ctx.app.records().get<alerts::Alerts>(), query_addr);
        return Null{};
      },
      arg<std::string>("queryAddr"));

  t.quick(
      "set_friend_alerts",
      [](Context& ctx, bool on) {
        alerts::set_friend_alerts(ctx.app.records().get<alerts::Alerts>(), on);
        return Null{};
      },
      arg<bool>("on"));

  return t;
}

}  // namespace

const commands::CommandTable& command_table() {
  // Built on the first call through a function-local static and never deleted, so the table stays
  // valid for the rest of the process.
  static const auto* table = new commands::CommandTable(build());
  return *table;
}

bool invoke_handler(platform::Context& ctx, std::string_view name,
                    const platform::Payload& payload, platform::Settle settle) {
  // Returns false when no command has this name.
  return command_table().invoke(ctx, name, payload, std::move(settle));
}

}  // namespace corvale

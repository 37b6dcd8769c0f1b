// Registration of the server commands with the dispatcher: the roster and search commands,
// the probe and resolve commands and the server mod queries. Bodies receive the registered
// AppState.
#pragma once

#include <memory>

#include "commands/dispatch.hpp"

namespace corvale::commands {

struct AppState;

// Starts filling the roster cache at once, as `roster_list` without `force` or farms would,
// so that the list is on its way while the window and the page start; a `roster_list` that
// comes meanwhile waits for this request instead of making its own.
void prefetch_roster(std::shared_ptr<AppState> state);

// roster_list, search_servers
void add_roster_commands(CommandTable& table);
// probe_server, resolve_servers
void add_probe_commands(CommandTable& table);
// probe_mods, servers_mod_ids
void add_mod_queries(CommandTable& table);

}  // namespace corvale::commands

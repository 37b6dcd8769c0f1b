// Registration of the server commands with the dispatcher: the roster and search commands,
// the probe and resolve commands and the server mod queries. Bodies receive the registered
// AppState.
#pragma once

#include "commands/dispatch.hpp"

namespace corvale::commands {

// roster_list, search_servers
void add_roster_commands(CommandTable& table);
// probe_server, resolve_servers
void add_probe_commands(CommandTable& table);
// probe_mods, servers_mod_ids
void add_mod_queries(CommandTable& table);

}  // namespace corvale::commands

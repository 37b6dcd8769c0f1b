// Registration of the mod commands and the server details command with the dispatcher.
#pragma once

#include "commands/dispatch.hpp"

namespace corvale::commands {

// mod_index, installed_mod_ids, prune_mod_links, mod_details, mod_preview, list_mods,
// check_mod_updates, install_mods, unsubscribe_mods
void add_mod_commands(CommandTable& table);
// server_details
void add_details_command(CommandTable& table);

}  // namespace corvale::commands

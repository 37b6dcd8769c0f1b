// Registration of the Steam quick commands: steam_paths, steam_friends, steam_avatar and
// can_install_mods.
#pragma once

#include "commands/dispatch.hpp"

namespace corvale::commands {

void add_steam_commands(CommandTable& table);

}  // namespace corvale::commands

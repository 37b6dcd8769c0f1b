// Registration of the presence commands: discord_available and set_browsing_presence.
#pragma once

#include "commands/dispatch.hpp"

namespace corvale::commands {

void add_presence_commands(CommandTable& table);

}  // namespace corvale::commands

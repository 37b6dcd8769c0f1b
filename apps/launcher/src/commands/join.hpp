// Registration of join_server with the dispatcher. A join reports the game it started to the
// presence registered in the application's records, else to the process's presence.
#pragma once

#include "commands/dispatch.hpp"

namespace corvale::commands {

void add_join_command(CommandTable& table);

}  // namespace corvale::commands

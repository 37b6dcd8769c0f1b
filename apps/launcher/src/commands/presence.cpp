// The quick commands of the Discord presence. Both answer at once: the presence's own sender
// talks to Discord, never the thread that serves the page.
#include "commands/presence_commands.hpp"

#include "presence.hpp"

namespace corvale::commands {

void add_presence_commands(CommandTable& table) {
  table.quick("discord_available", [](Context&) { return presence::discord_available(); });

  table.quick(
      "set_browsing_presence",
      [](Context&, std::uint64_t servers) {
        presence::process_presence().show_browsing_presence(servers);
        return Null{};
      },
      arg<std::uint64_t>("servers"));
}

}  // namespace corvale::commands

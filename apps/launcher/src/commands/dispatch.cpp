/*
 * Keeps one handler per command name, refusing a duplicate at registration, and routes each call
 * by exact name to its handler, which settles the call itself.
 */
#include "commands/dispatch.hpp"

#include "platform/exit.hpp"

namespace corvale::commands {

void CommandTable::add(std::string name, Handler handler) {
  if (!handlers_.emplace(std::move(name), std::move(handler)).second) {
    platform::fatal("a command of this name is already in the command table");
  }
}

bool CommandTable::invoke(Context& ctx, std::string_view name, const Payload& payload,
                          Settle settle) const {
  auto it = handlers_.find(name);
  if (it == handlers_.end()) return false;
  it->second(ctx, payload, std::move(settle));
  return true;
}

}  // namespace corvale::commands

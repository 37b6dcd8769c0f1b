// The page's commands: every command the dispatcher serves is registered here.
#pragma once

#include "commands/dispatch.hpp"

namespace corvale {

const commands::CommandTable& command_table();

// The dispatcher's entry point for one call; false when no command has this name (the shell
// then rejects the call with "Command {} not found").
bool invoke_handler(platform::Context& ctx, std::string_view name,
                    const platform::Payload& payload, platform::Settle settle);

}  // namespace corvale

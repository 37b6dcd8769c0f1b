// Registration of the saved-password commands: secret_available, secret_get, secret_set and
// secret_delete.
#pragma once

#include "commands/dispatch.hpp"
#include "platform/secrets.hpp"

namespace corvale::commands {

// The longest password kept, in bytes.
inline constexpr size_t max_secret_bytes = 1024;

// `store` outlives the table (the process's store by default); the commands use the store of
// the last registration.
void add_secret_commands(CommandTable& table, platform::SecretStore& store = platform::secret_store());

}  // namespace corvale::commands

// The saved-password commands. Each runs on the blocking pool: the keyring service may take
// its time (starting, or asking the user to unlock). A password travels only in the reply of
// secret_get and the argument of secret_set; it is never logged or put into an error text.
#include "commands/secrets.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "commands/async_command.hpp"
#include "runtime/blocking_job.hpp"

namespace corvale::commands {

namespace {

using zora_veve::fail;

// The address must be one the page could have joined: it names the item in the keyring.
zora_veve::Result<void, CommandError> check_addr(const std::string& query_addr) {
  auto parsed = parse_query_addr(query_addr);
  if (!parsed) return fail(command_error(parsed.error()));
  return {};
}

CommandError pool_failure(const std::string& what) {
  return command_error("The keyring could not be asked: " + what);
}

// The store the commands use: set when they are registered (the process's store, or a test's).
platform::SecretStore* store_in_use = nullptr;

Task<bool> secret_available(Context&) {
  platform::SecretStore* s = store_in_use;
  auto ask = [s] { return s->available(); };
  auto r = co_await runtime::run_blocking(std::move(ask));
  co_return r ? *r : false;
}

Task<std::optional<std::string>> secret_get(Context&, std::string query_addr) {
  auto addr = check_addr(query_addr);
  if (!addr) co_return fail(addr.error());
  platform::SecretStore* s = store_in_use;
  auto lookup = [s, query_addr] { return s->lookup(query_addr); };
  auto r = co_await runtime::run_blocking(std::move(lookup));
  if (!r) co_return fail(pool_failure(r.error()));
  if (!*r) co_return fail(command_error(r->error()));
  co_return std::move(**r);
}

Task<Null> secret_set(Context&, std::string query_addr, std::string password) {
  auto addr = check_addr(query_addr);
  if (!addr) co_return fail(addr.error());
  if (password.empty()) co_return fail(command_error("An empty password is not saved."));
  if (password.size() > max_secret_bytes) {
    co_return fail(command_error("That password is too long to save (at most " +
                                 std::to_string(max_secret_bytes) + " bytes)."));
  }
  platform::SecretStore* s = store_in_use;
  auto keep = [s, query_addr, password = std::move(password)]() mutable {
    auto kept = s->store(query_addr, password);
    std::fill(password.begin(), password.end(), '\0');
    return kept;
  };
  auto r = co_await runtime::run_blocking(std::move(keep));
  if (!r) co_return fail(pool_failure(r.error()));
  if (!*r) co_return fail(command_error(r->error()));
  co_return Null{};
}

Task<Null> secret_delete(Context&, std::string query_addr) {
  auto addr = check_addr(query_addr);
  if (!addr) co_return fail(addr.error());
  platform::SecretStore* s = store_in_use;
  auto forget = [s, query_addr] { return s->remove(query_addr); };
  auto r = co_await runtime::run_blocking(std::move(forget));
  if (!r) co_return fail(pool_failure(r.error()));
  if (!*r) co_return fail(command_error(r->error()));
  co_return Null{};
}

}  // namespace

void add_secret_commands(CommandTable& table, platform::SecretStore& store) {
  store_in_use = &store;
  add_async(table, "secret_available", secret_available);
  add_async(table, "secret_get", secret_get, arg<std::string>("queryAddr"));
  add_async(table, "secret_set", secret_set, arg<std::string>("queryAddr"), arg<std::string>("password"));
  add_async(table, "secret_delete", secret_delete, arg<std::string>("queryAddr"));
}

}  // namespace corvale::commands

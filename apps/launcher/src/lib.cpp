#include "lib.hpp"

#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "alerts.hpp"
#include "command_table.hpp"
#include "commands/app_state.hpp"
#include "commands/server_commands.hpp"
#include "config/app_config.hpp"
#include "dayz-core/support/log.hpp"
#include "dayz-core/support/text.hpp"
#include "join_link.hpp"
#include "platform/app.hpp"
#include "platform/exit.hpp"
#include "platform/shell/assets.hpp"
#include "platform/signals.hpp"
#include "platform/toolkit_log.hpp"
#include "steam_client.hpp"

namespace corvale {

namespace log = zora_veve::log;

namespace {

// A variable's value when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !zora_veve::text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace

void run(int argc, char** argv) {
  // First of all: from here on no write can end the process.
  platform::survive_broken_pipes();
  // Large buffers (a roster's body, the JSON reader's buffers, a reply to the page) get mappings
  // of their own that go back to the system when freed. With glibc's sliding threshold the
  // first such free would move it up to 32 MB, and later ones would stay in the heap for good.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // Before any thread exists: the Steamworks library reads which game this is from here.
  steam::set_app_environment();
  platform::prepare_toolkit_environment();

  // Logging: the colour switch and the filter come from the process environment only; the
  // ".env" file is read later, with the application state.
  log::Config config;
  config.colour = log::colour_from_env_value(env_text("NO_COLOR"));
  config.filter = log::filter_from_env_value(env_text("CORVALE_LOG"));
  log::install(std::move(config));
  platform::forward_toolkit_log();

  auto state = commands::AppState::create();

  platform::Builder builder(argc, argv);
  builder.add_single_instance(&on_second_instance);
  builder.add_deep_links();
  builder.add_process();
  builder.add_url_opener();

  builder.records().manage(state);
  builder.records().manage(std::make_shared<Pending>());
  builder.records().manage(std::make_shared<alerts::Alerts>());

  builder.set_invoke_handler(&invoke_handler);
  builder.set_setup(&setup);

  auto context = config::build_app_context_on_thread(shell::embedded_assets());

  auto app = builder.build(std::move(context));
  if (!app) platform::fatal("error while running the application: " + app.error());
  // This is the running instance (a second start has handed over and ended in `build`): the
  // roster is fetched while the window and the page start.
  commands::prefetch_roster(std::move(state));

  platform::exit_now((*app)->run());
}

}  // namespace corvale

#include "lib.hpp"

#include <glib.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "alerts.hpp"
#include "app_context.hpp"
#include "command_table.hpp"
#include "commands/app_state.hpp"
#include "fatal.hpp"
#include "join_link.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/gtk_shell.hpp"
#include "steam_client.hpp"
#include "support/log.hpp"
#include "support/text.hpp"

namespace corvale {

namespace log = zora_veve::log;

namespace {

// A variable's value when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !zora_veve::text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// GLib's structured log (GTK, WebKitGTK, GIO) goes through the same filter and output, under
// the target "glib::" and the log domain.
GLogWriterOutput forward_glib_log(GLogLevelFlags flags, const GLogField* fields, gsize count,
                                  gpointer) {
  log::Level level = log::Level::debug;
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) level = log::Level::error;
  else if (flags & G_LOG_LEVEL_WARNING) level = log::Level::warn;
  else if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) level = log::Level::info;
  std::string_view domain = "glib", message;
  for (gsize i = 0; i < count; ++i) {
    std::string_view key = fields[i].key;
    if (key != "GLIB_DOMAIN" && key != "MESSAGE") continue;
    const char* v = static_cast<const char*>(fields[i].value);
    std::string_view value = fields[i].length < 0
                                 ? std::string_view(v)
                                 : std::string_view(v, static_cast<size_t>(fields[i].length));
    (key == "MESSAGE" ? message : domain) = value;
  }
  std::string target = "glib::" + std::string(domain);
  if (log::enabled(level, target)) log::detail::emit(level, target, message, {});
  return G_LOG_WRITER_HANDLED;
}

// A write to a closed pipe or socket (`corvale | head -1`, a peer gone) fails with EPIPE
// instead of ending the process. A handler that does nothing, not SIG_IGN: an ignored signal
// would stay ignored in the programs started from here, a handled one is reset by exec.
void survive_broken_pipes() {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace

void run(int argc, char** argv) {
  // First of all: from here on no write can end the process.
  survive_broken_pipes();
  // Large buffers (a roster's body, the JSON reader's buffers, a reply to the page) get mappings
  // of their own that go back to the system when freed. With glibc's sliding threshold the
  // first such free would move it up to 32 MB, and later ones would stay in the heap for good.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // Before any thread exists: the Steamworks library reads which game this is from here.
  steam::set_app_environment();

  // Logging: the colour switch and the filter come from the process environment only; the
  // ".env" file is read later, with the application state.
  log::Config config;
  config.colour = log::colour_from_env_value(env_text("NO_COLOR"));
  config.filter = log::filter_from_env_value(env_text("CORVALE_LOG"));
  log::install(std::move(config));
  g_log_set_writer_func(&forward_glib_log, nullptr, nullptr);

  auto state = commands::AppState::create();

  shell::Builder builder(argc, argv);
  builder.add_single_instance(&on_second_instance);
  builder.add_deep_links();
  builder.add_process();
  builder.add_url_opener();

  builder.records().manage(std::move(state));
  builder.records().manage(std::make_shared<Pending>());
  builder.records().manage(std::make_shared<alerts::Alerts>());

  builder.set_invoke_handler(&invoke_handler);
  builder.set_setup(&setup);

  auto context = config::build_app_context_on_thread(shell::embedded_assets());

  auto app = builder.build(std::move(context));
  if (!app) fatal("error while running the application: " + app.error());

  int code = (*app)->run();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace corvale

#include "lib.hpp"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "alerts.hpp"
#include "config/app_context.hpp"
#include "command_table.hpp"
#include "commands/app_state.hpp"
#include "platform/exit.hpp"
#include "join_link.hpp"
#include "platform/shell/assets.hpp"
#include "platform/linux/gtk_app.hpp"
#include "dayz-core/support/log.hpp"
#include "dayz-core/support/text.hpp"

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

}  // namespace

void run(int argc, char** argv) {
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

/*
 * Routes GLib's structured log records into the program's log. Each record's level flags map to a
 * log level, and its GLIB_DOMAIN and MESSAGE fields become the target and text. GLib is told the
 * record was handled. forward_toolkit_log installs this writer for the whole process.
 */
#include "platform/toolkit_log.hpp"

#include <glib.h>

#include <string>
#include <string_view>

#include "dayz-core/support/log.hpp"

namespace corvale::platform {

namespace log = zora_veve::log;

namespace {

GLogWriterOutput forward_glib_log(GLogLevelFlags flags, const GLogField* fields, gsize count,
                                  gpointer) {
  // Flags that match none of the branches below, such as debug, stay at debug; error and critical
  // both become error.
  log::Level level = log::Level::debug;
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
    level = log::Level::error;
  else if (flags & G_LOG_LEVEL_WARNING)
    level = log::Level::warn;
  else if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))
    level = log::Level::info;
  // A record without GLIB_DOMAIN is logged under glib::glib; a field length below zero marks a
  // NUL-terminated value.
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

void forward_toolkit_log() { g_log_set_writer_func(&forward_glib_log, nullptr, nullptr); }

}  // namespace corvale::platform

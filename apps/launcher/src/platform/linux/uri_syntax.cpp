/*
 * Reports whether GLib parses the text as an absolute URI, with percent-escapes kept as written.
 */
#include "platform/uri_syntax.hpp"

#include <glib.h>

namespace corvale::platform {

bool parses_as_absolute_uri(const std::string& text) {
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return false;
  g_uri_unref(uri);
  return true;
}

}  // namespace corvale::platform

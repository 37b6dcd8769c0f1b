/*
 * Picks a Content-Type from the extension of the path's last segment. The extension is matched
 * against a fixed table without regard to ASCII case, and anything unmatched is served as a plain
 * byte stream.
 */
#include "platform/shell/media_type.hpp"

#include <array>
#include <utility>

#include "dayz-core/support/text.hpp"

namespace corvale::shell {

std::string_view media_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // Only the text after the last '/' is searched for a dot, so "/a.b/readme" has no extension.
  // "/x/APP.JS" yields ".JS", which matches ".js", and "x.tar.gz" yields ".gz".
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    auto ext = name.substr(dot);
    for (auto& [e, type] : types) {
      if (zora_veve::text::ascii_iequals(e, ext)) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace corvale::shell

#include "platform/shell/url.hpp"

#include <glib.h>

#include "dayz-core/support/text.hpp"

namespace corvale::shell {

std::optional<std::string> normalise_url(std::string_view text) {
  auto is_c0_or_space = [](unsigned char c) { return c <= 0x20; };
  while (!text.empty() && is_c0_or_space(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  if (cleaned.empty() || !zora_veve::text::is_valid_utf8(cleaned)) return std::nullopt;
  if (cleaned.find('\0') != std::string::npos) return std::nullopt;
  GUri* uri = g_uri_parse(cleaned.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return std::nullopt;
  g_uri_unref(uri);
  auto colon = cleaned.find(':');
  for (size_t i = 0; i < colon; ++i) {
    char& c = cleaned[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return cleaned;
}

std::string_view url_scheme(std::string_view normalised) {
  return normalised.substr(0, normalised.find(':'));
}

bool scheme_allowed(std::string_view url, std::span<const std::string> schemes) {
  auto normal = normalise_url(url);
  if (!normal) return false;
  auto scheme = url_scheme(*normal);
  for (const auto& s : schemes) {
    if (zora_veve::text::ascii_iequals(s, scheme)) return true;
  }
  return false;
}

}  // namespace corvale::shell

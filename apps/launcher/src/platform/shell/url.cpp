/*
 * Cleans URL text into one canonical form, then compares its scheme with an allow-list ignoring
 * ASCII case.
 */
#include "platform/shell/url.hpp"

#include "dayz-core/support/text.hpp"
#include "platform/uri_syntax.hpp"

namespace corvale::shell {

std::optional<std::string> normalise_url(std::string_view text) {
  // Every byte up to 0x20 is trimmed from both ends, then tab, CR and LF are dropped anywhere. So
  // " Ja\nva:x " becomes "Java:x" and then "java:x".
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
  if (!platform::parses_as_absolute_uri(cleaned)) return std::nullopt;
  // Only the scheme, the text before the first colon, is lowered. The rest keeps its case.
  auto colon = cleaned.find(':');
  return zora_veve::text::ascii_lower(std::string_view(cleaned).substr(0, colon)) +
         cleaned.substr(colon);
}

std::string_view url_scheme(std::string_view normalised) {
  // Without a colon, the whole text is returned.
  return normalised.substr(0, normalised.find(':'));
}

bool scheme_allowed(std::string_view url, std::span<const std::string> schemes) {
  auto normal = normalise_url(url);
  if (!normal) return false;
  auto scheme = url_scheme(*normal);
  // An empty list allows nothing.
  for (const auto& s : schemes) {
    if (zora_veve::text::ascii_iequals(s, scheme)) return true;
  }
  return false;
}

}  // namespace corvale::shell

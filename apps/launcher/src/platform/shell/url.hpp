// URL checks shared by the deep-link service and the URL opener.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvale::shell {

// The URL in normalised form when `text` parses as an absolute URL: leading and trailing
// spaces and control characters removed, tabs and line breaks dropped, the scheme in lower
// case; none otherwise.
std::optional<std::string> normalise_url(std::string_view text);

// The scheme of a normalised URL (the text before the first ':').
std::string_view url_scheme(std::string_view normalised);

// Whether `url` parses and its scheme is one of `schemes` (compared ignoring ASCII case).
bool scheme_allowed(std::string_view url, std::span<const std::string> schemes);

}  // namespace corvale::shell

// The platform's own URI parser, the one its URL handlers read addresses with.
#pragma once

#include <string>

namespace corvale::platform {

// Whether `text` (valid UTF-8, no NUL) parses as an absolute URI, percent-escapes included.
bool parses_as_absolute_uri(const std::string& text);

}  // namespace corvale::platform

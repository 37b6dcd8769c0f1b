// The URL opener: hands an address to the desktop's default handler for its scheme, as an
// argument of that handler, never through a shell.
#pragma once

#include <string>
#include <string_view>

#include "dayz-core/support/result.hpp"

namespace corvale::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Safe on any thread. Fails with a sentence when the URL does not parse or no handler
  // could be started.
  virtual zora_veve::Result<void, std::string> open(std::string_view url) = 0;
};

// The desktop's default handler for each scheme; never destroyed.
UrlOpener& desktop_url_opener();

}  // namespace corvale::platform

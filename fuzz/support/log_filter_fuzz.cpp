// Parses arbitrary text as a log filter and formats it into an event line: no crash, and an
// event line is always exactly one line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dayz-core/support/log.hpp"

namespace zlog = zora_veve::log;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto filter = zlog::filter_from_env_value(text);
  (void)filter.enabled(zlog::Level::info, text);
  (void)filter.enabled(zlog::Level::debug, "corvale::commands");
  auto line = zlog::format_line({}, zlog::Level::warn, text, text,
                                {zlog::field("value", text), zlog::field(text, 1)}, false);
  if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) std::abort();
  return 0;
}

// Decodes arbitrary bytes as an A2S_RULES body; decoded rules write JSON that reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dayz-core/a2s/json.hpp"
#include "dayz-core/a2s/rules.hpp"

using namespace zora_veve;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto rules = a2s::parse_rules(a2s::ByteView(data, size));
  if (!rules) {
    (void)rules.error().message();
    return 0;
  }
  if (rules->payload.mods.size() > 255 || rules->payload.dlcs.size() > 16) std::abort();
  auto back = json::from_json<a2s::ServerRules>(json::to_json(*rules));
  if (!back || !(*back == *rules)) std::abort();
  return 0;
}

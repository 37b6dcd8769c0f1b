// Decodes arbitrary bytes as an A2S_PLAYER body; decoded players write valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dayz-core/a2s/json.hpp"
#include "dayz-core/a2s/players.hpp"

using namespace zora_veve;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto players = a2s::parse_players(a2s::ByteView(data, size));
  if (!players) {
    (void)players.error().message();
    return 0;
  }
  if (players->size() > size) std::abort();  // every player takes bytes
  if (!json::Document::parse(json::to_json(*players))) std::abort();
  return 0;
}

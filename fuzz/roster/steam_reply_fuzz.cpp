// Reads arbitrary bytes as a Steam Web API server-list reply, converts every listed server and
// runs the merge and the farm filter over the result; nothing may fail but the reading.
#include <cstdint>
#include <string_view>
#include <vector>

#include "dayz-core/roster/spam.hpp"
#include "dayz-core/roster/steam.hpp"
#include "dayz-core/support/json.hpp"

namespace json = zora_veve::json;
namespace roster = zora_veve::roster;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto envelope = json::from_json<roster::ServerListEnvelope>(text);
  if (!envelope) return 0;
  roster::ServerList list;
  if (auto& servers = envelope->response.servers) {
    for (const auto& raw : *servers) {
      if (auto s = roster::summary_from_raw(raw)) list.push_back(std::move(*s));
    }
  }
  std::vector<roster::ShardResult> shards;
  shards.push_back({"a", roster::RosterResult<roster::ServerList>(list)});
  shards.push_back({"b", roster::RosterResult<roster::ServerList>(list)});
  auto merged = roster::merge_shards(std::move(shards));
  if (merged) roster::flag_listing_farms(*merged);
  return 0;
}

// Reads arbitrary bytes as a server list; what is read must write and read back unchanged, and
// the farm filter must take any list read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dayz-core/roster/spam.hpp"
#include "dayz-core/roster/summary.hpp"
#include "dayz-core/support/json.hpp"

namespace json = zora_veve::json;
namespace roster = zora_veve::roster;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto list = json::from_json<roster::ServerList>(text);
  if (!list) return 0;
  std::string written = roster::servers_to_json(*list);
  auto again = json::from_json<roster::ServerList>(written);
  if (!again) std::abort();
  if (roster::servers_to_json(*again) != written) std::abort();
  roster::flag_listing_farms(*list);
  return 0;
}

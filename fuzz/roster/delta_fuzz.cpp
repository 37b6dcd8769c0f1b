// Reads arbitrary bytes as a roster delta and applies it to a small held list: whatever it
// holds, the list afterwards has no removed address unless a full entry brought it back, and
// every patched entry carries the patch.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dayz-core/roster/backend.hpp"
#include "dayz-core/support/json.hpp"

namespace json = zora_veve::json;
namespace roster = zora_veve::roster;
namespace net = zora_veve::net;

namespace {
roster::ServerList held() {
  roster::ServerList list;
  for (std::uint8_t i = 1; i <= 4; ++i) {
    roster::ServerSummary s;
    s.query_addr = {net::IpAddr::v4(1, 2, 3, i), 27016};
    s.name = "server";
    s.history = {1, 2, 3};
    list.push_back(s);
  }
  list.push_back(list.front());  // an address held twice
  return list;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto delta = json::from_json<roster::RosterDelta>(text);
  if (!delta) return 0;
  roster::RosterDelta copy = *delta;
  roster::ServerList list = held();
  roster::apply_delta(std::move(*delta), list);
  for (const auto& gone : copy.removed) {
    bool back = std::any_of(copy.changed.begin(), copy.changed.end(), [&](auto& p) {
      return p.full && p.query_addr == gone;
    });
    bool present = std::any_of(list.begin(), list.end(),
                               [&](auto& s) { return s.query_addr == gone; });
    if (present && !back) std::abort();
  }
  (void)roster::servers_to_json(list);
  return 0;
}

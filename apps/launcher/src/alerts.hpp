// Watched servers and the friend-alerts switch: what the user wants to be told about. The
// page fills the record through watch_server, unwatch_server and set_friend_alerts; the
// alerts loop reads it every pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "dayz-core/support/json.hpp"
#include "dayz-core/support/net_addr.hpp"

namespace corvale::alerts {

enum class Standing { Open, Full, Down };

struct WatchedServer {
  std::string name;
  uint16_t game_port = 0;
  Standing standing = Standing::Open;
  uint8_t misses = 0;  // consecutive passes without an answer; stops at 255
  bool operator==(const WatchedServer&) const = default;
};

// The shared record. Its lock is held only for map operations, never across a query, a wait,
// a notification or an event.
struct Alerts {
  std::mutex mu;
  std::map<zora_veve::net::SocketAddr, WatchedServer> watched;
  std::atomic<bool> friend_alerts{false};
};

// The quick commands. An address text that does not parse is ignored.
void watch_server(Alerts& alerts, const std::string& query_addr, uint16_t game_port,
                  std::string name, Standing standing);
void unwatch_server(Alerts& alerts, const std::string& query_addr);
void set_friend_alerts(Alerts& alerts, bool on);

}  // namespace corvale::alerts

// "open", "full" or "down"; also a one-key object of one of them with the value null.
template <>
struct zora_veve::json::Codec<corvale::alerts::Standing> {
  static Result<corvale::alerts::Standing> read(Value v);
  static void write(Writer& w, corvale::alerts::Standing s);
};

// Watched servers and the friend-alerts switch: what the user wants to be told about. The
// page fills the record through watch_server, unwatch_server and set_friend_alerts; the
// alerts loop (alerts_loop.hpp) reads it every pass and turns what it finds into alerts,
// which notify_alert shows as desktop notifications and sends to the page.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dayz-core/a2s/info.hpp"
#include "dayz-core/support/json.hpp"
#include "dayz-core/support/net_addr.hpp"
#include "platform/app.hpp"
#include "platform/notify.hpp"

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

// ---- Alerts -----------------------------------------------------------------------------

inline constexpr std::string_view log_target = "corvale::alerts";
inline constexpr std::string_view alert_event = "alert";

enum class AlertKind { Slot, Back, Friend };

struct AlertReason {
  AlertKind kind = AlertKind::Slot;
  std::string friend_name;  // for Friend
  bool operator==(const AlertReason&) const = default;
};

struct Alert {
  AlertReason reason;
  std::string query_addr;
  uint16_t game_port = 0;
  std::string server;  // the server's name; may be empty
  bool operator==(const Alert&) const = default;
};

// The notification's title: "There's a slot open", "It's back up", "{name} just got on DayZ".
std::string alert_title(const Alert& alert);
// The log's form: Alert { reason: Friend("x"), query_addr: "…", game_port: 2302, server: "…" }
std::string alert_debug(const Alert& alert);

// Shows alerts: logs each, shows it as a desktop notification unless the main window has the
// focus, and sends it to the page as the "alert" event. A click on the notification delivers
// the server's address as a join link. Without a working notification service the alert
// still reaches the page; the failure is logged once until a notification shows again.
class AlertNotices {
 public:
  AlertNotices(platform::AppHandle& app, platform::Notifier& notifier)
      : app_(app), notifier_(notifier) {}
  // Never fails towards the caller; blocks at most as long as the notifier's time limit.
  void notify_alert(const zora_veve::net::SocketAddr& addr, const Alert& alert);

 private:
  platform::AppHandle& app_;
  platform::Notifier& notifier_;
  bool failing_ = false;
};

// The click handler of an alert notification: the alert's address becomes the pending join
// link. Runs on the notification thread.
void on_toast_activated(platform::AppHandle& app, const zora_veve::net::SocketAddr& addr);

// ---- What the loop decides (pure apart from the record's lock) ---------------------------

inline constexpr std::chrono::seconds cycle_wait{10};
inline constexpr uint8_t down_after_misses = 2;
inline constexpr std::chrono::seconds friend_warm_up{30};
inline constexpr std::chrono::seconds friend_realert_after{600};
inline constexpr std::string_view game_image = "DayZ_x64.exe";

// A Steam friend playing DayZ, as the friends source gives them.
struct Friend {
  std::string name;
  std::optional<std::string> query_addr;  // the server they are on, when known
  uint16_t game_port = 0;
  uint64_t steam_id = 0;
};

// The friends playing DayZ (friends on a server first, then by name); none when the Steam
// client is not available. Blocking: the loop runs it on the blocking pool.
using FriendsSource = std::function<std::optional<std::vector<Friend>>()>;

// A free slot: fewer players than the maximum, and no queue unless nobody is on.
bool has_free_slot(const zora_veve::a2s::ServerInfo& info);

struct ServerAlert {
  zora_veve::net::SocketAddr addr;
  Alert alert;
};
using ServerResult =
    std::pair<zora_veve::net::SocketAddr, std::optional<zora_veve::a2s::ServerInfo>>;

// Applies one server pass's query results (in the order the addresses were copied) to the
// watched servers under the record's lock; returns the alerts due, their watches removed.
std::vector<ServerAlert> apply_server_results(Alerts& alerts,
                                              const std::vector<ServerResult>& results);

using Instant = std::chrono::steady_clock::time_point;

// The friend pass's memory, kept across cycles by the loop.
struct FriendWatch {
  std::unordered_map<uint64_t, Instant> friend_seen;
  std::optional<Instant> first_check;
};

// Records every sighting of a friend on a server and returns the friends to alert, in list
// order: with the pass warm, those not seen before, or not seen for 600 s or more.
std::vector<Friend> friend_alert_filter(const std::vector<Friend>& friends, FriendWatch& watch,
                                        Instant now, bool warm);
// Sets the warm-up's start on the first pass; whether `now` is 30 s or more after it.
bool friend_pass_warm(FriendWatch& watch, Instant now);

}  // namespace corvale::alerts

// "open", "full" or "down"; also a one-key object of one of them with the value null.
template <>
struct zora_veve::json::Codec<corvale::alerts::Standing> {
  static Result<corvale::alerts::Standing> read(Value v);
  static void write(Writer& w, corvale::alerts::Standing s);
};

// The "alert" event's payload: reason ("slot", "back" or {"friend": name}), query_addr,
// game_port, server.
template <>
struct zora_veve::json::Codec<corvale::alerts::Alert> {
  static void write(Writer& w, const corvale::alerts::Alert& alert);
};

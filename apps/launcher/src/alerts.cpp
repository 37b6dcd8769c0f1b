/*
 * Keeps the shared record of watched servers, decides from each pass's results which servers and
 * friends earn an alert, and shows those alerts. The page's commands change the watched map under
 * the record's mutex. apply_server_results moves each watch between Open, Full and Down and
 * removes it once it yields a Slot or Back alert. friend_pass_warm and friend_alert_filter keep
 * friend sightings in a FriendWatch that the loop carries across cycles. AlertNotices logs each
 * alert, shows a notification when the main window lacks focus and emits it to the page; JSON
 * codecs for Standing and Alert close the file.
 */
#include "alerts.hpp"

#include "join_link.hpp"
#include "dayz-core/support/log.hpp"

namespace corvale::alerts {

namespace net = zora_veve::net;

void watch_server(Alerts& alerts, const std::string& query_addr, uint16_t game_port,
                  std::string name, Standing standing) {
  // An address that does not parse is dropped silently; otherwise insert_or_assign replaces any
  // watch on the same address, so watching again resets its name, port, standing and miss count.
  auto addr = net::parse_socket_addr(query_addr);
  if (!addr) return;
  std::lock_guard lock(alerts.mu);
  alerts.watched.insert_or_assign(*addr, WatchedServer{std::move(name), game_port, standing, 0});
}

void unwatch_server(Alerts& alerts, const std::string& query_addr) {
  auto addr = net::parse_socket_addr(query_addr);
  if (!addr) return;
  std::lock_guard lock(alerts.mu);
  alerts.watched.erase(*addr);
}

void set_friend_alerts(Alerts& alerts, bool on) {
  alerts.friend_alerts.store(on, std::memory_order_relaxed);
}

}  // namespace corvale::alerts

namespace zora_veve::json {

namespace {
// The order must match enum Standing: read casts a match's index to Standing and write indexes
// this table by the enum's value (Open 0, Full 1, Down 2).
constexpr std::string_view standing_names[] = {"open", "full", "down"};
constexpr std::string_view expected_standing = "one of `open`, `full`, `down`";

// A linear scan over the three names; for "closed" the failure reads "unknown variant `closed`,
// expected one of `open`, `full`, `down`".
Result<corvale::alerts::Standing> standing_from_name(std::string_view name) {
  for (size_t i = 0; i < std::size(standing_names); ++i) {
    if (standing_names[i] == name) return static_cast<corvale::alerts::Standing>(i);
  }
  return fail(custom("unknown variant `" + std::string(name) + "`, expected " +
                     std::string(expected_standing)));
}
}  // namespace

Result<corvale::alerts::Standing> Codec<corvale::alerts::Standing>::read(Value v) {
  if (auto s = v.as_string()) return standing_from_name(*s);
  if (v.kind() == Kind::object) {
    // The object form is {"full": null}; an empty or multi-key object is refused before its
    // contents are looked at.
    if (v.size() != 1) return fail(invalid_value(v.describe(), "map with a single key"));
    std::string key;
    bool null_value = false;
    // With exactly one member, the callback records that member's key and whether its value is
    // null.
    v.for_each_member([&](std::string_view k, Value e) {
      key = std::string(k);
      null_value = e.is_null();
      return false;
    });
    // The key is checked before the value, so {"x": 1} reports an unknown variant rather than a
    // non-unit one.
    auto standing = standing_from_name(key);
    if (!standing) return standing;
    // {"full": 3} has a known key but a non-null value, so it is refused.
    if (!null_value) return fail(invalid_type("non-unit variant", "unit variant"));
    return standing;
  }
  return fail(invalid_type(v.describe(), "enum Standing"));
}

void Codec<corvale::alerts::Standing>::write(Writer& w, corvale::alerts::Standing s) {
  w.string(standing_names[static_cast<size_t>(s)]);
}

}  // namespace zora_veve::json

namespace corvale::alerts {

namespace net = zora_veve::net;
namespace a2s = zora_veve::a2s;
using zora_veve::log::field;

// ---- Alerts -------------------------------------------------------------------------------

std::string alert_title(const Alert& alert) {
  // Friend breaks out of the switch so the title can be built from the friend's name below.
  switch (alert.reason.kind) {
    case AlertKind::Slot: return "There's a slot open";
    case AlertKind::Back: return "It's back up";
    case AlertKind::Friend: break;
  }
  return alert.reason.friend_name + " just got on DayZ";
}

std::string alert_debug(const Alert& alert) {
  auto quoted = [](std::string_view s) {
    std::string out;
    zora_veve::json::append_quoted(out, s);
    return out;
  };
  std::string reason = alert.reason.kind == AlertKind::Slot   ? "Slot"
                       : alert.reason.kind == AlertKind::Back ? "Back"
                                                              : "Friend(" + quoted(alert.reason.friend_name) + ")";
  return "Alert { reason: " + reason + ", query_addr: " + quoted(alert.query_addr) +
         ", game_port: " + std::to_string(alert.game_port) + ", server: " + quoted(alert.server) +
         " }";
}

void on_toast_activated(platform::AppHandle& app, const net::SocketAddr& addr) {
  deliver_join_link(app, addr);
}

void AlertNotices::notify_alert(const net::SocketAddr& addr, const Alert& alert) {
  ZV_LOG(info, log_target, "alert", field("alert", alert_debug(alert)));
  // The notification is skipped while the main window has the focus, but the page event below is
  // emitted either way.
  if (!app_.window_focused(platform::main_window)) {
    // The click callback captures the app by pointer and the address by value, so the address
    // stays valid after this call returns.
    platform::AppHandle* app = &app_;
    auto shown = notifier_.show({alert_title(alert), alert.server},
                                [app, addr] { on_toast_activated(*app, addr); });
    // The first failure in a row is a warning and later ones are debug. failing_ clears when a
    // notification shows, so the next failure warns again. It only changes when the window is
    // unfocused.
    if (!shown && !failing_) {
      ZV_LOG(warn, log_target, "could not show a notification: " + shown.error());
    } else if (!shown) {
      ZV_LOG(debug, log_target, "could not show a notification: " + shown.error());
    }
    failing_ = !shown;
  }
  app_.emit(alert_event, zora_veve::json::to_json(alert));
}

// ---- The loop's decisions -----------------------------------------------------------------

bool has_free_slot(const a2s::ServerInfo& info) {
  // Example: 60 of 60 players is never a free slot, whatever the queue says.
  if (info.players >= info.max_players) return false;
  std::optional<uint16_t> queue = info.keywords ? info.keywords->queue_size : std::nullopt;
  // Examples: 59/60 with queue 3 gives false; 0/60 with queue 3 gives true; 59/60 with no keywords
  // or queue 0 gives true.
  return !queue || *queue == 0 || info.players == 0;
}

std::vector<ServerAlert> apply_server_results(Alerts& alerts,
                                              const std::vector<ServerResult>& results) {
  std::vector<ServerAlert> due;
  // The lock covers the whole update; the queries finished before this call, so no network wait
  // happens under it.
  std::lock_guard lock(alerts.mu);
  for (const auto& [addr, info] : results) {
    auto it = alerts.watched.find(addr);
    if (it == alerts.watched.end()) continue;  // unwatched while the queries ran
    WatchedServer& w = it->second;
    if (!info) {
      // The counter saturates at 255 instead of wrapping. With down_after_misses at 2, the second
      // unanswered pass in a row marks the server Down, and going down raises no alert.
      if (w.misses < 255) ++w.misses;
      if (w.misses >= down_after_misses) w.standing = Standing::Down;
      continue;
    }
    bool slot = has_free_slot(*info);
    // Any answer clears the miss count, even one that shows the server full.
    w.misses = 0;
    Standing before = w.standing;
    w.standing = slot ? Standing::Open : Standing::Full;
    // An alert is due only for a free slot after a standing other than Open: Full to Open gives
    // Slot, Down to Open gives Back, Open to Open gives nothing. The page's initial standing
    // decides the first answer's outcome.
    if (!slot || before == Standing::Open) continue;
    AlertReason reason{before == Standing::Full ? AlertKind::Slot : AlertKind::Back, {}};
    due.push_back({addr, Alert{reason, addr.to_string(), w.game_port, w.name}});
    // The watch is removed once its alert is queued, so each watch yields one alert; the page must
    // watch again for another.
    alerts.watched.erase(it);
  }
  return due;
}

// The first call stores the start. Example: first pass at t gives false at t+29 s and true at t+30
// s; an unchanged clock stays cold.
bool friend_pass_warm(FriendWatch& watch, Instant now) {
  if (!watch.first_check) watch.first_check = now;
  return now > *watch.first_check && now - *watch.first_check >= friend_warm_up;
}

std::vector<Friend> friend_alert_filter(const std::vector<Friend>& friends, FriendWatch& watch,
                                        Instant now, bool warm) {
  std::vector<Friend> chosen;
  for (const Friend& f : friends) {
    // Friends whose server is unknown are neither recorded nor chosen.
    if (!f.query_addr) continue;
    // try_emplace records the first sighting at now and reports it as fresh.
    auto [it, fresh] = watch.friend_seen.try_emplace(f.steam_id, now);
    bool long_unseen = false;
    // A repeat sighting always moves the timestamp to now. Example: seen at 0 and next at 700 s
    // gives long_unseen; seen every 10 s never does. The now > before test keeps a clock that has
    // not advanced from counting.
    if (!fresh) {
      Instant before = it->second;
      it->second = now;
      long_unseen = now > before && now - before >= friend_realert_after;
    }
    // During warm-up sightings are recorded but none chosen, so friends already playing when the
    // pass starts raise no alert.
    if (warm && (fresh || long_unseen)) chosen.push_back(f);
  }
  return chosen;
}

}  // namespace corvale::alerts

namespace zora_veve::json {

void Codec<corvale::alerts::Alert>::write(Writer& w, const corvale::alerts::Alert& alert) {
  using corvale::alerts::AlertKind;
  w.begin_object();
  w.key("reason");
  // Slot and Back are bare strings, while Friend is the object {"friend": name}, matching Alert's
  // codec comment.
  switch (alert.reason.kind) {
    case AlertKind::Slot: w.string("slot"); break;
    case AlertKind::Back: w.string("back"); break;
    case AlertKind::Friend:
      w.begin_object();
      w.key("friend");
      w.string(alert.reason.friend_name);
      w.end_object();
      break;
  }
  w.key("query_addr");
  w.string(alert.query_addr);
  w.key("game_port");
  w.uinteger(alert.game_port);
  w.key("server");
  w.string(alert.server);
  w.end_object();
}

}  // namespace zora_veve::json

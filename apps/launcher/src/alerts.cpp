#include "alerts.hpp"

namespace corvale::alerts {

namespace net = zora_veve::net;

void watch_server(Alerts& alerts, const std::string& query_addr, uint16_t game_port,
                  std::string name, Standing standing) {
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
constexpr std::string_view standing_names[] = {"open", "full", "down"};
constexpr std::string_view expected_standing = "one of `open`, `full`, `down`";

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
    if (v.size() != 1) return fail(invalid_value(v.describe(), "map with a single key"));
    std::string key;
    bool null_value = false;
    v.for_each_member([&](std::string_view k, Value e) {
      key = std::string(k);
      null_value = e.is_null();
      return false;
    });
    auto standing = standing_from_name(key);
    if (!standing) return standing;
    if (!null_value) return fail(invalid_type("non-unit variant", "unit variant"));
    return standing;
  }
  return fail(invalid_type(v.describe(), "enum Standing"));
}

void Codec<corvale::alerts::Standing>::write(Writer& w, corvale::alerts::Standing s) {
  w.string(standing_names[static_cast<size_t>(s)]);
}

}  // namespace zora_veve::json

// Socket addresses as the system writes them: "1.2.3.4:2302" or "[::1]:2302".
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dayz-core/support/json.hpp"

namespace zora_veve::net {

struct IpAddr {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // IPv4 uses the first four
  uint32_t scope_id = 0;            // IPv6 zone, 0 when none

  static IpAddr v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
  std::string to_string() const;
  auto operator<=>(const IpAddr&) const = default;
};

struct SocketAddr {
  IpAddr ip;
  uint16_t port = 0;

  std::string to_string() const;
  auto operator<=>(const SocketAddr&) const = default;
};

// Strict parsing: dotted-decimal IPv4 (no leading zeros) or bracketed IPv6, then ":port".
// Host names and addresses without a port are refused.
std::optional<SocketAddr> parse_socket_addr(std::string_view text);
std::optional<IpAddr> parse_ip(std::string_view text);

}  // namespace zora_veve::net

namespace zora_veve::json {
template <>
struct Codec<net::SocketAddr> {
  static Result<net::SocketAddr> read(Value v);
  static void write(Writer& w, const net::SocketAddr& v);
};
}  // namespace zora_veve::json

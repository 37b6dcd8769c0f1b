/*
 * Converts IPv4 and IPv6 addresses and socket addresses between their byte form and text, and
 * supplies the JSON codec for SocketAddr. parse_socket_addr picks the form by a leading '[':
 * bracketed text goes to parse_v6, anything else is split at its last ':' and goes to parse_v4,
 * and both halves end in parse_port, which leaves range checks to number::parse_digits. to_string
 * and the codec's write produce the text forms that parse_socket_addr accepts, so read takes back
 * what write emitted.
 */
#include "dayz-core/support/net_addr.hpp"

#include <arpa/inet.h>
#include <net/if.h>

#include <cstring>

#include <fmt/format.h>

#include "dayz-core/support/number.hpp"

namespace zora_veve::net {

// Bytes four to fifteen stay zero and v6 and scope_id keep their defaults, so the defaulted
// comparison treats two addresses built from the same four numbers as equal.
IpAddr IpAddr::v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  IpAddr ip;
  ip.bytes[0] = a;
  ip.bytes[1] = b;
  ip.bytes[2] = c;
  ip.bytes[3] = d;
  return ip;
}

std::string IpAddr::to_string() const {
  if (!v6) return fmt::format("{}.{}.{}.{}", bytes[0], bytes[1], bytes[2], bytes[3]);
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf);
  std::string s = buf;
  // The zone is appended only when non-zero, so fe80::1 with scope 3 gives "fe80::1%3", the
  // numeric zone form that parse_v6 reads back.
  if (scope_id) s += fmt::format("%{}", scope_id);
  return s;
}

std::string SocketAddr::to_string() const {
  // The brackets keep the port's colon apart from the colons inside the address, as in
  // "[::1]:2302".
  if (!ip.v6) return fmt::format("{}:{}", ip.to_string(), port);
  return fmt::format("[{}]:{}", ip.to_string(), port);
}

namespace {

std::optional<IpAddr> parse_v4(std::string_view s) {
  IpAddr ip;
  size_t part = 0;
  size_t i = 0;
  while (part < 4) {
    size_t start = i;
    unsigned value = 0;
    // At most three digits are read per part, so value stays below 1000 and cannot overflow;
    // "1234.0.0.1" stops after "123" and then fails the dot check.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(s[i] - '0');
      ++i;
    }
    size_t len = i - start;
    // Refuses an empty part, a value over 255, and leading zeros such as "01" (a lone "0" is
    // allowed).
    if (len == 0 || value > 255 || (len > 1 && s[start] == '0')) return std::nullopt;
    ip.bytes[part++] = static_cast<uint8_t>(value);
    if (part < 4) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != s.size()) return std::nullopt;
  return ip;
}

std::optional<IpAddr> parse_v6(std::string_view s) {
  std::string_view addr = s;
  uint32_t scope = 0;
  if (auto pct = s.find('%'); pct != std::string_view::npos) {
    addr = s.substr(0, pct);
    std::string_view zone = s.substr(pct + 1);
    // The zone must be a decimal number that fits 32 bits; interface names and an empty zone after
    // '%' are refused.
    auto v = zone.size() <= 10 ? number::parse_digits(zone, UINT32_MAX) : std::nullopt;
    if (!v) return std::nullopt;
    scope = static_cast<uint32_t>(*v);
  }
  // inet_pton needs a NUL-terminated string, so the address is copied into a zeroed buffer, and
  // the length limit leaves room for that NUL.
  if (addr.empty() || addr.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  char buf[INET6_ADDRSTRLEN] = {};
  std::memcpy(buf, addr.data(), addr.size());
  IpAddr ip;
  ip.v6 = true;
  if (inet_pton(AF_INET6, buf, ip.bytes.data()) != 1) return std::nullopt;
  ip.scope_id = scope;
  return ip;
}

// At most five digits, leading zeros allowed.
std::optional<uint16_t> parse_port(std::string_view s) {
  // The length cap refuses over-long zero-padded text such as "0002302" even though its value
  // would fit.
  auto v = s.size() <= 5 ? number::parse_digits(s, 0xFFFF) : std::nullopt;
  if (!v) return std::nullopt;
  return static_cast<uint16_t>(*v);
}

}  // namespace

std::optional<IpAddr> parse_ip(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return parse_v6(text);
  return parse_v4(text);
}

std::optional<SocketAddr> parse_socket_addr(std::string_view text) {
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    // The closing bracket must be followed directly by ':' and at least one more character, so
    // "[::1]" and "[::1]x80" are refused.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return std::nullopt;
    auto ip = parse_v6(text.substr(1, close - 1));
    auto port = parse_port(text.substr(close + 2));
    if (!ip || !port) return std::nullopt;
    return SocketAddr{*ip, *port};
  }
  // IPv4 text holds no colon, so the last one separates the port; an unbracketed "::1:80" leaves
  // "::1" for parse_v4, which refuses it.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto ip = parse_v4(text.substr(0, colon));
  auto port = parse_port(text.substr(colon + 1));
  if (!ip || !port) return std::nullopt;
  return SocketAddr{*ip, *port};
}

}  // namespace zora_veve::net

namespace zora_veve::json {
// As to_string() gives it; IPv4 (every roster entry) without building a string.
void Codec<net::SocketAddr>::write(Writer& w, const net::SocketAddr& v) {
  if (v.ip.v6) {
    w.string(v.to_string());
    return;
  }
  // Twenty-one characters for the longest form fit in 24 bytes.
  char buf[24];  // "255.255.255.255:65535"
  char* at = buf;
  // Writes the digits in reverse into digits, then copies them forward; the do-while makes zero
  // print as "0", and 2302 becomes "2302".
  auto decimal = [&at](unsigned value) {
    char digits[5];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value && n < 5);
    while (n) *at++ = digits[--n];
  };
  for (size_t i = 0; i < 4; ++i) {
    decimal(v.ip.bytes[i]);
    *at++ = i < 3 ? '.' : ':';
  }
  decimal(v.port);
  w.string(std::string_view(buf, static_cast<size_t>(at - buf)));
}

// A non-string value gives a type error; a string that does not parse gives the syntax error.
Result<net::SocketAddr> Codec<net::SocketAddr>::read(Value v) {
  auto s = v.as_string();
  if (!s) return fail(invalid_type(v.describe(), "socket address"));
  auto addr = net::parse_socket_addr(*s);
  if (!addr) return fail(custom("invalid socket address syntax"));
  return *addr;
}
}  // namespace zora_veve::json

#include "dayz-core/roster/summary.hpp"

#include "dayz-core/support/json_fast.hpp"

namespace zora_veve::roster {

namespace {
// splitmix64's finaliser over the running state and the next word.
inline std::size_t mix(std::uint64_t h, std::uint64_t v) {
  std::uint64_t z = h ^ (v + 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return static_cast<std::size_t>(z ^ (z >> 31));
}
}  // namespace

std::size_t IpAddrHash::operator()(const net::IpAddr& ip) const noexcept {
  std::uint64_t lo = 0, hi = 0;
  for (int i = 0; i < 8; ++i) lo = (lo << 8) | ip.bytes[i];
  for (int i = 8; i < 16; ++i) hi = (hi << 8) | ip.bytes[i];
  std::size_t h = ip.v6 ? 1 : 0;
  h = mix(h, lo);
  h = mix(h, hi);
  return mix(h, ip.scope_id);
}

std::size_t SocketAddrHash::operator()(const net::SocketAddr& a) const noexcept {
  return mix(IpAddrHash{}(a.ip), a.port);
}

void write_servers(json::Writer& w, const std::vector<ServerSummary>& servers) {
  w.begin_array();
  for (const auto& s : servers) json::write(w, s);
  w.end_array();
}

std::string servers_to_json(const std::vector<ServerSummary>& servers) {
  std::string out;
  out.reserve(servers.size() * 768 + 2);  // a roster entry is some 700 bytes
  json::Writer w(out);
  write_servers(w, servers);
  return out;
}

}  // namespace zora_veve::roster

namespace zora_veve::json {
bool FastReader<std::vector<roster::ServerSummary>>::read(
    std::string_view text, const Limits& limits, std::vector<roster::ServerSummary>& out) {
  return fast_read_array(text, limits, 0, out);
}
}  // namespace zora_veve::json

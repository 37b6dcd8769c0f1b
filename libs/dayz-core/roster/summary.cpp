#include "dayz-core/roster/summary.hpp"

#include <cstring>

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

namespace {
// The address in three words: the 16 bytes as two, and the kind, zone and port as the third.
inline std::size_t hash_words(const net::IpAddr& ip, std::uint64_t extra) {
  std::uint64_t lo, hi;
  std::memcpy(&lo, ip.bytes.data(), sizeof lo);
  std::memcpy(&hi, ip.bytes.data() + sizeof lo, sizeof hi);
  extra ^= (std::uint64_t{ip.scope_id} << 32) | (ip.v6 ? 1u : 0u);
  return mix(mix(lo, hi), extra);
}
}  // namespace

std::size_t IpAddrHash::operator()(const net::IpAddr& ip) const noexcept {
  return hash_words(ip, 0);
}

std::size_t SocketAddrHash::operator()(const net::SocketAddr& a) const noexcept {
  return hash_words(a.ip, std::uint64_t{a.port} << 1);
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

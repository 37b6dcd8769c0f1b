// The server entry of the roster as the page and the roster service see it, with its JSON
// forms: written compact in field order with the extras left out when empty, read strictly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "dayz-core/a2s/dayz.hpp"
#include "dayz-core/a2s/json.hpp"
#include "dayz-core/support/json.hpp"
#include "dayz-core/support/net_addr.hpp"

namespace zora_veve::roster {

// A server's restart schedule: a past restart (Unix seconds) and the interval (seconds).
struct Restart {
  std::uint64_t last = 0;
  std::uint32_t period = 0;
  bool operator==(const Restart&) const = default;
};

// Texts the roster service attaches to an entry; the native side never interprets them.
struct Promo {
  std::optional<std::string> discord;
  std::optional<std::string> next_wipe;
  std::optional<std::string> last_wipe;
  std::optional<std::string> blurb;
  std::optional<std::string> about;
  bool operator==(const Promo&) const = default;
};

struct ServerSummary {
  net::SocketAddr query_addr;
  std::uint16_t game_port = 0;
  std::uint64_t steam_id = 0;  // 0 where the source gives none
  std::string name;
  std::string map;
  std::uint16_t players = 0;  // bots included
  std::uint16_t max_players = 0;
  std::uint16_t bots = 0;
  std::string version;
  std::string os;
  bool secure = false;
  bool dedicated = false;
  std::int32_t region = -1;  // -1 where the source gives none
  a2s::Keywords keywords;
  bool suspected_fake = false;
  // Only the roster service supplies the rest.
  bool sponsored = false;
  std::vector<std::uint16_t> history;                // oldest first
  std::vector<std::optional<std::uint16_t>> hourly;  // by UTC hour, as the service sends it
  std::optional<Restart> restart;
  std::optional<Promo> promo;
  bool operator==(const ServerSummary&) const = default;
};

using ServerList = std::vector<ServerSummary>;

// Writes the list as one JSON array straight into `out`, record by record.
void write_servers(json::Writer& w, const std::vector<ServerSummary>& servers);
std::string servers_to_json(const std::vector<ServerSummary>& servers);

// Hashing of addresses, for the sets and maps keyed by a server or a host.
struct IpAddrHash {
  std::size_t operator()(const net::IpAddr& ip) const noexcept;
};
struct SocketAddrHash {
  std::size_t operator()(const net::SocketAddr& a) const noexcept;
};

}  // namespace zora_veve::roster

namespace zora_veve::json {

template <>
struct Record<roster::Restart> {
  static constexpr std::string_view name = "Restart";
  static constexpr auto fields = std::make_tuple(req("last", &roster::Restart::last),
                                                 req("period", &roster::Restart::period));
};

template <>
struct Record<roster::Promo> {
  using P = roster::Promo;
  using O = std::optional<std::string>;
  static constexpr std::string_view name = "Promo";
  static constexpr auto fields = std::make_tuple(
      opt("discord", &P::discord).skip_if(is_none<O>),
      opt("next_wipe", &P::next_wipe).skip_if(is_none<O>),
      opt("last_wipe", &P::last_wipe).skip_if(is_none<O>),
      opt("blurb", &P::blurb).skip_if(is_none<O>), opt("about", &P::about).skip_if(is_none<O>));
};

template <>
struct Record<roster::ServerSummary> {
  using S = roster::ServerSummary;
  static constexpr std::string_view name = "ServerSummary";
  static constexpr auto fields = std::make_tuple(
      req("query_addr", &S::query_addr), req("game_port", &S::game_port),
      req("steam_id", &S::steam_id), req("name", &S::name), req("map", &S::map),
      req("players", &S::players), req("max_players", &S::max_players), req("bots", &S::bots),
      req("version", &S::version), req("os", &S::os), req("secure", &S::secure),
      req("dedicated", &S::dedicated), req("region", &S::region),
      req("keywords", &S::keywords), opt("suspected_fake", &S::suspected_fake),
      opt("sponsored", &S::sponsored).skip_if(is_false),
      opt("history", &S::history).skip_if(is_empty<std::vector<std::uint16_t>>),
      opt("hourly", &S::hourly).skip_if(is_empty<std::vector<std::optional<std::uint16_t>>>),
      opt("restart", &S::restart).skip_if(is_none<std::optional<roster::Restart>>),
      opt("promo", &S::promo).skip_if(is_none<std::optional<roster::Promo>>));
};

// Lists of servers are read by the direct reader (same rules, errors from read<T>).
template <>
struct FastReader<std::vector<roster::ServerSummary>> {
  static bool read(std::string_view text, const Limits& limits, std::vector<roster::ServerSummary>& out);
};

}  // namespace zora_veve::json

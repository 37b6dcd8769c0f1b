// The Steam Web API roster source: the server list in shards (populated Chernarus, populated
// elsewhere, empty), merged, checked for listing farms, with the worst farm hosts remembered
// and left out of the next refresh's empty shard; and the name search.
//
// The API key is a secret: it leaves the process only as the `key` query parameter of
// requests to the Steam Web API, and every text built from the HTTP client's errors has its
// "key=" values redacted.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "dayz-core/game.hpp"
#include "dayz-core/roster/backend.hpp"
#include "dayz-core/roster/error.hpp"
#include "dayz-core/roster/summary.hpp"
#include "dayz-core/support/http.hpp"
#include "dayz-core/support/json.hpp"
#include "dayz-core/support/net_addr.hpp"

namespace zora_veve::roster {

inline constexpr std::uint32_t kShardLimit = 10000;  // Steam's result ceiling per query
inline constexpr std::uint32_t kSearchLimit = 200;
inline constexpr std::size_t kMaxFarmHosts = 24;

// One listed server of GetServerList; every member optional (absent or null: none).
struct RawServer {
  std::optional<std::string> addr;
  std::optional<std::uint16_t> gameport;
  std::optional<std::string> steamid;
  std::optional<std::string> name;
  std::optional<std::string> gamedir;
  std::optional<std::string> version;
  std::optional<std::string> product;
  std::optional<std::int32_t> region;
  std::optional<std::uint16_t> players;
  std::optional<std::uint16_t> max_players;
  std::optional<std::uint16_t> bots;
  std::optional<std::string> map;
  std::optional<bool> secure;
  std::optional<bool> dedicated;
  std::optional<std::string> os;
  std::optional<std::string> gametype;
};

struct ServerListResponse {
  std::optional<std::vector<RawServer>> servers;
};

struct ServerListEnvelope {
  ServerListResponse response;
};

// A remembered listing-farm host and its entries flagged in the refresh that counted most.
struct FarmHost {
  net::IpAddr ip;
  std::uint64_t flagged = 0;
  bool operator==(const FarmHost&) const = default;
};

// What the merge takes from each shard.
struct ShardResult {
  std::string filter;
  RosterResult<ServerList> outcome;
};

// Limits of every request to the Steam Web API: 120 s in all, the common user agent, and a
// body cap well above a full shard of 10,000 servers (some 5 MB).
http::Settings steam_http_settings();

struct SteamApiOptions {
  std::string host;  // empty: the configured Steam Web API host
  http::Settings http = steam_http_settings();
  std::chrono::milliseconds retry_pause{2000};  // before the one retry of a failed shard
};

class SteamApi {
 public:
  // `key` is stored as given; callers pass it trimmed and not empty.
  SteamApi(std::string key, SteamApiOptions options = {});
  SteamApi(SteamApi&&) noexcept;
  SteamApi& operator=(SteamApi&&) noexcept;
  ~SteamApi();

  // Loads ".env", reads STEAM_API_KEY and trims it; none when no key is configured.
  static std::optional<SteamApi> from_env(SteamApiOptions options = {});

  // One GetServerList request; entries the conversion rejects are left out.
  boost::asio::awaitable<RosterResult<ServerList>> get_server_list(std::string filter,
                                                                   std::uint32_t limit) const;
  // The same with one retry, after the pause, of an Unreachable or Parse failure.
  boost::asio::awaitable<RosterResult<ServerList>> query_shard(std::string filter,
                                                               std::uint32_t limit) const;
  // Servers whose names hold the query (wildcards and backslashes removed); limit 200.
  boost::asio::awaitable<RosterResult<ServerList>> search_steam(std::string query) const;
  // The full refresh: three shards at once, merged, farm-flagged, farm hosts remembered.
  boost::asio::awaitable<RosterResult<ServerList>> fetch_from_steam();

  void record_farm_hosts(const ServerList& list);
  std::vector<FarmHost> farm_hosts() const;  // a copy

 private:
  struct Shared;
  std::string key_;
  std::string host_;
  http::Client client_;
  std::chrono::milliseconds retry_pause_;
  std::unique_ptr<Shared> shared_;  // the farm hosts under their mutex
};

// Converts one listed server; none when it has no usable address, is another game's, or has
// no game port.
std::optional<ServerSummary> summary_from_raw(const RawServer& raw);

// Replaces the value of every "key=" (up to a space, '"', '&', ')' or the end) with
// "<redacted>".
std::string redact_key(std::string_view text);

// "\appid\221100\noplayers\1", then "\nor\N" and N "\gameaddr\IP" for up to 24 hosts.
std::string empty_shard_filter(const std::vector<net::IpAddr>& hosts);
std::string populated_chernarus_filter();
std::string populated_elsewhere_filter();

// Concatenates the shards in order without repeating an address; fails only when every
// shard failed, with the last error.
RosterResult<ServerList> merge_shards(std::vector<ShardResult> results);

}  // namespace zora_veve::roster

namespace zora_veve::json {

template <>
struct Record<roster::RawServer> {
  using R = roster::RawServer;
  static constexpr std::string_view name = "RawServer";
  static constexpr auto fields = std::make_tuple(
      opt("addr", &R::addr), opt("gameport", &R::gameport), opt("steamid", &R::steamid),
      opt("name", &R::name), opt("gamedir", &R::gamedir), opt("version", &R::version),
      opt("product", &R::product), opt("region", &R::region), opt("players", &R::players),
      opt("max_players", &R::max_players), opt("bots", &R::bots), opt("map", &R::map),
      opt("secure", &R::secure), opt("dedicated", &R::dedicated), opt("os", &R::os),
      opt("gametype", &R::gametype));
};

template <>
struct Record<roster::ServerListResponse> {
  static constexpr std::string_view name = "Response";
  static constexpr auto fields = std::make_tuple(opt("servers", &roster::ServerListResponse::servers));
};

template <>
struct Record<roster::ServerListEnvelope> {
  static constexpr std::string_view name = "Envelope";
  static constexpr auto fields =
      std::make_tuple(req("response", &roster::ServerListEnvelope::response));
};

template <>
struct FastReader<roster::ServerListEnvelope> {
  static bool read(std::string_view text, const Limits& limits, roster::ServerListEnvelope& out);
};

}  // namespace zora_veve::json

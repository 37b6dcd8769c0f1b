// Where server lists come from, chosen once at start-up: the Steam Web API when a key is
// configured, else the roster web service. Every operation selects the variant's own work.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "dayz-core/roster/backend.hpp"
#include "dayz-core/roster/steam.hpp"

namespace zora_veve::roster {

struct RosterSource {
  std::variant<SteamApi, RosterService> source;

  bool is_steam() const { return std::holds_alternative<SteamApi>(source); }
  SteamApi* steam() { return std::get_if<SteamApi>(&source); }
  RosterService* service() { return std::get_if<RosterService>(&source); }
  const RosterService* service() const { return std::get_if<RosterService>(&source); }
};

// The service's base address from ROSTER_URL's value: trimmed when it holds text that is not
// blank, else the default; then every trailing '/' removed (so "/" leaves an empty address).
std::string roster_base_url(const std::optional<std::string>& roster_url, std::string_view fallback);

struct SourceOptions {
  SteamApiOptions steam;
  http::Settings service_http = service_http_settings();
  std::string default_roster_url;  // empty: the configured default address
};

// Loads ".env"; the Steam Web API when STEAM_API_KEY holds a key (ROSTER_URL is then not
// read), else the roster service at ROSTER_URL or the default. Logs which one it chose.
RosterSource choose_roster_source(SourceOptions options = {});

// The refresh of the roster cache: the service's delta-aware refresh given `farms`, or the
// three-shard Steam refresh (which ignores `farms`). The service's list is the one it holds.
boost::asio::awaitable<RosterResult<SharedServerList>> fetch_roster(RosterSource& source, bool farms);
// Servers by name, straight from the source.
boost::asio::awaitable<RosterResult<ServerList>> search_roster(const RosterSource& source,
                                                               std::string query);
// The service's copy of a server's mod list; none at once for the Steam Web API.
boost::asio::awaitable<RosterResult<std::optional<ServiceModList>>> service_mod_list(
    const RosterSource& source, net::SocketAddr addr);
// The service's mod index as compact JSON text; an Unreachable error for the Steam Web API.
boost::asio::awaitable<RosterResult<std::string>> mod_index(const RosterSource& source);

}  // namespace zora_veve::roster

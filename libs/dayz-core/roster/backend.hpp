// The roster web service client: "/roster" with versions, deltas and not-modified replies
// (the held roster makes deltas possible), "/search", "/mods/server" and "/mods".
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

#include "dayz-core/a2s/dayz.hpp"
#include "dayz-core/a2s/json.hpp"
#include "dayz-core/a2s/rules.hpp"
#include "dayz-core/roster/error.hpp"
#include "dayz-core/roster/summary.hpp"
#include "dayz-core/support/http.hpp"
#include "dayz-core/support/json.hpp"
#include "dayz-core/support/net_addr.hpp"
#include "dayz-core/support/result.hpp"

namespace zora_veve::roster {

template <class T>
using RosterResult = zora_veve::Result<T, RosterError>;

// Body of a 2xx "/roster" reply without "x-roster-delta": the complete list.
struct RosterEnvelope {
  ServerList servers;
  std::optional<std::uint64_t> version;
  std::uint64_t filtered_farms = 0;  // logged only
};

// A change to one held server; absent or null members leave their field as it is.
struct ServerPatch {
  net::SocketAddr query_addr;
  std::optional<std::uint16_t> players;
  std::optional<std::uint16_t> queue;
  std::optional<a2s::GameClock> time;
  std::optional<std::vector<std::uint16_t>> history;
  std::optional<std::vector<std::optional<std::uint16_t>>> hourly;
  std::optional<ServerSummary> full;  // replaces the entry, or is appended when none matches
};

// Body of a 2xx "/roster" reply with "x-roster-delta".
struct RosterDelta {
  std::uint64_t version = 0;  // the held version after this delta
  std::uint64_t base = 0;     // the version it was computed against
  std::vector<ServerPatch> changed;
  std::vector<net::SocketAddr> removed;
  std::uint64_t filtered_farms = 0;  // read and not used
};

// A list handed out once and then only read: the held roster and the caller's cache share it.
using SharedServerList = std::shared_ptr<const ServerList>;

// The last complete list received from "/roster"; `version` and `farms` mean something only
// while `servers` is present.
struct HeldRoster {
  SharedServerList servers;
  std::uint64_t version = 0;
  bool farms = false;
};

// Removals first (by address), then the patches in order; see the service client below.
void apply_delta(RosterDelta delta, ServerList& list);

// A server's mod list as the service keeps it, with the Unix time it was checked.
struct ServiceModList {
  std::vector<a2s::RulesMod> mods;
  std::uint64_t checked = 0;
};

// Limits of every request to the service: 60 s in all, the common user agent, and a cap on
// reply bodies well above the largest roster the service sends (some 30 MB for 30,000 servers).
http::Settings service_http_settings();

class RosterService {
 public:
  // `base_url` without a trailing '/'.
  explicit RosterService(std::string base_url, http::Settings settings = service_http_settings());
  RosterService(RosterService&&) noexcept;
  RosterService& operator=(RosterService&&) noexcept;
  ~RosterService();

  const std::string& base_url() const { return base_url_; }
  const http::Client& client() const { return client_; }

  std::optional<std::uint64_t> held_version() const;
  void clear_held();
  HeldRoster held() const;  // for inspection; shares the list

  // One "/roster" exchange; reads and updates the held roster. The list returned is the held
  // one itself, not a copy.
  boost::asio::awaitable<RosterResult<SharedServerList>> fetch_from_service(
      std::optional<std::uint64_t> since, bool farms);
  // The refresh the roster cache uses: names the held version when the farms flag matches,
  // and after a Parse error while a list is held asks once more for the whole list.
  boost::asio::awaitable<RosterResult<SharedServerList>> refresh_from_service(bool farms);

  // "/search" with the trimmed query; no request for a blank one.
  boost::asio::awaitable<RosterResult<ServerList>> search(std::string query) const;
  // "/mods/server" for one server; none when the service holds no list for it (404).
  boost::asio::awaitable<RosterResult<std::optional<ServiceModList>>> service_mod_list(
      net::SocketAddr addr) const;
  // "/mods": the mod index, any JSON value, returned as compact JSON text.
  boost::asio::awaitable<RosterResult<std::string>> mod_index() const;

 private:
  struct Shared;
  std::string base_url_;
  http::Client client_;
  std::unique_ptr<Shared> shared_;  // the held roster under its mutex; kept movable
};

// The "x-roster-age" header as whole seconds: 0 when absent, not visible ASCII or not an
// unsigned decimal number (one leading '+' allowed).
std::uint64_t parse_roster_age(std::optional<std::string_view> header);

}  // namespace zora_veve::roster

namespace zora_veve::json {

template <>
struct Record<roster::RosterEnvelope> {
  using E = roster::RosterEnvelope;
  static constexpr std::string_view name = "RosterEnvelope";
  static constexpr auto fields =
      std::make_tuple(req("servers", &E::servers), opt("version", &E::version),
                      opt("filtered_farms", &E::filtered_farms));
};

template <>
struct Record<roster::ServerPatch> {
  using P = roster::ServerPatch;
  static constexpr std::string_view name = "ServerPatch";
  static constexpr auto fields = std::make_tuple(
      req("query_addr", &P::query_addr), opt("players", &P::players), opt("queue", &P::queue),
      opt("time", &P::time), opt("history", &P::history), opt("hourly", &P::hourly),
      opt("full", &P::full));
};

template <>
struct Record<roster::RosterDelta> {
  using D = roster::RosterDelta;
  static constexpr std::string_view name = "RosterDelta";
  static constexpr auto fields = std::make_tuple(
      req("version", &D::version), req("base", &D::base), req("changed", &D::changed),
      req("removed", &D::removed), opt("filtered_farms", &D::filtered_farms));
};

template <>
struct FastReader<roster::RosterEnvelope> {
  static bool read(std::string_view text, const Limits& limits, roster::RosterEnvelope& out);
};
template <>
struct FastReader<roster::RosterDelta> {
  static bool read(std::string_view text, const Limits& limits, roster::RosterDelta& out);
};

}  // namespace zora_veve::json

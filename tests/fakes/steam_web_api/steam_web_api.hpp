// A Steam Web API double on loopback: the game server list by filter and the Workshop file
// details. Replies are JSON texts given by the test; every request is recorded. Other
// methods can be added with http().on(method, path, handler), faults with http().script().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "http_server.hpp"

namespace corvale::fakes {

struct ServerListQuery {
  std::string key;
  std::string filter;
  std::string limit;
};

class FakeSteamWebApi {
 public:
  static constexpr std::string_view server_list_path = "/IGameServersService/GetServerList/v1/";
  static constexpr std::string_view file_details_path =
      "/ISteamRemoteStorage/GetPublishedFileDetails/v1/";

  explicit FakeSteamWebApi(std::uint16_t port = 0);

  std::string base_url() const { return http_.base_url(); }
  HttpServer& http() { return http_; }

  // Only this key is accepted (others get 403); empty: any key.
  void require_key(std::string key);

  // The `servers` array (JSON text) served for one filter; other filters get no servers.
  void set_servers(std::string filter, std::string servers_json);
  // Replaces the server-list answer entirely (after the key check).
  void on_server_list(std::function<HttpReply(const ServerListQuery&)> answer);
  std::vector<ServerListQuery> server_list_queries() const;

  // One item of GetPublishedFileDetails (any JSON text, sent as given); unknown ids answer
  // result 9. Faults of the whole answer (status, huge or malformed bodies, delays) go through
  // http().script(file_details_path, ...).
  void set_file_details(std::uint64_t id, std::string details_json);
  // Leaves the id out of the answer altogether.
  void omit_file_details(std::uint64_t id);
  // The ids of each details request, in request order.
  std::vector<std::vector<std::string>> file_details_requests() const;

  std::vector<HttpRequest> requests(std::string_view path) const { return http_.requests(path); }

 private:
  HttpReply server_list(const HttpRequest& r);
  HttpReply file_details(const HttpRequest& r);

  mutable std::mutex mutex_;
  std::string key_;
  std::map<std::string, std::string> servers_;
  std::function<HttpReply(const ServerListQuery&)> answer_;
  std::vector<ServerListQuery> queries_;
  std::map<std::uint64_t, std::string> details_;
  std::set<std::uint64_t> omitted_;
  std::vector<std::vector<std::string>> details_requests_;
  HttpServer http_;  // last: stops before the state its handlers use goes away
};

// A JSON array of `count` raw Steam list entries of DayZ servers on hosts 10.<host>.x.y,
// `players` each, for demos and benchmarks.
std::string sample_raw_servers_json(std::size_t count, std::uint32_t host, unsigned players,
                                    std::uint32_t seed = 1);

}  // namespace corvale::fakes

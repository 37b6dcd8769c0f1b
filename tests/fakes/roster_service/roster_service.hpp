// A roster web service double on loopback: "/roster" with versions, deltas, 304 and the
// "x-roster-age" header, per farms flag; "/search"; "/mods/server"; "/mods". Bodies are JSON
// texts given by the test, so the double never borrows the client's own writer. Faults are
// scripted through http().script(path, replies).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_server.hpp"

namespace corvale::fakes {

class FakeRosterService {
 public:
  explicit FakeRosterService(std::uint16_t port = 0);

  std::string base_url() const { return http_.base_url(); }
  HttpServer& http() { return http_; }

  // The list "/roster" serves for this farms flag (a JSON array of servers). With a version,
  // a request naming it gets 304; without one, envelopes carry "version": null.
  void publish(std::string servers_json, std::optional<std::uint64_t> version, bool farms = false,
               std::uint64_t filtered_farms = 0);
  // A delta for requests naming `base` while `version` is the published one.
  void add_delta(std::uint64_t base, std::uint64_t version, std::string changed_json,
                 std::string removed_json, bool farms = false);
  // The "x-roster-age" header of every "/roster" reply; none: no header.
  void set_age_header(std::optional<std::string> value);

  // "/search": the reply body for a query (default: "[]").
  void set_search(std::function<std::string(const std::string& q)> answer);
  // "/mods/server": the body for one address text; other addresses get 404.
  void set_server_mods(std::string addr, std::string wire_json);
  // "/mods": the mod index body (default: 404).
  void set_mod_index(std::string json);

  std::vector<HttpRequest> requests(std::string_view path) const { return http_.requests(path); }

 private:
  struct Delta {
    std::uint64_t version = 0;
    std::string changed;
    std::string removed;
  };
  struct Channel {
    std::string servers = "[]";
    std::optional<std::uint64_t> version;
    std::uint64_t filtered_farms = 0;
    std::map<std::uint64_t, Delta> deltas;  // by base
  };

  HttpReply roster(const HttpRequest& r);

  mutable std::mutex mutex_;
  Channel channels_[2];
  std::optional<std::string> age_;
  std::function<std::string(const std::string&)> search_;
  std::map<std::string, std::string> server_mods_;
  std::optional<std::string> mod_index_;
  HttpServer http_;  // last: stops before the state its handlers use goes away
};

// A JSON array of `count` plausible servers at 10.x.y.z addresses, for demos and benchmarks.
std::string sample_roster_json(std::size_t count, std::uint32_t seed = 1);

}  // namespace corvale::fakes

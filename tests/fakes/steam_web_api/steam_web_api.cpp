/*
 * Fakes a small HTTP API on loopback with two routes: a server list chosen by filter, and
 * published file details chosen by id. The constructor registers both handlers on the embedded
 * HttpServer. Setters fill maps under one mutex, and the handlers read those maps under the same
 * mutex and log every request for tests to inspect later. sample_raw_servers_json builds a
 * repeatable array of server entries from a seeded generator.
 */
#include "steam_web_api.hpp"

#include <cstdlib>
#include <random>

#include <fmt/format.h>

namespace corvale::fakes {

FakeSteamWebApi::FakeSteamWebApi(std::uint16_t port) : http_("127.0.0.1", port) {
  // Both handlers capture this, and all state they touch is guarded by mutex_.
  http_.on("GET", std::string(server_list_path),
           [this](const HttpRequest& r) { return server_list(r); });
  http_.on("POST", std::string(file_details_path),
           [this](const HttpRequest& r) { return file_details(r); });
}

void FakeSteamWebApi::require_key(std::string key) {
  std::lock_guard lock(mutex_);
  key_ = std::move(key);
}

void FakeSteamWebApi::set_servers(std::string filter, std::string servers_json) {
  std::lock_guard lock(mutex_);
  servers_[std::move(filter)] = std::move(servers_json);
}

void FakeSteamWebApi::on_server_list(std::function<HttpReply(const ServerListQuery&)> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

std::vector<ServerListQuery> FakeSteamWebApi::server_list_queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

void FakeSteamWebApi::set_file_details(std::uint64_t id, std::string details_json) {
  std::lock_guard lock(mutex_);
  details_[id] = std::move(details_json);
}

void FakeSteamWebApi::omit_file_details(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  omitted_.insert(id);
}

std::vector<std::vector<std::string>> FakeSteamWebApi::file_details_requests() const {
  std::lock_guard lock(mutex_);
  return details_requests_;
}

HttpReply FakeSteamWebApi::server_list(const HttpRequest& r) {
  ServerListQuery q{r.param("key").value_or(""), r.param("filter").value_or(""),
                    r.param("limit").value_or("")};
  std::function<HttpReply(const ServerListQuery&)> answer;
  std::string body;
  {
    std::lock_guard lock(mutex_);
    queries_.push_back(q);
    // The query is logged before the key check, so rejected requests still show up in
    // server_list_queries.
    if (!key_.empty() && q.key != key_) return HttpReply::status_only(403);
    // The callback is copied under the lock and called after it is released, so a callback may
    // call this object's locking methods without deadlocking the non-recursive mutex.
    answer = answer_;
    if (!answer) {
      auto it = servers_.find(q.filter);
      // Doubled braces are literal; a filter with no stored array yields
      // {"response":{"servers":[]}}.
      body = fmt::format(R"({{"response":{{"servers":{}}}}})",
                         it == servers_.end() ? std::string("[]") : it->second);
    }
  }
  if (answer) return answer(q);
  return HttpReply::json(std::move(body));
}

HttpReply FakeSteamWebApi::file_details(const HttpRequest& r) {
  Pairs form = r.form();
  std::vector<std::string> ids;
  for (auto& [k, v] : form) {
    // Each form value whose key starts with publishedfileids[ counts as one id, kept in the order
    // the form gives.
    if (k.starts_with("publishedfileids[")) ids.push_back(v);
  }
  std::lock_guard lock(mutex_);
  details_requests_.push_back(ids);
  std::string items;
  for (auto& id : ids) {
    // Text that is not a number parses as 0.
    std::uint64_t n = std::strtoull(id.c_str(), nullptr, 10);
    if (omitted_.count(n)) continue;
    // A comma is added only between items actually written, so omitted ids leave no empty slots.
    if (!items.empty()) items += ',';
    auto it = details_.find(n);
    items += it != details_.end() ? it->second
                                  : fmt::format(R"({{"publishedfileid":"{}","result":9}})", id);
  }
  // resultcount counts every requested id, including omitted ones: three ids with one omitted give
  // resultcount 3 and two items.
  return HttpReply::json(fmt::format(
      R"({{"response":{{"result":1,"resultcount":{},"publishedfiledetails":[{}]}}}})", ids.size(),
      items));
}

std::string sample_raw_servers_json(std::size_t count, std::uint32_t host, unsigned players,
                                    std::uint32_t seed) {
  static const char* maps[] = {"chernarusplus", "enoch", "deerisle", "namalsk"};
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(count * 420);
  out += '[';
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    // The counter fills the last two octets. For example, host 1 and i = 300 give 10.1.1.44. The
    // seed fixes the ports, region, map and time fields.
    out += fmt::format(
        R"({{"addr":"10.{}.{}.{}:{}","gameport":{},"steamid":"{}","name":"DayZ server {}-{}",)"
        R"("appid":221100,"gamedir":"dayz","version":"1.26.159040","product":"dayz",)"
        R"("region":{},"players":{},"max_players":60,"bots":0,"map":"{}","secure":true,)"
        R"("dedicated":true,"os":"w","gametype":"battleye,no3rd,external,lqs0,etm4.0,entm6.0,{:02}:{:02}"}})",
        host & 255, (i >> 8) & 255, i & 255, 27016 + (rng() % 4), 2302 + (rng() % 4) * 100,
        90100000000000000ull + host * 100000ull + i, host, i, rng() % 8, players, maps[rng() % 4],
        rng() % 24, rng() % 60);
  }
  out += ']';
  return out;
}

}  // namespace corvale::fakes

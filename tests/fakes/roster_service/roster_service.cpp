/*
 * Serves canned JSON from an HttpServer bound to 127.0.0.1. The constructor registers four GET
 * handlers, and the setters fill the state those handlers read. Every setter and handler takes
 * mutex_, so a test can change replies while the server's threads are answering requests.
 * "/roster" keeps two independent channels, 0 and 1, picked by the farms flag; each has its own
 * list, version and deltas keyed by base version. sample_roster_json builds list bodies from a
 * seeded generator, so the same count and seed always give the same text.
 */
#include "roster_service.hpp"

#include <charconv>
#include <random>

#include <fmt/format.h>

namespace corvale::fakes {

FakeRosterService::FakeRosterService(std::uint16_t port) : http_("127.0.0.1", port) {
  http_.on("GET", "/roster", [this](const HttpRequest& r) { return roster(r); });
  http_.on("GET", "/search", [this](const HttpRequest& r) {
    // The callback is copied under the lock and called after the lock is released, so a test
    // callback can call set_search or other setters without deadlocking on mutex_.
    std::function<std::string(const std::string&)> answer;
    {
      std::lock_guard lock(mutex_);
      answer = search_;
    }
    return HttpReply::json(answer ? answer(r.param("q").value_or("")) : "[]");
  });
  http_.on("GET", "/mods/server", [this](const HttpRequest& r) {
    std::lock_guard lock(mutex_);
    // A request without "addr" is looked up under the empty string, so it gets 404 unless the test
    // registered that key.
    auto it = server_mods_.find(r.param("addr").value_or(""));
    if (it == server_mods_.end()) return HttpReply::json(R"({"error":"unknown server"})", 404);
    return HttpReply::json(it->second);
  });
  http_.on("GET", "/mods", [this](const HttpRequest&) {
    std::lock_guard lock(mutex_);
    if (!mod_index_) return HttpReply::json(R"({"error":"no index"})", 404);
    return HttpReply::json(*mod_index_);
  });
}

void FakeRosterService::publish(std::string servers_json, std::optional<std::uint64_t> version,
                                bool farms, std::uint64_t filtered_farms) {
  std::lock_guard lock(mutex_);
  // Only channel 1 is used for farms; every other request and publish goes to channel 0, so the
  // two flags never share a version or deltas.
  Channel& c = channels_[farms ? 1 : 0];
  c.servers = std::move(servers_json);
  c.version = version;
  c.filtered_farms = filtered_farms;
}

void FakeRosterService::add_delta(std::uint64_t base, std::uint64_t version,
                                  std::string changed_json, std::string removed_json, bool farms) {
  std::lock_guard lock(mutex_);
  // A second delta for the same base replaces the first, so each base has exactly one delta.
  channels_[farms ? 1 : 0].deltas[base] = {version, std::move(changed_json), std::move(removed_json)};
}

void FakeRosterService::set_age_header(std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  age_ = std::move(value);
}

void FakeRosterService::set_search(std::function<std::string(const std::string&)> answer) {
  std::lock_guard lock(mutex_);
  search_ = std::move(answer);
}

void FakeRosterService::set_server_mods(std::string addr, std::string wire_json) {
  std::lock_guard lock(mutex_);
  server_mods_[std::move(addr)] = std::move(wire_json);
}

void FakeRosterService::set_mod_index(std::string json) {
  std::lock_guard lock(mutex_);
  mod_index_ = std::move(json);
}

HttpReply FakeRosterService::roster(const HttpRequest& r) {
  std::lock_guard lock(mutex_);
  // Only the exact value "1" selects the farms channel; "true", "0" or a missing parameter all
  // read channel 0.
  const Channel& c = channels_[r.param("farms") == "1" ? 1 : 0];
  std::optional<std::uint64_t> since;
  if (auto s = r.param("since")) {
    std::uint64_t v = 0;
    // Only a parameter that is entirely decimal digits counts. "12x", an empty value or an
    // overflow leaves since unset, and the reply then falls through to the full envelope.
    auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
    if (ec == std::errc() && end == s->data() + s->size()) since = v;
  }
  HttpReply reply;
  // The order of cases, worked through with published version 5 and a delta from base 3 to version
  // 5: since=5 gives 304, since=3 gives the delta, and since=4 or no since gives the full list. A
  // channel with no version never answers 304 or a delta.
  if (since && c.version && *since == *c.version) {
    reply = HttpReply::status_only(304);
  } else if (auto it = since ? c.deltas.find(*since) : c.deltas.end();
             it != c.deltas.end() && c.version && it->second.version == *c.version) {
    reply = HttpReply::json(fmt::format(R"({{"version":{},"base":{},"changed":{},"removed":{}}})",
                                        it->second.version, it->first, it->second.changed,
                                        it->second.removed));
    reply.headers.emplace_back("x-roster-delta", "1");
  } else {
    // The unset version is written as JSON null and not left out, so the envelope always has the
    // same three keys.
    std::string version = c.version ? std::to_string(*c.version) : "null";
    reply = HttpReply::json(fmt::format(R"({{"servers":{},"version":{},"filtered_farms":{}}})",
                                        c.servers, version, c.filtered_farms));
  }
  // Added after the case is chosen, so 304 and delta replies carry the age header too.
  if (age_) reply.headers.emplace_back("x-roster-age", *age_);
  return reply;
}

std::string sample_roster_json(std::size_t count, std::uint32_t seed) {
  static const char* maps[] = {"chernarusplus", "enoch", "deerisle", "namalsk", "sakhal"};
  static const char* words[] = {"Hardcore", "Vanilla", "PvE", "PvP", "Deathmatch", "Survival",
                                "Roleplay", "Official", "Community", "Chill"};
  std::mt19937 rng(seed);
  std::string out;
  // A rough per-entry size, so that the many appends seldom reallocate.
  out.reserve(count * 900);
  out += '[';
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    unsigned players = rng() % 61;
    unsigned max_players = 60 + (rng() % 3) * 10;
    // The second draw happens only when the first is 0 mod 4, so it shifts every later draw; this
    // is still deterministic for a given seed.
    unsigned queue = rng() % 4 == 0 ? rng() % 20 : 0;
    unsigned hour = rng() % 24, minute = rng() % 60;
    std::string history;
    for (int h = 0; h < 48; ++h) history += fmt::format("{}{}", h ? "," : "", rng() % 61);
    std::string hourly;
    for (int h = 0; h < 24; ++h) {
      hourly += h ? "," : "";
      // About one in eight hourly slots is null. The value draw is made only for non-null slots.
      hourly += rng() % 8 == 0 ? std::string("null") : std::to_string(rng() % 61);
    }
    out += fmt::format(
        R"({{"query_addr":"10.{}.{}.{}:{}","game_port":{},"steam_id":{},"name":"{} {} #{} | {}pp","map":"{}",)"
        R"("players":{},"max_players":{},"bots":0,"version":"1.26.159040","os":"w","secure":true,)"
        R"("dedicated":true,"region":{},"keywords":{{"first_person_only":{},"battleye":true,)"
        R"("private_hive":false,"external":false,"modded":{},"queue_size":{},"day_multiplier":4.0,)"
        R"("night_multiplier":8.5,"shard":"{:03}","time":{{"hour":{},"minute":{}}}}},"suspected_fake":false,)"
        R"("history":[{}],"hourly":[{}]{}}})",
        (i >> 16) & 255, (i >> 8) & 255, i & 255, 27016 + (i % 3), 2302 + (i % 3) * 100,
        90000000000000000ull + i, words[rng() % 10], words[rng() % 10], i, i % 2 ? 1 : 3,
        maps[rng() % 5], players, max_players, rng() % 8, i % 2 ? "true" : "false",
        rng() % 2 ? "true" : "false", queue ? std::to_string(queue) : "null", i % 1000, hour,
        minute, history, hourly,
        i % 50 == 0 ? R"(,"sponsored":true,"restart":{"last":1700000000,"period":14400},"promo":{"discord":"https://discord.gg/example","blurb":"Fresh wipe"})"
                    : "");
  }
  // count 0 gives "[]".
  out += ']';
  return out;
}

}  // namespace corvale::fakes

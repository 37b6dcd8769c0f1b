// The server commands through the dispatcher, JSON in and JSON out, against the loopback
// game-server fleet and the roster service and Steam Web API doubles.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_table.hpp"
#include "commands/app_state.hpp"
#include "command_call.hpp"
#include "commands/probe.hpp"
#include "commands/server_commands.hpp"
#include "commands/probe.hpp"
#include "dayz-core/roster/backend.hpp"
#include "dayz-core/roster/steam.hpp"
#include "fake_app.hpp"
#include "fleet.hpp"
#include "roster_service.hpp"
#include "steam_web_api.hpp"

namespace corvale::commands {
namespace {

namespace fake = corvale::fakes::a2s;
namespace roster = zora_veve::roster;
using namespace std::chrono_literals;
using corvale::fakes::FakeRosterService;
using corvale::fakes::FakeSteamWebApi;
using corvale::fakes::HttpReply;
using corvale::testing::FakeApp;
using corvale::testing::LogCapture;

using corvale::testing::failed;
using corvale::testing::ok;
using corvale::testing::Outcome;
using corvale::testing::rejected;

// Polls done every 5 ms until the limit passes. It calls done once more after the deadline, so a
// condition that became true during the last sleep still counts. It returns false only if that
// final check fails too.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 10s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// A monotonic clock the test moves by hand.
struct TestClock {
  // Atomic so that advance from the test thread and now from the command's threads do not race.
  std::atomic<std::int64_t> ns{1'000'000'000'000};
  // Builds a steady_clock instant from the nanosecond count. The value moves only through advance.
  std::chrono::steady_clock::time_point now() const {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns.load()));
  }
  void advance(std::chrono::nanoseconds d) { ns += d.count(); }
};

// The shell's stand-in with an application state registered, calling the real command table.
class Harness {
 public:
  // Fills in what the options leave empty before creating the state. The default roster source is
  // a loopback RosterService, and the default locate always fails with NoSteam. The state is then
  // managed by the fake app's records, and state_ only points at it.
  explicit Harness(AppState::Options options) {
    if (!options.roster) options.roster = roster::RosterSource{roster::RosterService("http://127.0.0.1:9")};
    if (!options.locate) {
      options.locate = [] {
        return zora_veve::Result<SteamPaths, LocateError>(
            zora_veve::fail(LocateError::of(LocateError::Kind::NoSteam)));
      };
    }
    state_ = &app_.records().manage(AppState::create(std::move(options)));
  }

  AppState& state() { return *state_; }

  // Starts one call; the future holds how it was settled.
  std::future<Outcome> start(std::string_view name, std::string_view args_json) {
    // Returns at once, so a test can start several calls and inspect the state while they are
    // still pending.
    return testing::start_call(command_table(), app_, name, args_json);
  }

  Outcome call(std::string_view name, std::string_view args_json) {
    // Blocks for up to 20 s until the command settles.
    return testing::call(command_table(), app_, name, args_json, false, 20s);
  }

 private:
  FakeApp app_;
  AppState* state_ = nullptr;
};

// Default application options except for the query options.
AppState::Options with_queries(zora_veve::a2s::QueryOptions options) {
  AppState::Options o;
  o.query_options = options;
  return o;
}
// Shorter query options than the defaults that SilentServerTimesOutWithTheRealOptions relies on,
// so the silent-server cases in other tests fail quickly.
AppState::Options short_queries() { return with_queries({200ms, 0}); }

// The reply with its "ping_ms" value set to 0.
std::string without_ping(std::string json) {
  const std::string key = R"("ping_ms":)";
  auto at = json.find(key);
  if (at == std::string::npos) return json;
  auto digits = at + key.size();
  auto end = json.find_first_not_of("0123456789", digits);
  return json.replace(digits, end - digits, "0");
}

// Quotes without escaping. It is used only for addresses and messages that contain no quote or
// backslash.
std::string q(std::string_view s) { return "\"" + std::string(s) + "\""; }

// ---- Arguments ------------------------------------------------------------------------

TEST(ServerCommands, ArgumentKeys) {
  // Each command called with {} gets the dispatcher's rejection, quoted as a JSON string. For
  // roster_list it reads: invalid args `force` for command `roster_list`: command roster_list
  // missing required key force.
  Harness h({});
  struct Case {
    const char* command;
    const char* key;
  } cases[] = {{"roster_list", "force"},      {"search_servers", "query"},
               {"probe_server", "queryAddr"}, {"resolve_servers", "queryAddrs"},
               {"probe_mods", "queryAddr"},   {"servers_mod_ids", "queryAddrs"}};
  for (auto& c : cases) {
    std::string want = std::string("invalid args `") + c.key + "` for command `" + c.command +
                       "`: command " + c.command + " missing required key " + c.key;
    EXPECT_EQ(h.call(c.command, "{}"), rejected(q(want))) << c.command;
  }
  // A string where farms is expected is refused. Only the prefix naming the key and the command is
  // pinned.
  auto farms = h.call("roster_list", R"({"force":false,"farms":"yes"})");
  EXPECT_FALSE(farms.ok);
  EXPECT_EQ(farms.json.rfind("\"invalid args `farms` for command `roster_list`: ", 0), 0u) << farms;
}

// ---- roster_list and search_servers ---------------------------------------------------

constexpr const char* kAlpha =
    R"({"query_addr":"127.0.0.1:27016","game_port":2302,"steam_id":90000000000000001,"name":"Alpha",)"
    R"("map":"chernarusplus","players":12,"max_players":60,"bots":0,"version":"1.26.159040","os":"w",)"
    R"("secure":true,"dedicated":true,"region":3,"keywords":{"first_person_only":true,"battleye":true,)"
    R"("private_hive":false,"external":false,"modded":false,"queue_size":null,"day_multiplier":null,)"
    R"("night_multiplier":null,"shard":null,"time":null},"suspected_fake":false})";
// Bravo carries fields Alpha lacks (sponsored, history, hourly, restart, promo). The roster tests
// expect every entry back byte for byte, so these extra fields must pass through untouched.
constexpr const char* kBravo =
    R"({"query_addr":"[::1]:27017","game_port":2402,"steam_id":0,"name":"Bravo | farms",)"
    R"("map":"enoch","players":0,"max_players":50,"bots":1,"version":"1.26.159040","os":"l",)"
    R"("secure":false,"dedicated":true,"region":-1,"keywords":{"first_person_only":false,"battleye":false,)"
    R"("private_hive":true,"external":false,"modded":true,"queue_size":4,"day_multiplier":null,)"
    R"("night_multiplier":null,"shard":"007","time":{"hour":6,"minute":30}},"suspected_fake":true,)"
    R"("sponsored":true,"history":[1,2],"hourly":[null,3],"restart":{"last":1700000000,"period":14400},)"
    R"("promo":{"discord":"https://discord.gg/x","blurb":"Fresh"}})";

// Joins the entries into a JSON array. out.size() > 1 means something already follows "[", so a
// comma precedes every entry but the first. An empty list gives "[]".
std::string list(std::initializer_list<const char*> servers) {
  std::string out = "[";
  for (const char* s : servers) out += (out.size() > 1 ? "," : "") + std::string(s);
  return out + "]";
}
// Expected roster_list reply. For example, roster_reply("[]", 0) gives
// {"servers":[],"age_secs":0}, and an empty age gives null.
std::string roster_reply(const std::string& servers, std::optional<int> age) {
  return R"({"servers":)" + servers + R"(,"age_secs":)" + (age ? std::to_string(*age) : "null") + "}";
}

// The service and the clock are declared before h, so both exist when the immediately invoked
// lambda builds the harness's options. The clock function holds its own shared_ptr to the clock.
struct RosterFixture {
  FakeRosterService service;
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  Harness h{[this] {
    AppState::Options o;
    o.roster = roster::RosterSource{roster::RosterService(service.base_url())};
    o.clock = [c = clock] { return c->now(); };
    return o;
  }()};
  // Number of /roster requests the fake service has received so far.
  size_t fetches() const { return service.requests("/roster").size(); }
  Outcome list_roster(std::string_view args) { return h.call("roster_list", args); }
};

// Traced from the start: a fetch at age 0, then served at 59 s (59.999 s truncated) and still
// served at exactly 60 s. One more nanosecond refreshes. farms null shares the plain cache. After
// switching to farms true and back, the plain list is refetched although it is only 8 s old, so
// only the list for the last flag asked is kept. force refetches a list that is 1 s old.
TEST(RosterList, ServesTheCacheForSixtySecondsPerFarmsFlag) {
  RosterFixture f;
  f.service.publish(list({kAlpha}), 1);
  f.service.publish(list({kAlpha, kBravo}), 1, /*farms=*/true);
  const std::string plain = list({kAlpha}), with_farms = list({kAlpha, kBravo});

  struct Step {
    const char* what;
    std::chrono::nanoseconds advance;
    const char* args;
    Outcome want;
    size_t fetches;
  } steps[] = {
      {"first call refreshes", 0ns, R"({"force":false})", ok(roster_reply(plain, 0)), 1},
      {"young list served", 59s + 999ms, R"({"force":false})", ok(roster_reply(plain, 59)), 1},
      {"exactly 60 s is still served", 1ms, R"({"force":false,"farms":null})",
       ok(roster_reply(plain, 60)), 1},
      {"just over 60 s refreshes", 1ns, R"({"force":false})", ok(roster_reply(plain, 0)), 2},
      {"other farms flag refreshes", 5s, R"({"force":false,"farms":true})",
       ok(roster_reply(with_farms, 0)), 3},
      {"same flag served", 2s, R"({"force":false,"farms":true})", ok(roster_reply(with_farms, 2)), 3},
      {"back to the first flag refreshes", 1s, R"({"force":false,"farms":false})",
       ok(roster_reply(plain, 0)), 4},
      {"force refreshes a fresh list", 1s, R"({"force":true})", ok(roster_reply(plain, 0)), 5},
  };
  // The clock moves before each call, so each step's advance adds to the time of all earlier
  // steps.
  for (auto& s : steps) {
    f.clock->advance(s.advance);
    EXPECT_EQ(f.list_roster(s.args), s.want) << s.what;
    EXPECT_EQ(f.fetches(), s.fetches) << s.what;
  }
  auto farms_requests = f.service.requests("/roster");
  // The third fetch is the first farms=true step, and it sends farms=1.
  EXPECT_EQ(farms_requests[2].param("farms"), "1");
}

// After 61 s the refresh gets a 503, so the call falls back to the cached list with age 61. It
// logs exactly one warning, under the commands target.
TEST(RosterList, FailedRefreshServesTheCachedList) {
  RosterFixture f;
  LogCapture log;
  f.service.publish(list({kAlpha}), std::nullopt);
  ASSERT_EQ(f.list_roster(R"({"force":false})"), ok(roster_reply(list({kAlpha}), 0)));

  f.clock->advance(61s);
  f.service.http().script("/roster", {HttpReply::status_only(503)});
  // A failed refresh leaves the cached list and its old instant in place.
  EXPECT_EQ(f.list_roster(R"({"force":false})"), ok(roster_reply(list({kAlpha}), 61)));
  EXPECT_EQ(f.fetches(), 2u);
  std::vector<std::string> warnings;
  for (auto& line : log.lines()) {
    if (line.find("WARN") != std::string::npos) warnings.push_back(line);
  }
  // Only one WARN line may appear across the whole test.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("corvale::commands"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("roster refresh failed, serving cached data: Steam returned HTTP 503"),
            std::string::npos)
      << warnings[0];

  // The old instant was kept, so the next call refreshes again.
  f.clock->advance(1s);
  f.service.publish(list({kBravo}), std::nullopt);
  EXPECT_EQ(f.list_roster(R"({"force":false})"), ok(roster_reply(list({kBravo}), 0)));
  EXPECT_EQ(f.fetches(), 3u);
}

// With nothing cached, the refresh failure becomes the call's failure, with Steam's HTTP status in
// its text.
TEST(RosterList, FailsWhenNothingIsCached) {
  RosterFixture f;
  f.service.http().script("/roster", {HttpReply::status_only(503)});
  EXPECT_EQ(f.list_roster(R"({"force":false})"), failed("Steam returned HTTP 503"));

  // A list that came back empty is nothing to fall back on either.
  f.service.publish("[]", std::nullopt);
  EXPECT_EQ(f.list_roster(R"({"force":false})"), ok(roster_reply("[]", 0)));
  f.service.http().script("/roster", {HttpReply::status_only(500)});
  // force is needed because the cached empty list is still young. Its failure is not masked by
  // that empty list.
  EXPECT_EQ(f.list_roster(R"({"force":true})"), failed("Steam returned HTTP 500"));
}

// A "/roster" reply that takes `delay`: the other calls ask long before it ends.
HttpReply slow_roster(const std::string& servers, std::chrono::milliseconds delay) {
  HttpReply r = HttpReply::json(R"({"servers":)" + servers + R"(,"version":null})");
  r.delay = delay;
  return r;
}

// b starts only once the fake has seen a's request, so b joins that refresh instead of fetching.
// The farms call and the forced call each fetch on their own, making three fetches in all.
TEST(RosterList, ConcurrentCallsShareOneRefresh) {
  RosterFixture f;
  f.service.publish(list({kAlpha}), std::nullopt);
  f.service.http().script("/roster", {slow_roster(list({kAlpha}), 2s)});
  auto a = f.h.start("roster_list", R"({"force":false})");
  ASSERT_TRUE(eventually([&] { return f.fetches() == 1; }));
  auto b = f.h.start("roster_list", R"({"force":false})");
  // Another farms flag and a forced call ask for themselves.
  auto farms = f.h.start("roster_list", R"({"force":false,"farms":true})");
  auto forced = f.h.start("roster_list", R"({"force":true})");
  EXPECT_EQ(a.get(), ok(roster_reply(list({kAlpha}), 0)));
  EXPECT_EQ(b.get(), ok(roster_reply(list({kAlpha}), 0)));
  EXPECT_EQ(farms.get().ok, true);
  EXPECT_EQ(forced.get(), ok(roster_reply(list({kAlpha}), 0)));
  EXPECT_EQ(f.fetches(), 3u);
}

// a's shared refresh fails after 1 s and nothing is cached. b was waiting on it, so b then fetches
// by itself and gets the published Bravo list, while a reports the 503.
TEST(RosterList, WaiterAsksItselfWhenTheSharedRefreshFailedWithNothingCached) {
  RosterFixture f;
  f.service.publish(list({kBravo}), std::nullopt);
  HttpReply refused = HttpReply::status_only(503);
  refused.delay = 1s;
  f.service.http().script("/roster", {refused});
  auto a = f.h.start("roster_list", R"({"force":false})");
  ASSERT_TRUE(eventually([&] { return f.fetches() == 1; }));
  auto b = f.h.start("roster_list", R"({"force":false})");
  EXPECT_EQ(a.get(), failed("Steam returned HTTP 503"));
  EXPECT_EQ(b.get(), ok(roster_reply(list({kBravo}), 0)));
  EXPECT_EQ(f.fetches(), 2u);
}

// The start-up fetch is still in flight when the first call arrives. That call waits for it
// instead of sending a second request, and afterwards the filled cache serves as usual.
TEST(RosterList, StartUpFetchIsSharedWithTheFirstCall) {
  RosterFixture f;
  f.service.publish(list({kAlpha}), std::nullopt);
  f.service.http().script("/roster", {slow_roster(list({kAlpha}), 1s)});
  // The deleter does nothing because the state is owned by the fake app's records, not by this
  // pointer.
  corvale::commands::prefetch_roster(std::shared_ptr<AppState>(&f.h.state(), [](AppState*) {}));
  ASSERT_TRUE(eventually([&] { return f.fetches() == 1; }));
  EXPECT_EQ(f.list_roster(R"({"force":false})"), ok(roster_reply(list({kAlpha}), 0)));
  EXPECT_EQ(f.fetches(), 1u);
  // Once filled, the cache serves the next call as before.
  EXPECT_EQ(f.list_roster(R"({"force":false,"farms":false})"), ok(roster_reply(list({kAlpha}), 0)));
  EXPECT_EQ(f.fetches(), 1u);
}

// The fake accepts only the-right-key, and the source is set up with a-wrong-key, so every Steam
// request is refused. The 1 ms retry pause keeps any retries quick.
struct SteamFixture {
  FakeSteamWebApi api;
  Harness h{[this] {
    api.require_key("the-right-key");
    roster::SteamApiOptions steam;
    steam.host = api.base_url();
    steam.retry_pause = 1ms;
    AppState::Options o;
    o.roster = roster::RosterSource{roster::SteamApi("a-wrong-key", std::move(steam))};
    return o;
  }()};
};

// Both roster_list and search_servers surface the refused key as needs_api_key true, unlike the
// secret commands' false.
TEST(RosterList, RefusedSteamKeyAsksForAKey) {
  SteamFixture f;
  EXPECT_EQ(f.h.call("roster_list", R"({"force":false})"),
            rejected(R"({"message":"Steam rejected the API key","needs_api_key":true})"));
  EXPECT_EQ(f.h.call("search_servers", R"({"query":"alpha"})"),
            rejected(R"({"message":"Steam rejected the API key","needs_api_key":true})"));
}

// A query of spaces, or only spaces plus *, ? and a backslash, answers [] with the Steam source
// and never reaches its server list.
TEST(SearchServers, SteamSourceSkipsQueriesWithNothingLeft) {
  SteamFixture f;
  for (const char* query : {R"("   ")", R"(" *?\\ ")"}) {
    EXPECT_EQ(f.h.call("search_servers", std::string(R"({"query":)") + query + "}"), ok("[]"));
  }
  EXPECT_TRUE(f.api.server_list_queries().empty());
}

// With the roster service, a blank query answers [] without a /search request. Otherwise the query
// is sent trimmed of outer whitespace but keeps inner * and ?, and the service's order of results
// is kept.
TEST(SearchServers, RosterServiceSearch) {
  FakeRosterService service;
  std::vector<std::string> asked;
  std::mutex mu;
  // The mutex guards asked because the fake service runs this callback on its own thread.
  service.set_search([&](const std::string& query) {
    std::lock_guard lock(mu);
    asked.push_back(query);
    return list({kBravo, kAlpha});
  });
  AppState::Options o;
  o.roster = roster::RosterSource{roster::RosterService(service.base_url())};
  Harness h(std::move(o));

  EXPECT_EQ(h.call("search_servers", R"({"query":" \t "})"), ok("[]"));
  EXPECT_TRUE(service.requests("/search").empty());

  EXPECT_EQ(h.call("search_servers", R"({"query":"  Alpha *Bravo?  "})"), ok(list({kBravo, kAlpha})));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(asked, (std::vector<std::string>{"Alpha *Bravo?"}));
  }

  // A 304 from /search counts as a failure too.
  service.http().script("/search", {HttpReply::status_only(304)});
  EXPECT_EQ(h.call("search_servers", R"({"query":"x"})"), failed("Steam returned HTTP 304"));
  // Searching leaves the cache alone.
  EXPECT_TRUE(service.requests("/roster").empty());
  // The roster cache was never filled: searching neither fetched /roster nor set fetched_at.
  auto cache = h.state().roster_cache.try_read();
  ASSERT_TRUE(cache);
  EXPECT_FALSE((*cache)->fetched_at);
}

// ---- probe_server ---------------------------------------------------------------------

fake::ServerScript server(std::uint8_t players, std::uint8_t bots,
                          std::vector<fake::PlayerEntry> list = {}) {
  fake::ServerScript s;
  s.info.players = players;
  s.info.bots = bots;
  s.players = std::move(list);
  return s;
}

// Counts the requests the fleet saw for one address whose type byte equals type.
size_t requests_of(const fake::Fleet& fleet, const std::string& addr, std::uint8_t type) {
  size_t n = 0;
  for (auto& r : fleet.requests(addr)) n += r.type == type;
  return n;
}

// players is reported net of bots and never goes below zero, as 12 − 3 = 9 and 5 players with 8
// bots = 0 show. At 20 players the player list is queried. An empty list leaves the count
// uncorroborated, while one listed player or a list that times out corroborates it.
TEST(ProbeServer, CorroboratesHighPlayerCounts) {
  fake::Fleet fleet;
  Harness h(short_queries());
  struct Case {
    const char* what;
    fake::ServerScript script;
    int want_players;
    bool want_corroborated;
    bool want_player_query;
  } cases[] = {
      {"12 players of whom 3 bots", server(12, 3), 9, true, false},
      {"5 players and 8 bots", server(5, 8), 0, true, false},
      {"20 players, empty list", server(20, 0), 20, false, true},
      {"20 players, one listed", server(20, 0, {{"Ann", 3, 12.5f}}), 20, true, true},
      {"20 players, list times out",
       [] {
         auto s = server(20, 0);
         s.on_players.silent = true;
         return s;
       }(),
       20, true, true},
  };
  for (auto& c : cases) {
    // Each case gets its own server, added with port 0.
    std::string addr = fleet.add("127.0.0.1", 0, c.script);
    auto out = h.call("probe_server", R"({"queryAddr":")" + addr + R"("})");
    ASSERT_TRUE(out.ok) << c.what << ": " << out;
    auto doc = zora_veve::json::Document::parse(out.json);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->root().find("players")->as_u64(), static_cast<uint64_t>(c.want_players)) << c.what;
    EXPECT_EQ(doc->root().find("players_corroborated")->as_bool(), c.want_corroborated) << c.what;
    EXPECT_EQ(requests_of(fleet, addr, 0x55) > 0, c.want_player_query) << c.what;
  }
  // Every probe gives back its permit, so all 64 are free again.
  EXPECT_EQ(h.state().query_semaphore.available(), 64u);
}

// The top-level players is 9, that is 12 less 3 bots, while info keeps the raw 12 and the 3 bots.
// The escaped quotes survive into both names. The ping is zeroed before comparing because it is
// measured.
TEST(ProbeServer, ReplyShape) {
  fake::Fleet fleet;
  Harness h(short_queries());
  auto s = server(12, 3);
  s.info.name = "Alpha \"1PP\"";
  s.info.password = true;
  s.info.keywords = "battleye,lqs4,etm2.000000,no3rd,06:30";
  std::string addr = fleet.add("127.0.0.1", 0, s);
  auto out = h.call("probe_server", R"({"queryAddr":")" + addr + R"("})");
  ASSERT_TRUE(out.ok) << out;
  EXPECT_EQ(
      without_ping(out.json),
      R"({"ping_ms":0,"players":9,"max_players":60,"name":"Alpha \"1PP\"","map":"chernarusplus",)"
      R"("version":"1.26.159040","password_protected":true,"players_corroborated":true,)"
      R"("info":{"protocol":17,"name":"Alpha \"1PP\"","map":"chernarusplus","folder":"dayz",)"
      R"("game":"DayZ","app_id":24492,"players":12,"max_players":60,"bots":3,"server_type":"d",)"
      R"("environment":"w","password_protected":true,"vac":true,"version":"1.26.159040",)"
      R"("port":2302,"steam_id":90000000000000001,"keywords":{"first_person_only":true,)"
      R"("battleye":true,"private_hive":false,"external":false,"modded":false,"queue_size":4,)"
      R"("day_multiplier":2.0,"night_multiplier":null,"shard":null,"time":{"hour":6,"minute":30}}}})");
}

// Truncates to whole milliseconds: 1234567800 ns is 1234.5678 ms and gives 1234, 999999 ns gives
// 0, and 40900 µs gives 40.
TEST(ProbeServer, PingInWholeMilliseconds) {
  EXPECT_EQ(ping_ms(1234567800ns), 1234u);
  EXPECT_EQ(ping_ms(999999ns), 0u);
  EXPECT_EQ(ping_ms(40900us), 40u);
}

TEST(ProbeServer, Failures) {
  fake::Fleet fleet;
  Harness h(short_queries());
  auto junk = server(1, 0);
  junk.on_info.fault = fake::Fault::wrong_type;
  std::string junk_addr = fleet.add("127.0.0.1", 0, junk);
  // Not an address: refused before any permit is taken or anything is sent.
  for (const char* text : {"192.0.2.10", " 127.0.0.1:27016", "localhost:27016", ""}) {
    EXPECT_EQ(h.call("probe_server", R"({"queryAddr":")" + std::string(text) + R"("})"),
              failed("'" + std::string(text) + "' is not a valid ip:port address"));
  }
  // A reply of the wrong type fails with the header byte in the message.
  EXPECT_EQ(h.call("probe_server", R"({"queryAddr":")" + junk_addr + R"("})"),
            failed("unexpected response header 0x6d"));
  EXPECT_EQ(h.state().query_semaphore.available(), 64u);
}

// With the default options, a silent server costs two info requests and at least 3 s before the
// timeout failure.
TEST(ProbeServer, SilentServerTimesOutWithTheRealOptions) {
  fake::Fleet fleet;
  Harness h({});  // 1.5 s per request cycle, one retry
  auto silent = server(1, 0);
  silent.on_info.silent = true;
  std::string addr = fleet.add("127.0.0.1", 0, silent);
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(h.call("probe_server", R"({"queryAddr":")" + addr + R"("})"),
            failed("server did not respond within the timeout"));
  EXPECT_GE(std::chrono::steady_clock::now() - began, 3s);
  EXPECT_EQ(requests_of(fleet, addr, 0x54), 2u);  // two attempts
}

// ---- Query permits --------------------------------------------------------------------

TEST(QueryPermits, ProbeHoldsOneAcrossBothQueries) {
  fake::Fleet fleet;
  Harness h(with_queries({3s, 0}));
  auto s = server(30, 0, {{"Ann", 1, 1.0f}});
  s.on_players.delay = 2s;
  std::string addr = fleet.add("127.0.0.1", 0, s);
  auto reply = h.start("probe_server", R"({"queryAddr":")" + addr + R"("})");
  ASSERT_TRUE(eventually([&] { return requests_of(fleet, addr, 0x55) > 0; }));
  EXPECT_EQ(h.state().query_semaphore.available(), 63u);  // still held while the players come
  EXPECT_TRUE(reply.get().ok);
  EXPECT_EQ(h.state().query_semaphore.available(), 64u);
}

// All 64 permits are taken by hand before the calls start. Five waiters result because
// resolve_servers waits once for each of its two addresses. No request reaches the fleet until
// taken.clear() drops the permits, and then all four calls succeed.
TEST(QueryPermits, EveryServerCommandWaitsForAPermit) {
  fake::Fleet fleet;
  Harness h(short_queries());
  std::string a = fleet.add("127.0.0.1", 0, server(3, 0));
  std::string b = fleet.add("127.0.0.1", 0, server(4, 0));
  std::vector<runtime::AsyncSemaphore::Permit> taken;
  for (int i = 0; i < 64; ++i) taken.push_back(std::move(*h.state().query_semaphore.try_acquire()));

  std::vector<std::future<Outcome>> calls;
  calls.push_back(h.start("probe_server", R"({"queryAddr":")" + a + R"("})"));
  calls.push_back(h.start("probe_mods", R"({"queryAddr":")" + a + R"("})"));
  calls.push_back(h.start("resolve_servers", R"({"queryAddrs":[")" + a + R"(",")" + b + R"("]})"));
  calls.push_back(h.start("servers_mod_ids", R"({"queryAddrs":[")" + b + R"("]})"));
  ASSERT_TRUE(eventually([&] { return h.state().query_semaphore.waiting() == 5; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fleet.request_count(), 0u);

  taken.clear();
  for (auto& c : calls) {
    ASSERT_EQ(c.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(c.get().ok);
  }
  EXPECT_EQ(h.state().query_semaphore.available(), 64u);
}

// Info replies take 2 s, so no permit comes back early. All 70 addresses are started at once: 64
// send and 6 wait, with no permit free. The reply lists all 70 once the remaining six have been
// asked.
TEST(QueryPermits, ResolveStartsEveryAddressAndKeepsSixtyFourInFlight) {
  fake::Fleet fleet;
  Harness h(with_queries({10s, 0}));
  auto slow = server(1, 0);
  slow.on_info.delay = 2s;  // no permit comes back before this
  std::string addrs;
  for (int i = 0; i < 70; ++i) {
    // Each server comes from the same slow script on its own port, joined into one quoted,
    // comma-separated list.
    addrs += (i ? "," : "") + q(fleet.add("127.0.0.1", 0, slow));
  }
  auto reply = h.start("resolve_servers", R"({"queryAddrs":[)" + addrs + "]}");
  // Every address has started before any permit came back: 64 in flight, 6 waiting.
  ASSERT_TRUE(eventually([&] {
    return fleet.request_count() >= 64 && h.state().query_semaphore.waiting() == 6;
  }));
  EXPECT_EQ(fleet.request_count(), 64u);
  EXPECT_EQ(h.state().query_semaphore.available(), 0u);
  ASSERT_EQ(reply.wait_for(20s), std::future_status::ready);
  auto out = reply.get();
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(zora_veve::json::Document::parse(out.json)->root().size(), 70u);
  EXPECT_EQ(fleet.request_count(), 70u);
  EXPECT_EQ(h.state().query_semaphore.available(), 64u);
}

// ---- resolve_servers ------------------------------------------------------------------

TEST(ResolveServers, EntriesOfTheServersThatAnswered) {
  fake::Fleet fleet;
  Harness h(short_queries());
  auto listen = server(5, 8);
  listen.info.name = "Listen";
  listen.info.server_type = 'l';
  listen.info.environment = 'l';
  listen.info.keywords = "battleye,no3rd,lqs2";
  auto bare = server(40, 2);
  bare.info.name = "Bare";
  bare.info.server_type = 'D';
  bare.info.omit_edf = true;  // no game port, Steam id or keywords
  bare.on_info.delay = 100ms;  // answers last, listed first
  auto silent = server(1, 0);
  silent.on_info.silent = true;

  std::string l = fleet.add("127.0.0.1", 0, listen);
  std::string b = fleet.add("127.0.0.1", 0, bare);
  std::string s = fleet.add("127.0.0.1", 0, silent);
  // Everything after the last colon of an address.
  auto port_of = [](const std::string& addr) { return addr.substr(addr.rfind(':') + 1); };

  std::string listen_entry =
      R"({"query_addr":")" + l + R"(","game_port":2302,"steam_id":90000000000000001,"name":"Listen",)"
      R"("map":"chernarusplus","players":0,"max_players":60,"bots":8,"version":"1.26.159040","os":"l",)"
      R"("secure":true,"dedicated":false,"region":-1,"keywords":{"first_person_only":true,)"
      R"("battleye":true,"private_hive":false,"external":false,"modded":false,"queue_size":2,)"
      R"("day_multiplier":null,"night_multiplier":null,"shard":null,"time":null},"suspected_fake":false})";
  std::string bare_entry =
      R"({"query_addr":")" + b + R"(","game_port":)" + port_of(b) +
      R"(,"steam_id":0,"name":"Bare","map":"chernarusplus","players":38,"max_players":60,"bots":2,)"
      R"("version":"1.26.159040","os":"w","secure":true,"dedicated":true,"region":-1,)"
      R"("keywords":{"first_person_only":false,"battleye":false,"private_hive":false,"external":false,)"
      R"("modded":false,"queue_size":null,"day_multiplier":null,"night_multiplier":null,"shard":null,)"
      R"("time":null},"suspected_fake":false})";

  // Entries follow the order of the request, not of the answers, so Bare comes first despite
  // answering last. The bad address, the silent server and the space-prefixed address are dropped,
  // and the duplicate Bare is asked and listed twice.
  EXPECT_EQ(h.call("resolve_servers", "{\"queryAddrs\":[" + q(b) + "," + q("bad") + "," + q(s) + "," +
                                          q(l) + "," + q(" " + l) + "," + q(b) + "]}"),
            ok("[" + bare_entry + "," + listen_entry + "," + bare_entry + "]"));
  EXPECT_EQ(requests_of(fleet, b, 0x54), 2u);  // listed twice, asked twice
  // An empty list, or one with nothing usable, answers [].
  EXPECT_EQ(h.call("resolve_servers", R"({"queryAddrs":[]})"), ok("[]"));
  EXPECT_EQ(h.call("resolve_servers", R"({"queryAddrs":["bad",")" + s + R"("]})"), ok("[]"));
}

// ---- probe_mods and servers_mod_ids ---------------------------------------------------

fake::ServerScript with_mods(std::vector<fake::ModEntry> mods, std::uint8_t version = 3) {
  fake::ServerScript s;
  s.rules.text = {{"island", "chernarusplus"}};
  fake::PayloadContent p;
  p.version = version;
  p.mods = std::move(mods);
  s.rules.payload = p;
  return s;
}

// fleet is declared first so it exists before the address members are added to it. The first
// server lists three mod entries, but probe_mods counts 2 and servers_mod_ids returns only 1001
// and 1003, so the middle entry is left out.
struct ModFleet {
  fake::Fleet fleet;
  std::string modded = fleet.add("127.0.0.1", 0,
                                 with_mods({{11, 8, 1001, "A"}, {12, 0x13, 0, ""}, {13, 4, 1003, "C"}}));
  std::string text_only = fleet.add("127.0.0.1", 0, [] {
    fake::ServerScript s;
    s.rules.text = {{"island", "enoch"}};
    return s;
  }());
  std::string no_mods = fleet.add("127.0.0.1", 0, with_mods({}));
  std::string version4 = fleet.add("127.0.0.1", 0, with_mods({{1, 8, 5, "X"}}, 4));
  std::string silent = fleet.add("127.0.0.1", 0, [] {
    fake::ServerScript s;
    s.on_rules.silent = true;
    return s;
  }());
};

// Rules with text only count 0 mods, a version-4 payload fails as unsupported, and a silent server
// times out.
TEST(ProbeMods, CountsTheListedMods) {
  ModFleet m;
  Harness h(short_queries());
  struct Case {
    std::string addr;
    Outcome want;
  } cases[] = {
      {m.modded, ok("2")},
      {m.text_only, ok("0")},
      {m.no_mods, ok("0")},
      {m.version4, failed("unsupported server browser protocol version 4")},
      {m.silent, failed("server did not respond within the timeout")},
      {"127.0.0.1", failed("'127.0.0.1' is not a valid ip:port address")},
  };
  for (auto& c : cases) {
    EXPECT_EQ(h.call("probe_mods", R"({"queryAddr":")" + c.addr + R"("})"), c.want) << c.addr;
  }
  EXPECT_EQ(h.state().query_semaphore.available(), 64u);
}

// The reply is an object keyed by address. Duplicates collapse to one key, and bad,
// space-prefixed, silent and version-4 servers are absent. Servers without listed mods appear with
// empty arrays.
TEST(ServersModIds, IdsOfEveryServerThatAnswered) {
  ModFleet m;
  Harness h(short_queries());
  EXPECT_EQ(h.call("servers_mod_ids", R"({"queryAddrs":[]})"), ok("{}"));
  EXPECT_EQ(h.call("servers_mod_ids", "{\"queryAddrs\":[\"bad\"," + q(m.silent) + "]}"), ok("{}"));
  EXPECT_EQ(h.call("servers_mod_ids", "{\"queryAddrs\":[" + q(m.modded) + "," + q(m.modded) + "]}"),
            ok("{" + q(m.modded) + ":[1001,1003]}"));

  auto out = h.call("servers_mod_ids",
                    "{\"queryAddrs\":[" + q(m.modded) + "," + q(" " + m.no_mods) + "," + q(m.silent) +
                        "," + q(m.text_only) + "," + q(m.version4) + "," + q(m.no_mods) + "]}");
  ASSERT_TRUE(out.ok) << out;
  // Parsed into a map because only the members are pinned, not their order in the object.
  auto members = zora_veve::json::from_json<std::map<std::string, std::vector<uint64_t>>>(out.json);
  ASSERT_TRUE(members) << out;
  EXPECT_EQ(*members, (std::map<std::string, std::vector<uint64_t>>{
                          {m.modded, {1001, 1003}}, {m.text_only, {}}, {m.no_mods, {}}}));
  EXPECT_EQ(h.state().query_semaphore.available(), 64u);
}

}  // namespace
}  // namespace corvale::commands

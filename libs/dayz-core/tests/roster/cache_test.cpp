// The roster cache and its refresh-or-serve step, the roster source's operations, and the
// choice of the source from the environment.
#include "roster/cache.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "roster_service.hpp"
#include "steam_web_api.hpp"
#include "support/env.hpp"
#include "test_support.hpp"

using namespace zora_veve::roster;
using namespace std::chrono_literals;
using roster_test::json_array;
using roster_test::run;
using roster_test::server;
using roster_test::server_json;
using Clock = std::chrono::steady_clock;

namespace {

// Test clock whose current time is the public field now. Tests move time forward by adding to now,
// and each cache built from fn() sees the change at once.
struct FakeClock {
  Clock::time_point now = Clock::time_point(1000h);
  // The returned lambda captures this, so the FakeClock must outlive every cache built from it. A
  // copy of the clock made later would not move that cache's time.
  RosterCache::Clock fn() {
    return [this] { return now; };
  }
};

// Checks the refresh rule. A never-filled cache always needs a refresh. A filled one needs it only
// when the elapsed time is strictly over the 60 s time to live, when force is set, or when the
// farms flag differs from what was stored.
TEST(RosterCache, WhenToRefresh) {
  FakeClock clock;
  RosterCache cache(60s, clock.fn());
  // Even without force, an empty cache asks for a refresh, and serve() reports no age because
  // nothing was ever stored.
  EXPECT_TRUE(cache.needs_refresh(false, false));  // never filled
  EXPECT_FALSE(cache.serve().age_secs.has_value());
  cache.store({server("1.1.1.1:1")}, false);
  struct Case {
    Clock::duration elapsed;
    bool force, farms, refresh;
  };
  // The 60 s case exactly equals the time to live and does not refresh, while 60 s + 1 ns does, so
  // the boundary is strictly greater than. The last two cases show that force alone, or farms=true
  // against a list stored with false, refreshes after only 1 s.
  for (auto& c : std::vector<Case>{{0s, false, false, false},
                                   {59s, false, false, false},
                                   {60s, false, false, false},
                                   {60s + 1ns, false, false, true},
                                   {1s, true, false, true},
                                   {1s, false, true, true}}) {
    // Each case gets its own clock and cache, so advancing time here never moves the outer clock
    // or cache.
    FakeClock at;
    RosterCache probe(60s, at.fn());
    probe.store({}, false);
    // Time moves only after the store, so the elapsed time is measured from the moment of storing.
    at.now += c.elapsed;
    EXPECT_EQ(probe.needs_refresh(c.force, c.farms), c.refresh)
        << std::chrono::nanoseconds(c.elapsed).count() << " force " << c.force << " farms " << c.farms;
  }
  // Worked example: 59999 ms elapsed is reported as age 59, not 60, so the age is whole seconds
  // rounded down. The list is still fresh and is served as stored.
  clock.now += 59999ms;
  auto served = cache.serve();
  EXPECT_EQ(served.age_secs, 59u);
  EXPECT_EQ(served.servers.size(), 1u);
  // try_find looks an address up in the cached list. An address on the same host but a different
  // port is not found and yields nullopt.
  EXPECT_EQ(cache.try_find(roster_test::addr("1.1.1.1:1"))->query_addr.to_string(), "1.1.1.1:1");
  EXPECT_FALSE(cache.try_find(roster_test::addr("1.1.1.1:2")).has_value());
}

// The JSON reply writes a missing age as null and a present age as a number. Served{{}, 12} means
// no servers and age 12.
TEST(RosterCache, ReplyForm) {
  EXPECT_EQ(write_roster_reply({}), R"({"servers":[],"age_secs":null})");
  RosterCache::Served served{{}, 12};
  EXPECT_EQ(write_roster_reply(served), R"({"servers":[],"age_secs":12})");
}

// Wires serve_roster to the fake roster service over real HTTP, with a 5 s timeout, and to a 60 s
// cache driven by the fake clock.
struct ServiceFixture {
  fakes::FakeRosterService double_;
  FakeClock clock;
  // Takes the default service HTTP settings and lowers only the timeout, so a hung double fails
  // the test after 5 s.
  RosterSource source{RosterService(double_.base_url(), [] {
    auto s = service_http_settings();
    s.timeout = 5s;
    return s;
  }())};
  RosterCache cache{60s, clock.fn()};

  // The number of /roster requests the double received. Tests use it to tell a refresh (count
  // rises) from a cached serve (count unchanged).
  std::size_t requests() const { return double_.requests("/roster").size(); }
  // run drives the serve_roster coroutine to completion and returns its result.
  RosterResult<RosterCache::Served> serve(bool force, bool farms) {
    return run(serve_roster(source, cache, force, farms));
  }
};

TEST(ServeRoster, RefreshesWhenStaleAndServesOtherwise) {
  ServiceFixture f;
  // Publishes a two-server list and, with the trailing true, a separate one-server list that
  // farms=true requests receive.
  f.double_.publish(json_array({server_json("1.1.1.1:1"), server_json("2.2.2.2:1")}), 1);
  f.double_.publish(json_array({server_json("3.3.3.3:1")}), 1, true);

  auto first = f.serve(false, false);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->servers.size(), 2u);
  EXPECT_EQ(first->age_secs, 0u);
  EXPECT_EQ(f.requests(), 1u);

  // 30.5 s later the list is still fresh. It is served from the cache with its age rounded down to
  // 30 s, and no request is sent.
  f.clock.now += 30500ms;
  auto cached = f.serve(false, false);
  EXPECT_EQ(cached->age_secs, 30u);
  EXPECT_EQ(f.requests(), 1u);

  // A farms request refreshes even though the cached list is fresh, and the new list starts at age
  // 0.
  auto farms = f.serve(false, true);
  EXPECT_EQ(farms->servers.size(), 1u);
  EXPECT_EQ(farms->age_secs, 0u);
  EXPECT_EQ(f.requests(), 2u);
  // Switching back to farms=false fetches again, so the cache holds only the last kind of list it
  // stored.
  auto back = f.serve(false, false);
  EXPECT_EQ(back->servers.size(), 2u);
  EXPECT_EQ(f.requests(), 3u);

  // force refreshes whatever the age.
  auto forced = f.serve(true, false);
  ASSERT_TRUE(forced.ok());
  EXPECT_EQ(f.requests(), 4u);

  f.clock.now += 60s;  // exactly the time to live: still served
  EXPECT_TRUE(f.serve(false, false).ok());
  EXPECT_EQ(f.requests(), 4u);
  // One nanosecond past the time to live is enough to trigger a refresh.
  f.clock.now += 1ns;
  EXPECT_TRUE(f.serve(false, false).ok());
  EXPECT_EQ(f.requests(), 5u);
}

TEST(ServeRoster, FailedRefreshServesTheCachedListWithItsAge) {
  ServiceFixture f;
  f.double_.publish(json_array({server_json("1.1.1.1:1")}), std::nullopt);
  ASSERT_TRUE(f.serve(false, false).ok());
  // Scripts two 503 replies, one used by the stale serve below and one by the serve a second
  // later.
  f.double_.http().script("/roster", {fakes::HttpReply::status_only(503), fakes::HttpReply::status_only(503)});
  f.clock.now += 61s;
  roster_test::LogCapture logs;
  auto stale = f.serve(false, false);
  ASSERT_TRUE(stale.ok());
  EXPECT_EQ(stale->servers.size(), 1u);
  // The age runs from the last successful store. A failed refresh does not reset it, so after 61 s
  // the age reads 61.
  EXPECT_EQ(stale->age_secs, 61u);
  auto warnings = logs.matching("roster refresh failed, serving cached data: Steam returned HTTP 503");
  ASSERT_EQ(warnings.size(), 1u);
  // The fallback warning is logged at WARN under the corvale::commands target.
  EXPECT_NE(warnings[0].find("WARN corvale::commands:"), std::string::npos);
  f.clock.now += 1s;
  EXPECT_EQ(f.serve(false, false)->age_secs, 62u);  // refreshed again, failed again
  // Three requests: the first success plus two failed refreshes. The list stays stale, so every
  // serve after the time to live tries again.
  EXPECT_EQ(f.requests(), 3u);
}

// With nothing cached, a refresh error is returned to the caller with the status in its message.
TEST(ServeRoster, FailureWithNothingCachedFails) {
  ServiceFixture f;
  f.double_.http().script("/roster", {fakes::HttpReply::status_only(500)});
  auto first = f.serve(false, false);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message(), "Steam returned HTTP 500");

  // A successful empty list, then a failure: nothing to fall back on.
  f.double_.publish("[]", std::nullopt);
  auto empty = f.serve(false, false);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->servers.empty());
  f.double_.http().script("/roster", {fakes::HttpReply::status_only(502)});
  // force makes the fresh empty list refresh anyway. An empty cached list is not used as a
  // fallback, so the 502 error is returned.
  auto failed = f.serve(true, false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "Steam returned HTTP 502");
}

// Search, per-server mod list and mod index, each run against a Steam source and a roster service
// source.
TEST(RosterSourceOps, SearchModListAndIndexPerSource) {
  fakes::FakeRosterService service_double;
  fakes::FakeSteamWebApi steam_double;
  SteamApiOptions steam_options;
  steam_options.host = steam_double.base_url();
  RosterSource steam{SteamApi("k", steam_options)};
  RosterSource service{RosterService(service_double.base_url())};

  // A query of only spaces and tabs gives an empty success from both sources, without any search
  // request.
  for (RosterSource* source : {&steam, &service}) {
    auto blank = run(search_roster(*source, "  \t "));
    ASSERT_TRUE(blank.ok());
    EXPECT_TRUE(blank->empty());
  }
  auto wild = run(search_roster(steam, "*?\\"));
  EXPECT_TRUE(wild.ok() && wild->empty());
  EXPECT_TRUE(steam_double.server_list_queries().empty());
  EXPECT_TRUE(service_double.requests("/search").empty());

  // The service source trims surrounding whitespace but passes the wildcard through, so the
  // service receives "a*b".
  auto kept = run(search_roster(service, " a*b "));
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(service_double.requests("/search").at(0).param("q"), "a*b");
  // Search treats a 304 reply as an error, like any other non-success status.
  service_double.http().script("/search", {fakes::HttpReply::status_only(304)});
  auto not_modified = run(search_roster(service, "x"));
  ASSERT_FALSE(not_modified.ok());
  EXPECT_EQ(not_modified.error().message(), "Steam returned HTTP 304");

  // The Steam source has no service mod list. service_mod_list succeeds with no value instead of
  // failing.
  auto no_mods = run(service_mod_list(steam, roster_test::addr("1.2.3.4:1")));
  ASSERT_TRUE(no_mods.ok());
  EXPECT_FALSE(no_mods->has_value());
  auto index = run(mod_index(steam));
  ASSERT_FALSE(index.ok());
  EXPECT_EQ(index.error().message(),
            "could not reach Steam: the mod index needs the roster service; this build talks to "
            "Steam directly");
  EXPECT_TRUE(steam_double.http().requests().empty());
}

// Runs in a fresh folder with STEAM_API_KEY and ROSTER_URL as given; restores everything.
class SourceChoice : public ::testing::Test {
 protected:
  // Works two levels below the test folder, so a .env written into dir_ sits two folders up from
  // the working directory. The pid and the test name keep the folder unique across processes and
  // tests.
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("roster-env-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "a" / "b");
    std::filesystem::current_path(dir_ / "a" / "b");
    ::unsetenv("STEAM_API_KEY");
    ::unsetenv("ROSTER_URL");
    // Resets zora_veve::env's overlay as well as the process variables, so each test starts from
    // the same environment.
    zora_veve::env::clear_overlay();
  }
  // The working directory is restored before the folder is removed, so the directory being deleted
  // is never the current one.
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
    ::unsetenv("STEAM_API_KEY");
    ::unsetenv("ROSTER_URL");
    zora_veve::env::clear_overlay();
  }
  // Points the Steam client at the fake and supplies the roster URL that the choice falls back on
  // when ROSTER_URL is unusable.
  SourceOptions options() {
    SourceOptions o;
    o.steam.host = api_.base_url();
    o.default_roster_url = "https://default.example";
    return o;
  }
  // Proves which key was chosen by making a real server-list call through the Steam client and
  // reading the key the fake received. The call's own result is ignored.
  std::string sent_key(RosterSource& source) {
    EXPECT_TRUE(source.is_steam());
    if (!source.is_steam()) return "";
    (void)run(source.steam()->get_server_list("x", 1));
    return api_.server_list_queries().back().key;
  }
  fakes::FakeSteamWebApi api_;
  std::filesystem::path old_cwd_, dir_;
};

// With no usable key, the roster service is always chosen. ROSTER_URL is trimmed and stripped of
// trailing slashes, "/" and "///" reduce to an empty base, and a blank or unset value uses the
// default. An empty or blank key counts as unset.
TEST_F(SourceChoice, RosterServiceAddress) {
  struct Case {
    std::optional<std::string> key, roster_url;
    std::string base;
  };
  for (auto& c : std::vector<Case>{{std::nullopt, std::nullopt, "https://default.example"},
                                   {"", " \t http://127.0.0.1:1/r// ", "http://127.0.0.1:1/r"},
                                   {"   ", "   ", "https://default.example"},
                                   {std::nullopt, "/", ""},
                                   {std::nullopt, "///", ""}}) {
    if (c.key) ::setenv("STEAM_API_KEY", c.key->c_str(), 1);
    else ::unsetenv("STEAM_API_KEY");
    if (c.roster_url) ::setenv("ROSTER_URL", c.roster_url->c_str(), 1);
    else ::unsetenv("ROSTER_URL");
    roster_test::LogCapture logs;
    RosterSource source = choose_roster_source(options());
    ASSERT_FALSE(source.is_steam()) << c.roster_url.value_or("(unset)");
    EXPECT_EQ(source.service()->base_url(), c.base);
    // The capture is made fresh in each iteration, so exactly one "using the roster service" line
    // is expected per choice.
    EXPECT_EQ(logs.matching("INFO corvale::commands: using the roster service").size(), 1u);
  }
}

// Surrounding whitespace is trimmed from the key, including the ideographic space U+3000. A usable
// key selects Steam even when ROSTER_URL is set.
TEST_F(SourceChoice, KeyFromEnvironmentIsTrimmedAndWins) {
  ::setenv("STEAM_API_KEY", " \tabc\u3000 ", 1);
  ::setenv("ROSTER_URL", "http://ignored.example", 1);
  roster_test::LogCapture logs;
  RosterSource source = choose_roster_source(options());
  EXPECT_EQ(sent_key(source), "abc");
  EXPECT_EQ(logs.matching("using Steam directly (STEAM_API_KEY is set)").size(), 1u);
  EXPECT_TRUE(logs.matching("using the roster service").empty());
}

TEST_F(SourceChoice, KeyFromDotEnvTwoFoldersUp) {
  // The temporary stream is flushed and closed at the end of this statement, before the choice
  // reads the file.
  std::ofstream(dir_ / ".env") << "STEAM_API_KEY=fromfile\n";
  RosterSource source = choose_roster_source(options());
  EXPECT_EQ(sent_key(source), "fromfile");

  ::setenv("STEAM_API_KEY", "fromenv", 1);
  RosterSource again = choose_roster_source(options());
  EXPECT_EQ(sent_key(again), "fromenv");
}

}  // namespace

// The roster source's operations and the choice of the source from the environment.
#include "dayz-core/roster/source.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dayz-core/support/env.hpp"
#include "roster_service.hpp"
#include "steam_web_api.hpp"
#include "test_support.hpp"

using namespace zora_veve::roster;
using namespace std::chrono_literals;
using roster_test::json_array;
using roster_test::run;
using roster_test::server;
using roster_test::server_json;

namespace {

TEST(RosterSourceOps, SearchModListAndIndexPerSource) {
  fakes::FakeRosterService service_double;
  fakes::FakeSteamWebApi steam_double;
  SteamApiOptions steam_options;
  steam_options.host = steam_double.base_url();
  RosterSource steam{SteamApi("k", steam_options)};
  RosterSource service{RosterService(service_double.base_url())};

  for (RosterSource* source : {&steam, &service}) {
    // A query made only of whitespace gives an empty success for both sources.
    auto blank = run(search_roster(*source, "  \t "));
    ASSERT_TRUE(blank.ok());
    EXPECT_TRUE(blank->empty());
  }
  // For Steam, a query of only wildcard and backslash characters is also empty. The next two
  // checks prove that neither double received a search request for these queries.
  auto wild = run(search_roster(steam, "*?\\"));
  EXPECT_TRUE(wild.ok() && wild->empty());
  EXPECT_TRUE(steam_double.server_list_queries().empty());
  EXPECT_TRUE(service_double.requests("/search").empty());

  // The service source trims the query but keeps the '*' inside it.
  auto kept = run(search_roster(service, " a*b "));
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(service_double.requests("/search").at(0).param("q"), "a*b");
  // A 304 from the service is reported as a failure, in the same message form as a Steam status.
  service_double.http().script("/search", {fakes::HttpReply::status_only(304)});
  auto not_modified = run(search_roster(service, "x"));
  ASSERT_FALSE(not_modified.ok());
  EXPECT_EQ(not_modified.error().message(), "Steam returned HTTP 304");

  // The direct Steam source has no per-server mod lists, so it answers with an empty optional
  // rather than an error. It cannot build the mod index and fails with this exact text.
  auto no_mods = run(service_mod_list(steam, roster_test::addr("1.2.3.4:1")));
  ASSERT_TRUE(no_mods.ok());
  EXPECT_FALSE(no_mods->has_value());
  auto index = run(mod_index(steam));
  ASSERT_FALSE(index.ok());
  EXPECT_EQ(index.error().message(),
            "could not reach Steam: the mod index needs the roster service; this build talks to "
            "Steam directly");
  // Neither mod call reached the Steam double over HTTP.
  EXPECT_TRUE(steam_double.http().requests().empty());
}

// Runs in a fresh folder with STEAM_API_KEY and ROSTER_URL as given; restores everything.
class SourceChoice : public ::testing::Test {
 protected:
  // Each test works in a new folder, named from the process id and the test name. The working
  // directory is dir_/a/b, so dir_ lies two folders up. Both variables and the environment overlay
  // are cleared, so no earlier test decides the choice.
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("roster-env-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "a" / "b");
    std::filesystem::current_path(dir_ / "a" / "b");
    ::unsetenv("STEAM_API_KEY");
    ::unsetenv("ROSTER_URL");
    zora_veve::env::clear_overlay();
  }
  // The old working directory is restored before the folder is removed, so the folder is no longer
  // current when it is deleted.
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
    ::unsetenv("STEAM_API_KEY");
    ::unsetenv("ROSTER_URL");
    zora_veve::env::clear_overlay();
  }
  // Points Steam at the double and gives a recognisable default address for the roster service.
  SourceOptions options() {
    SourceOptions o;
    o.steam.host = api_.base_url();
    o.default_roster_url = "https://default.example";
    return o;
  }
  // Sends one server-list request through the chosen source and returns the key the double
  // received.
  std::string sent_key(RosterSource& source) {
    EXPECT_TRUE(source.is_steam());
    // When the source is not Steam, the expectation above has already failed, and the empty string
    // is returned instead of touching a missing Steam client.
    if (!source.is_steam()) return "";
    (void)run(source.steam()->get_server_list("x", 1));
    return api_.server_list_queries().back().key;
  }
  fakes::FakeSteamWebApi api_;
  std::filesystem::path old_cwd_, dir_;
};

TEST_F(SourceChoice, RosterServiceAddress) {
  struct Case {
    std::optional<std::string> key, roster_url;
    std::string base;
  };
  // The cases show the rules. An empty or blank key does not select Steam. ROSTER_URL loses
  // surrounding whitespace and trailing slashes. A blank URL falls back to the default. "/" and
  // "///" reduce to an empty base instead of falling back.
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
    // Each choice logs exactly one info line naming the roster service.
    EXPECT_EQ(logs.matching("INFO zora_veve::roster::source: using the roster service").size(), 1u);
  }
}

// The key loses its tab, its spaces and the ideographic space U+3000 around it. A set key chooses
// Steam even though ROSTER_URL is set too.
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
  // The .env file lies in dir_, two folders above the working directory a/b, and is still found.
  std::ofstream(dir_ / ".env") << "STEAM_API_KEY=fromfile\n";
  RosterSource source = choose_roster_source(options());
  EXPECT_EQ(sent_key(source), "fromfile");

  ::setenv("STEAM_API_KEY", "fromenv", 1);
  // Once the environment variable is set, it wins over the file.
  RosterSource again = choose_roster_source(options());
  EXPECT_EQ(sent_key(again), "fromenv");
}

}  // namespace

// A server's mod list: from its rules, or from the roster service when the rules do not
// arrive; against the game server fleet and the service double.
#include "dayz-core/roster/mod_list.hpp"

#include <gtest/gtest.h>

#include "fleet.hpp"
#include "roster_service.hpp"
#include "steam_web_api.hpp"
#include "test_support.hpp"

using namespace zora_veve::roster;
using namespace std::chrono_literals;
namespace a2s_fake = corvale::fakes::a2s;
using roster_test::addr;
using roster_test::run;

namespace {

// 150 ms with no retries, so a silent server fails the query quickly.
zora_veve::a2s::QueryOptions quick() {
  zora_veve::a2s::QueryOptions o;
  o.timeout = 150ms;
  o.retries = 0;
  return o;
}

// Script whose rules carry one mod with the given workshop id and name, plus an island text rule.
a2s_fake::ServerScript with_mod(std::uint64_t id, std::string name) {
  a2s_fake::ServerScript s;
  a2s_fake::PayloadContent p;
  p.mods.push_back({7, 8, id, std::move(name)});
  s.rules.payload = p;
  s.rules.text = {{"island", "chernarusplus"}};
  return s;
}

struct Fixture {
  a2s_fake::Fleet fleet;
  fakes::FakeRosterService service;
  RosterSource source{RosterService(service.base_url())};

  // Returns the address of the added fake server. It is used for the query and to check the addr
  // parameter sent to the service.
  std::string add(a2s_fake::ServerScript script) { return fleet.add("127.0.0.1", 0, std::move(script)); }
};

// When the rules answer, the mods come from the rules, checked stays empty, a ping is measured,
// and the service is neither asked nor logged about.
TEST(ServerModList, RulesAnsweredNeedNoService) {
  Fixture f;
  auto server = f.add(with_mod(42, "CF"));
  roster_test::LogCapture logs;
  auto r = run(server_mod_list(f.source, quick(), addr(server)));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->rules.island, "chernarusplus");
  ASSERT_EQ(r->rules.payload.mods.size(), 1u);
  EXPECT_EQ(r->rules.payload.mods[0].workshop_id, 42u);
  EXPECT_FALSE(r->checked.has_value());
  EXPECT_GT(r->ping.count(), 0);
  EXPECT_EQ(f.service.http().request_count(), 0u);
  EXPECT_TRUE(logs.lines().empty());
}

// Rules are silent in every case, so the service is asked exactly once with the server's address.
// An unusable service reply leaves the rules timeout as the error and logs one WARN line with the
// cause and addr, except for 404, which logs nothing. A usable reply replaces the rules.
TEST(ServerModList, FallbackToTheService) {
  struct Case {
    std::string name;
    std::optional<fakes::HttpReply> reply;  // none: the service holds no list (404)
    bool info_silent;
    std::string error;    // empty: the service's list is used
    std::string warning;  // a part of the WARN line, empty: nothing logged
    std::size_t mods;
  };
  std::vector<Case> cases = {
      {"404", std::nullopt, false, "server did not respond within the timeout", "", 0},
      {"500", fakes::HttpReply::status_only(500), false, "server did not respond within the timeout",
       "service mod list unavailable: could not reach Steam: HTTP status server error (500", 0},
      {"bad id", fakes::HttpReply::json(R"({"mods":[{"id":"12a","name":"x"}],"checked":1})"), false,
       "server did not respond within the timeout",
       "service mod list unavailable: could not parse Steam's response: bad workshop id 12a", 0},
      {"no checked", fakes::HttpReply::json(R"({"mods":[]})"), false,
       "server did not respond within the timeout",
       "service mod list unavailable: could not parse Steam's response: missing field", 0},
      {"304", fakes::HttpReply::status_only(304), false, "server did not respond within the timeout",
       "service mod list unavailable: could not parse Steam's response: ", 0},
      {"one mod", fakes::HttpReply::json(R"({"mods":[{"id":"42","name":"CF"}],"checked":1000})"), false, "", "", 1},
      {"no mods", fakes::HttpReply::json(R"({"mods":[],"checked":5})"), false, "", "", 0},
      {"info silent too", fakes::HttpReply::json(R"({"mods":[],"checked":5})"), true, "", "", 0},
  };
  for (auto& c : cases) {
    Fixture f;
    a2s_fake::ServerScript script;
    script.on_rules.silent = true;
    script.on_info.silent = c.info_silent;
    auto server = f.add(script);
    // With no reply scripted, the double answers 404, per the Case comment.
    if (c.reply) f.service.http().script("/mods/server", {*c.reply});
    roster_test::LogCapture logs;
    auto r = run(server_mod_list(f.source, quick(), addr(server)));
    auto sent = f.service.requests("/mods/server");
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].param("addr"), server);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().message(), c.error) << c.name;
      auto warnings = logs.matching("WARN zora_veve::roster::mod_list: ");
      if (c.warning.empty()) {
        EXPECT_TRUE(logs.lines().empty()) << c.name;
      } else {
        ASSERT_EQ(warnings.size(), 1u) << c.name;
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("addr=" + server), std::string::npos) << warnings[0];
      }
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->rules.payload.mods.size(), c.mods);
    // Only the mods come from the service. Version, island and extra rules keep their empty
    // defaults.
    EXPECT_EQ(r->rules.payload.version, 0);
    EXPECT_FALSE(r->rules.island.has_value());
    EXPECT_TRUE(r->rules.extra.empty());
    if (c.mods) {
      // The service's mod keeps id 42 and name CF, with 0 in the remaining field.
      EXPECT_EQ(r->rules.payload.mods[0], (zora_veve::a2s::RulesMod{42, "CF", 0}));
    }
    EXPECT_EQ(r->checked.has_value(), true);
    // The ping comes from the info reply, so it is zero only when info is silent too.
    EXPECT_EQ(r->ping.count() == 0, c.info_silent) << c.name;
    auto info = logs.matching("INFO zora_veve::roster::mod_list: rules did not arrive; using the service's mod list");
    ASSERT_EQ(info.size(), 1u) << c.name;
    EXPECT_NE(info[0].find("mods=" + std::to_string(c.mods)), std::string::npos) << info[0];
  }
}

// A payload the decoder cannot read is treated like missing rules, so the service's list and its
// checked value 9 are used.
TEST(ServerModList, UndecodableRulesCountAsMissing) {
  Fixture f;
  a2s_fake::ServerScript script;
  script.rules.raw_payload = a2s_fake::Bytes{4, 0, 0, 0, 0};  // payload version 4
  auto server = f.add(script);
  f.service.set_server_mods(server, R"({"mods":[{"id":"7","name":"x"}],"checked":9})");
  auto r = run(server_mod_list(f.source, quick(), addr(server)));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->checked, 9u);
  EXPECT_EQ(r->rules.payload.mods.size(), 1u);
}

// The Steam source has no service list to fall back on. Silent rules give the plain timeout error,
// with no log line and no HTTP request to Steam.
TEST(ServerModList, SteamSourceHasNoServiceList) {
  a2s_fake::Fleet fleet;
  fakes::FakeSteamWebApi api;
  SteamApiOptions o;
  o.host = api.base_url();
  RosterSource steam{SteamApi("k", o)};
  a2s_fake::ServerScript script;
  script.on_rules.silent = true;
  auto server = fleet.add("127.0.0.1", 0, script);
  roster_test::LogCapture logs;
  auto r = run(server_mod_list(steam, quick(), addr(server)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "server did not respond within the timeout");
  EXPECT_TRUE(logs.lines().empty());
  EXPECT_TRUE(api.http().requests().empty());
}

}  // namespace

// The Steam Web API source against the API double: the request, the conversion of listed
// servers, retries, redaction, the name search, and the three-shard refresh with its farm
// memory.
#include "dayz-core/roster/steam.hpp"

#include <gtest/gtest.h>

#include "steam_web_api.hpp"
#include "test_support.hpp"

using namespace zora_veve::roster;
namespace http = zora_veve::http;
using namespace std::chrono_literals;
using roster_test::addr;
using roster_test::run;
using roster_test::server;

namespace {

// These three shard filters are what a refresh with no remembered farm hosts is expected to ask
// for.
const std::string kChernarus = "\\appid\\221100\\empty\\1\\map\\chernarusplus";
const std::string kElsewhere = "\\appid\\221100\\empty\\1\\nor\\1\\map\\chernarusplus";
const std::string kEmpty = "\\appid\\221100\\noplayers\\1";

// The short pause keeps tests that retry quick.
SteamApiOptions options_for(const std::string& host, std::chrono::milliseconds limit = 5000ms) {
  SteamApiOptions o;
  o.host = host;
  o.http.timeout = limit;
  o.retry_pause = 10ms;
  return o;
}

// Builds one server in the shape Steam lists it, with a game port of 2302, 60 slots and the dayz
// game directory.
std::string raw(std::string_view addr_text, int players, std::string_view name = "srv",
                std::string_view map = "chernarusplus") {
  return R"({"addr":")" + std::string(addr_text) + R"(","gameport":2302,"name":")" +
         std::string(name) + R"(","map":")" + std::string(map) +
         R"(","players":)" + std::to_string(players) + R"(,"max_players":60,"gamedir":"dayz"})";
}

std::string list_of(const std::vector<std::string>& items) { return roster_test::json_array(items); }

std::vector<std::string> addrs(const ServerList& list) {
  std::vector<std::string> out;
  for (auto& s : list) out.push_back(s.query_addr.to_string());
  return out;
}

// The request must be a body-less GET whose query holds key, filter and limit in that order. The
// backslashes in the filter must be percent-encoded as %5C.
TEST(SteamApi, RequestCarriesKeyFilterAndLimitInOrder) {
  fakes::FakeSteamWebApi api;
  api.set_servers("\\appid\\221100\\x", list_of({raw("1.2.3.4:27016", 3)}));
  SteamApi steam("K3Y", options_for(api.base_url()));
  auto list = run(steam.get_server_list("\\appid\\221100\\x", 10000));
  ASSERT_TRUE(list.ok()) << list.error().message();
  ASSERT_EQ(list->size(), 1u);
  auto seen = api.requests(fakes::FakeSteamWebApi::server_list_path);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query, "key=K3Y&filter=%5Cappid%5C221100%5Cx&limit=10000");
  EXPECT_EQ(seen[0].user_agent(), "vada-vivariri/0.1.0");
  EXPECT_TRUE(seen[0].body.empty());
}

TEST(SteamApi, ConversionOfListedServers) {
  struct Case {
    std::string name;
    std::string json;
    bool kept;
  };
  // gamedir is matched exactly but without regard to case, and it decides over product. product
  // counts only when gamedir is absent, and a server with neither is kept. A game port of 0, a
  // missing address, a host name and an address without a port are all rejected.
  std::vector<Case> cases = {
      {"gamedir in capitals", R"({"addr":"1.1.1.1:1","gameport":2,"gamedir":"DAYZ"})", true},
      {"gamedir decides over product", R"({"addr":"1.1.1.1:1","gameport":2,"gamedir":"arma3","product":"dayz"})", false},
      {"product when no gamedir", R"({"addr":"1.1.1.1:1","gameport":2,"product":"DayZ"})", true},
      {"neither game key", R"({"addr":"1.1.1.1:1","gameport":2})", true},
      {"longer game name", R"({"addr":"1.1.1.1:1","gameport":2,"gamedir":"dayzmod"})", false},
      {"game port 0", R"({"addr":"1.1.1.1:1","gameport":0})", false},
      {"no game port", R"({"addr":"1.1.1.1:1"})", false},
      {"no address", R"({"gameport":2})", false},
      {"host name", R"({"addr":"dayz.example:1","gameport":2})", false},
      {"address without port", R"({"addr":"1.1.1.1","gameport":2})", false},
      {"IPv6", R"({"addr":"[2001:db8::2]:27016","gameport":2})", true},
  };
  for (auto& c : cases) {
    auto r = zora_veve::json::from_json<RawServer>(c.json);
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(summary_from_raw(*r).has_value(), c.kept) << c.name;
  }

  struct Id {
    std::string steamid;
    std::uint64_t value;
  };
  // Only plain decimal digits with an optional '+' are read, up to UINT64_MAX. Anything else,
  // including one past the maximum, gives 0 rather than an error.
  for (auto& c : std::vector<Id>{{"+123", 123}, {"123", 123}, {"-1", 0}, {"12a", 0}, {"", 0},
                                 {"18446744073709551615", UINT64_MAX},
                                 {"18446744073709551616", 0}}) {
    RawServer r;
    r.addr = "1.1.1.1:1";
    r.gameport = 2;
    r.steamid = c.steamid;
    EXPECT_EQ(summary_from_raw(r)->steam_id, c.value) << c.steamid;
  }

  // A server with only an address and a game port gets these defaults.
  RawServer bare;
  bare.addr = "1.1.1.1:27016";
  bare.gameport = 2302;
  ServerSummary s = *summary_from_raw(bare);
  EXPECT_TRUE(s.dedicated);
  EXPECT_FALSE(s.secure);
  EXPECT_EQ(s.region, -1);
  EXPECT_EQ(s.steam_id, 0u);
  EXPECT_EQ(s.name, "");
  EXPECT_EQ(s.keywords, zora_veve::a2s::Keywords{});

  // gametype becomes the raw keyword text and is also parsed: "lqs4" gives a queue size of 4.
  RawServer tagged = bare;
  tagged.gametype = "battleye,no3rd,lqs4";
  tagged.name = "Chill Server";
  tagged.version = "1.30.164200";
  s = *summary_from_raw(tagged);
  EXPECT_EQ(s.keywords.raw, "battleye,no3rd,lqs4");
  EXPECT_TRUE(s.keywords.battleye);
  EXPECT_EQ(s.keywords.queue_size, 4);
  EXPECT_FALSE(s.keywords.first_person_only);  // corrected for that version
}

// A failed parse or a timeout is asked once more, so those cases show 2 requests. Statuses are not
// retried. 401 and 403 both map to the rejected-key message. In the duplicate-key case the first
// reply fails and the retried reply succeeds empty.
TEST(SteamApi, ReplyHandling) {
  struct Case {
    std::string name;
    std::vector<fakes::HttpReply> replies;
    std::string error;  // empty: success
    std::size_t servers;
    std::size_t requests;
  };
  // A time limit that a loaded machine meets easily, and a reply that never comes within it
  // (the double's teardown ends the wait).
  constexpr auto limit = 1500ms;
  // 60s is far past the 1500ms limit, so the reply counts as a timeout.
  fakes::HttpReply slow = fakes::HttpReply::json("{}");
  slow.delay = 60s;
  std::vector<Case> cases = {
      {"response empty object", {fakes::HttpReply::json(R"({"response":{}})")}, "", 0, 1},
      {"servers null", {fakes::HttpReply::json(R"({"response":{"servers":null},"extra":[1]})")}, "", 0, 1},
      {"rejected entries left out",
       {fakes::HttpReply::json(R"({"response":{"servers":[{"addr":"1.1.1.1:1","gameport":2},{"gameport":2},{"addr":"1.1.1.1:2","gameport":0}]}})")},
       "", 1, 1},
      {"no response", {fakes::HttpReply::json("{}"), fakes::HttpReply::json("{}")},
       "could not parse Steam's response: error decoding response body", 0, 2},
      {"one bad entry fails the shard",
       {fakes::HttpReply::json(R"({"response":{"servers":[{"addr":"1.1.1.1:1","gameport":2,"players":"5"}]}})"),
        fakes::HttpReply::json(R"({"response":{"servers":[{"players":-1}]}})")},
       "could not parse Steam's response: error decoding response body", 0, 2},
      {"duplicate key", {fakes::HttpReply::json(R"({"response":{"servers":[{"name":"a","name":"b"}]}})"),
                         fakes::HttpReply::json(R"({"response":{}})")},
       "", 0, 2},
      {"403", {fakes::HttpReply::status_only(403)}, "Steam rejected the API key", 0, 1},
      {"401", {fakes::HttpReply::status_only(401)}, "Steam rejected the API key", 0, 1},
      {"500", {fakes::HttpReply::status_only(500)}, "Steam returned HTTP 500", 0, 1},
      {"429", {fakes::HttpReply::status_only(429)}, "Steam returned HTTP 429", 0, 1},
      {"timed out, then answered", {slow, fakes::HttpReply::json(R"({"response":{"servers":[]}})")}, "", 0, 2},
      {"timed out twice", {slow, slow}, "could not reach Steam: error sending request: timed out", 0, 2},
  };
  for (auto& c : cases) {
    fakes::FakeSteamWebApi api;
    api.http().script(std::string(fakes::FakeSteamWebApi::server_list_path), c.replies);
    SteamApi steam("k", options_for(api.base_url(), limit));
    roster_test::LogCapture logs;
    auto r = run(steam.query_shard("\\appid\\221100", 7));
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
      EXPECT_EQ(r->size(), c.servers) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().message(), c.error) << c.name;
    }
    EXPECT_EQ(api.requests(fakes::FakeSteamWebApi::server_list_path).size(), c.requests) << c.name;
    // Each retry logs one warning, so the warnings number one fewer than the requests. Each quotes
    // the filter with its backslashes escaped.
    auto notices = logs.matching("shard failed, asking once more: ");
    EXPECT_EQ(notices.size(), c.requests - 1) << c.name;
    for (auto& n : notices) {
      EXPECT_NE(n.find("WARN zora_veve::roster::steam: shard failed, asking once more: could not"),
                std::string::npos);
      EXPECT_NE(n.find(R"(filter="\\appid\\221100")"), std::string::npos) << n;
    }
  }
}

TEST(SteamApi, RedactKey) {
  struct Case {
    std::string in, out;
  };
  // The cases show the rules. Any "key=" is matched, even inside "apikey=". The value ends at '&',
  // ')' or '"'. An empty value is still marked redacted. The match is case-sensitive, so "Key=x"
  // is left alone.
  for (auto& c : std::vector<Case>{
           {"no secret here", "no secret here"},
           {"?key=abc&filter=x", "?key=<redacted>&filter=x"},
           {"key=one key=two", "key=<redacted> key=<redacted>"},
           {"(url: a?key=s3cr3t)", "(url: a?key=<redacted>)"},
           {"apikey=\"x\"", "apikey=<redacted>\"x\""},
           {"key=", "key=<redacted>"},
           {"key=&b", "key=<redacted>&b"},
           {"Key=x", "Key=x"},
       }) {
    EXPECT_EQ(redact_key(c.in), c.out) << c.in;
  }
}

TEST(SteamApi, NameSearch) {
  fakes::FakeSteamWebApi api;
  SteamApi steam("k", options_for(api.base_url()));
  // Blank text, text of only wildcards and backslashes, and text padded with U+2003 spaces all
  // give an empty success without any request.
  for (std::string blank : {"", "   ", "*?\\ * ", "\u2003**\u2003"}) {
    auto r = run(steam.search_steam(blank));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->empty());
  }
  EXPECT_TRUE(api.server_list_queries().empty());
  api.set_servers("\\appid\\221100\\name_match\\*ab c d*",
                  list_of({raw("1.1.1.1:1", 0, "ab c d"), raw("1.1.1.1:2", 2, "ab c d 2")}));
  auto found = run(steam.search_steam("  *a?b\\ c d  "));
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->size(), 2u);
  EXPECT_FALSE((*found)[0].suspected_fake);
  auto q = api.server_list_queries();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].filter, "\\appid\\221100\\name_match\\*ab c d*");
  EXPECT_EQ(q[0].limit, "200");
}

TEST(SteamRefresh, ShardFilters) {
  EXPECT_EQ(populated_chernarus_filter(), kChernarus);
  EXPECT_EQ(populated_elsewhere_filter(), kElsewhere);
  EXPECT_EQ(empty_shard_filter({}), kEmpty);
  std::vector<zora_veve::net::IpAddr> hosts;
  for (int i = 0; i < 30; ++i) hosts.push_back(zora_veve::net::IpAddr::v4(10, 0, 0, static_cast<uint8_t>(i)));
  hosts[1] = addr("[2001:db8::7]:1").ip;
  std::string f = empty_shard_filter(hosts);
  // rfind(…, 0) == 0 checks that the filter starts with this text. The first 24 hosts follow
  // \nor\24 in the given order, and the IPv6 address is written without brackets.
  EXPECT_EQ(f.rfind(kEmpty + "\\nor\\24\\gameaddr\\10.0.0.0\\gameaddr\\2001:db8::7\\gameaddr\\10.0.0.2", 0), 0u) << f;
  std::size_t count = 0;
  for (auto at = f.find("\\gameaddr\\"); at != std::string::npos; at = f.find("\\gameaddr\\", at + 1)) ++count;
  EXPECT_EQ(count, 24u);
  EXPECT_EQ(f.find("10.0.0.24"), std::string::npos);
  EXPECT_NE(f.find("\\gameaddr\\10.0.0.23"), std::string::npos);
}

TEST(SteamRefresh, MergesShardsInOrderWithoutRepeats) {
  fakes::FakeSteamWebApi api;
  api.set_servers(kChernarus, list_of({raw("1.1.1.1:1", 5), raw("2.2.2.2:1", 3)}));
  api.set_servers(kElsewhere, list_of({raw("2.2.2.2:1", 3, "again"), raw("3.3.3.3:1", 1, "x", "enoch")}));
  api.set_servers(kEmpty, list_of({raw("4.4.4.4:1", 0)}));
  SteamApi steam("k", options_for(api.base_url()));
  roster_test::LogCapture logs;
  auto list = run(steam.fetch_from_steam());
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(addrs(*list), (std::vector<std::string>{"1.1.1.1:1", "2.2.2.2:1", "3.3.3.3:1", "4.4.4.4:1"}));
  // The kept copy is the first shard's ("srv"), not the later "again".
  EXPECT_EQ((*list)[1].name, "srv");
  std::vector<std::string> filters;
  for (auto& q : api.server_list_queries()) {
    filters.push_back(q.filter);
    EXPECT_EQ(q.limit, "10000");
  }
  // Sorted before comparing, so only the set of filters is checked, not the order in which the
  // requests arrived.
  std::sort(filters.begin(), filters.end());
  std::vector<std::string> expected = {kChernarus, kElsewhere, kEmpty};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filters, expected);
  EXPECT_TRUE(logs.matching("WARN").empty());
  EXPECT_TRUE(steam.farm_hosts().empty());
}

TEST(SteamRefresh, CeilingWarningAtTenThousand) {
  fakes::FakeSteamWebApi api;
  api.set_servers(kChernarus, fakes::sample_raw_servers_json(10000, 1, 3));
  api.set_servers(kElsewhere, fakes::sample_raw_servers_json(9999, 2, 3));
  SteamApi steam("k", options_for(api.base_url(), 30000ms));
  roster_test::LogCapture logs;
  auto list = run(steam.fetch_from_steam());
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 19999u);
  // Only the shard that returned exactly 10000 entries warns. 9999 does not.
  auto warnings = logs.matching("shard hit Steam's 10,000 result ceiling and was truncated");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("count=10000"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find(R"(shard="\\appid\\221100\\empty\\1\\map\\chernarusplus")"), std::string::npos);
}

// A host with nothing listening: each of the three shards fails, is asked once more, fails again
// and logs its failure.
TEST(SteamRefresh, AllShardsUnreachable) {
  std::string dead;
  {
    fakes::HttpServer gone;
    dead = gone.base_url();
  }
  SteamApi steam("k", options_for(dead));
  roster_test::LogCapture logs;
  auto list = run(steam.fetch_from_steam());
  ASSERT_FALSE(list.ok());
  // The refresh returns the unreachable error carrying the connection message.
  EXPECT_EQ(list.error(), RosterError::unreachable("error sending request: could not connect"));
  EXPECT_EQ(logs.matching("shard failed, asking once more").size(), 3u);
  auto failed = logs.matching("roster shard failed: could not reach Steam: ");
  ASSERT_EQ(failed.size(), 3u);
  // The third failure line names the empty shard.
  EXPECT_NE(failed[2].find(R"(shard="\\appid\\221100\\noplayers\\1")"), std::string::npos);
  EXPECT_TRUE(steam.farm_hosts().empty());
}

TEST(SteamRefresh, FailedShardsCostOnlyTheirEntries) {
  fakes::FakeSteamWebApi api;
  api.on_server_list([](const fakes::ServerListQuery& q) {
    if (q.filter == kEmpty) return fakes::HttpReply::status_only(500);
    if (q.filter == kElsewhere) return fakes::HttpReply::status_only(403);
    return fakes::HttpReply::json(R"({"response":{"servers":[)" + raw("1.1.1.1:1", 2) + "]}}");
  });
  SteamApi steam("k", options_for(api.base_url()));
  roster_test::LogCapture logs;
  auto list = run(steam.fetch_from_steam());
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 1u);
  EXPECT_EQ(logs.matching("roster shard failed: ").size(), 2u);
  // Three queries for three shards: the 500 and the 403 were not asked again. The one successful
  // shard still yields a list.
  EXPECT_EQ(api.server_list_queries().size(), 3u);  // no retry of statuses
}

// 64 empty servers of one host spread evenly over three maps: a listing farm.
std::string farm(std::uint8_t host, int count) {
  // Empty servers on 10.9.9.host, ports 30000+i, with the three maps in turn. 64 of them meet the
  // even-spread farm rule.
  static const char* maps[] = {"chernarusplus", "enoch", "deerisle"};
  std::vector<std::string> items;
  for (int i = 0; i < count; ++i) {
    items.push_back(raw("10.9.9." + std::to_string(host) + ":" + std::to_string(30000 + i), 0,
                        "farm " + std::to_string(i), maps[i % 3]));
  }
  return list_of(items);
}

TEST(SteamRefresh, FarmsAreFlaggedRememberedAndExcludedNextTime) {
  fakes::FakeSteamWebApi api;
  api.set_servers(kChernarus, list_of({raw("1.1.1.1:1", 5)}));
  api.set_servers(kEmpty, farm(7, 64));
  SteamApi steam("k", options_for(api.base_url()));
  roster_test::LogCapture logs;

  auto first = run(steam.fetch_from_steam());
  ASSERT_TRUE(first.ok());
  // 1 populated server plus 64 farm entries. The populated one comes first because its shard is
  // merged first.
  ASSERT_EQ(first->size(), 65u);
  EXPECT_FALSE((*first)[0].suspected_fake);
  EXPECT_TRUE((*first)[64].suspected_fake);
  EXPECT_EQ(steam.farm_hosts(), (std::vector<FarmHost>{{zora_veve::net::IpAddr::v4(10, 9, 9, 7), 64}}));
  EXPECT_TRUE(logs.matching("empty shard came back blank").empty());

  // Next time the empty shard excludes the farm; it comes back blank, so the plain empty
  // shard is asked too and its new servers are appended once.
  const std::string excluded = kEmpty + "\\nor\\1\\gameaddr\\10.9.9.7";
  api.set_servers(excluded, "[]");
  api.set_servers(kEmpty, list_of({raw("1.1.1.1:1", 0, "already listed"), raw("5.5.5.5:1", 0)}));
  auto second = run(steam.fetch_from_steam());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(addrs(*second), (std::vector<std::string>{"1.1.1.1:1", "5.5.5.5:1"}));
  auto filters = api.server_list_queries();
  // 3 queries in the first refresh, 3 in the second, and 1 more for the plain empty shard when the
  // excluded one came back blank.
  ASSERT_EQ(filters.size(), 7u);  // three shards twice, then the plain empty shard
  EXPECT_EQ(filters[6].filter, kEmpty);
  int excluded_asks = 0;
  for (auto& q : filters) excluded_asks += q.filter == excluded;
  EXPECT_EQ(excluded_asks, 1);
  auto blank = logs.matching("empty shard came back blank with exclusions applied; retrying plain");
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_NE(blank[0].find("WARN zora_veve::roster::steam"), std::string::npos);
  // The second refresh flagged no farm, but the remembered count of 64 stays.
  EXPECT_EQ(steam.farm_hosts().at(0).flagged, 64u);  // kept, never lowered
}

TEST(SteamRefresh, FarmMemoryKeepsTheLargestTwentyFour) {
  SteamApi steam("k", options_for("http://127.0.0.1:9"));
  auto marked = [](std::uint8_t host, int count) {
    ServerList list;
    for (int i = 0; i < count; ++i) {
      auto s = server("10.0.0." + std::to_string(host) + ":" + std::to_string(1000 + i));
      s.suspected_fake = true;
      list.push_back(s);
    }
    return list;
  };
  // A later, smaller count for the same host does not replace the larger one.
  steam.record_farm_hosts(marked(200, 80));
  steam.record_farm_hosts(marked(200, 10));
  EXPECT_EQ(steam.farm_hosts().at(0).flagged, 80u);

  ServerList many;
  // Host h gets h marked entries, so counts run from 1 to 30. With the 80 kept, that makes 31
  // hosts.
  for (std::uint8_t h = 1; h <= 30; ++h) {
    auto part = marked(h, h);
    many.insert(many.end(), part.begin(), part.end());
  }
  many.push_back(server("10.0.0.250:1"));  // not marked: not counted
  steam.record_farm_hosts(many);
  auto hosts = steam.farm_hosts();
  ASSERT_EQ(hosts.size(), 24u);
  EXPECT_EQ(hosts[0].flagged, 80u);
  EXPECT_EQ(hosts[1].flagged, 30u);
  // Keeping the largest 24 leaves 80, then 30 down to 8. Hosts with 7 or fewer are dropped.
  EXPECT_EQ(hosts[23].flagged, 8u);
}

// No shards at all is an unreachable failure. A single successful shard makes the merge succeed,
// even when it holds nothing.
TEST(SteamRefresh, MergeOutcomes) {
  auto none = merge_shards({});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "could not reach Steam: no shards fetched");

  std::vector<ShardResult> mixed;
  mixed.push_back({"a", RosterResult<ServerList>(zora_veve::fail(RosterError::status(500)))});
  mixed.push_back({"b", RosterResult<ServerList>(ServerList{})});
  mixed.push_back({"c", RosterResult<ServerList>(zora_veve::fail(RosterError::rejected()))});
  auto ok = merge_shards(std::move(mixed));
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(ok->empty());

  std::vector<ShardResult> failed;
  failed.push_back({"a", RosterResult<ServerList>(zora_veve::fail(RosterError::status(500)))});
  failed.push_back({"b", RosterResult<ServerList>(zora_veve::fail(RosterError::rejected()))});
  // When every shard fails, the error of the last shard is returned: rejected, not the earlier
  // 500.
  auto last = merge_shards(std::move(failed));
  ASSERT_FALSE(last.ok());
  EXPECT_TRUE(last.error().is<RosterError::Rejected>());
}

}  // namespace

// The roster service client against the service double: versions, deltas, 304, the farms
// flag, failures and their texts, and the search, server mod list and mod index requests.
#include "dayz-core/roster/backend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "roster_service.hpp"
#include "test_support.hpp"

using namespace zora_veve::roster;
namespace http = zora_veve::http;
using namespace std::chrono_literals;
using roster_test::addr;
using roster_test::json_array;
using roster_test::run;
using roster_test::server;
using roster_test::server_json;

namespace {

// Starts from the service defaults and overrides only the timeout and the body cap; 1u << 20 is
// the 1048576-byte limit quoted in the size error.
http::Settings quick(std::chrono::milliseconds limit = 5000ms, std::size_t cap = 1u << 20) {
  auto s = service_http_settings();
  s.timeout = limit;
  s.max_body_bytes = cap;
  return s;
}

// Only the address is set and every optional field stays empty, so apply_delta leaves an entry
// untouched unless a test fills a field in.
ServerPatch patch(std::string_view query_addr) {
  ServerPatch p;
  p.query_addr = addr(query_addr);
  return p;
}

// Keeps list order, so comparisons check where apply_delta placed each entry.
std::vector<std::string> addrs(const ServerList& list) {
  std::vector<std::string> out;
  for (auto& s : list) out.push_back(s.query_addr.to_string());
  return out;
}

// The query string of each "/roster" request the double saw, in arrival order, used to check when
// "since" and "farms" were sent.
std::vector<std::string> queries(const fakes::FakeRosterService& double_) {
  std::vector<std::string> out;
  for (auto& r : double_.requests("/roster")) out.push_back(r.query);
  return out;
}

const std::string kTwo = json_array({server_json("1.1.1.1:2303", 5), server_json("2.2.2.2:2303", 0)});

TEST(RosterService, FullListThenNotModifiedThenDelta) {
  fakes::FakeRosterService double_;
  // Version 7, farms off. The 3 shows up as farms_filtered=3 in the log, and the "+15" age header
  // as age_secs=15.
  double_.publish(kTwo, 7, false, 3);
  double_.set_age_header("+15");
  RosterService service(double_.base_url(), quick());
  roster_test::LogCapture logs;

  // Nothing is held yet, so the first request carries no query at all.
  auto first = run(service.refresh_from_service(false));
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(addrs(**first), (std::vector<std::string>{"1.1.1.1:2303", "2.2.2.2:2303"}));
  // The list handed out is the held one, not a copy.
  EXPECT_EQ(first->get(), service.held().servers.get());
  EXPECT_EQ(service.held_version(), 7u);
  EXPECT_FALSE(service.held().farms);
  auto received = logs.matching("roster received from backend");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_NE(received[0].find("INFO zora_veve::roster::backend: roster received from backend servers=2 "
                             "farms_filtered=3 age_secs=15"),
            std::string::npos)
      << received[0];

  // The second request sends since=7. An unchanged roster returns the held list pointer itself.
  auto same = run(service.refresh_from_service(false));
  ASSERT_TRUE(same.ok());
  // Not modified: the held list again, the same one.
  EXPECT_EQ(same->get(), first->get());

  // Version 8: 2.2.2.2 goes, 1.1.1.1 gets players, 3.3.3.3 arrives whole.
  double_.publish("[]", 8);
  double_.add_delta(7, 8,
                    json_array({R"({"query_addr":"1.1.1.1:2303","players":9,"queue":4})",
                                R"({"query_addr":"3.3.3.3:2303","full":)" + server_json("3.3.3.3:2303", 1) + "}"}),
                    R"(["2.2.2.2:2303"])");
  auto patched = run(service.refresh_from_service(false));
  ASSERT_TRUE(patched.ok()) << patched.error().message();
  EXPECT_EQ(addrs(**patched), (std::vector<std::string>{"1.1.1.1:2303", "3.3.3.3:2303"}));
  // Whoever still reads the list handed out before sees it unchanged.
  EXPECT_EQ(addrs(**first), (std::vector<std::string>{"1.1.1.1:2303", "2.2.2.2:2303"}));
  EXPECT_EQ((**patched)[0].players, 9);
  EXPECT_EQ((**patched)[0].keywords.queue_size, 4);
  EXPECT_EQ(service.held_version(), 8u);
  // Patching builds a new list and swaps the held pointer, which is why the earlier list is
  // unchanged.
  EXPECT_EQ(service.held().servers.get(), patched->get());
  auto patched_log = logs.matching("roster patched from backend");
  ASSERT_EQ(patched_log.size(), 1u);
  EXPECT_NE(patched_log[0].find("servers=2 changed=2 removed=1 age_secs=15"), std::string::npos);

  // The third request also says since=7, because version 7 was still held when it was sent.
  EXPECT_EQ(queries(double_), (std::vector<std::string>{"", "since=7", "since=7"}));
  for (auto& r : double_.requests("/roster")) EXPECT_EQ(r.user_agent(), "vada-vivariri/0.1.0");
}

TEST(RosterService, ChangingTheFarmsFlagAsksForTheWholeListAgain) {
  fakes::FakeRosterService double_;
  double_.publish(kTwo, 7, false);
  // A separate version-3 list is published for farms=1, so each flag value has its own version
  // sequence.
  double_.publish(json_array({server_json("9.9.9.9:1")}), 3, true);
  RosterService service(double_.base_url(), quick());
  ASSERT_TRUE(run(service.refresh_from_service(false)).ok());
  auto farms = run(service.refresh_from_service(true));
  ASSERT_TRUE(farms.ok());
  EXPECT_EQ(addrs(**farms), (std::vector<std::string>{"9.9.9.9:1"}));
  EXPECT_TRUE(service.held().farms);
  ASSERT_TRUE(run(service.refresh_from_service(true)).ok());
  ASSERT_TRUE(run(service.refresh_from_service(false)).ok());
  // Changing the flag drops "since" in both directions. Only a repeated farms=1 request sends
  // since=3, the version held for that flag.
  EXPECT_EQ(queries(double_),
            (std::vector<std::string>{"", "farms=1", "since=3&farms=1", ""}));
}

// One scripted "/roster" reply after a list of version 7 is held (or with nothing held).
struct FailureCase {
  std::string name;
  bool hold_first;
  std::vector<fakes::HttpReply> replies;  // answered in order, then the published list
  std::string error;                      // empty: success
  std::vector<std::string> queries;       // every "/roster" request, the holding one included
  // Held version after the call; nullopt means nothing is held.
  std::optional<std::uint64_t> held_after;
};

// Extra headers such as x-roster-delta mark a body as a delta rather than a full envelope.
fakes::HttpReply body(std::string text, std::vector<std::pair<std::string, std::string>> headers = {}) {
  auto r = fakes::HttpReply::json(std::move(text));
  for (auto& h : headers) r.headers.push_back(h);
  return r;
}

TEST(RosterService, FailuresAndTheirRetry) {
  // The envelope form wraps the list with its version, 9 here, so a successful retry can be told
  // apart from the held version 7.
  const std::string envelope9 = R"({"servers":)" + kTwo + R"(,"version":9})";
  std::vector<FailureCase> cases = {
      {"delta on another base: cleared, asked again without since", true,
       {body(R"({"version":8,"base":6,"changed":[],"removed":[]})", {{"x-roster-delta", "1"}}),
        body(envelope9)},
       "", {"", "since=7", ""}, 9},
      {"body not JSON with a list held: asked again without since", true,
       {body("<html>"), body(envelope9)}, "", {"", "since=7", ""}, 9},
      {"second failure is final", true, {body("<html>"), body("nope")},
       "could not parse Steam's response: error decoding response body", {"", "since=7", ""},
       std::nullopt},
      {"body not JSON with nothing held", false, {body("<html>")},
       "could not parse Steam's response: error decoding response body", {""}, std::nullopt},
      {"304 with nothing held", false, {fakes::HttpReply::status_only(304)},
       "could not parse Steam's response: nothing held to reuse", {""}, std::nullopt},
      {"delta with nothing held", false,
       {body(R"({"version":8,"base":7,"changed":[],"removed":[]})", {{"x-roster-delta", ""}})},
       "could not parse Steam's response: a delta with nothing to apply it to", {""}, std::nullopt},
      {"503 keeps the held list and is not retried", true, {fakes::HttpReply::status_only(503)},
       "Steam returned HTTP 503", {"", "since=7"}, 7},
      {"other redirect status", true, {fakes::HttpReply::status_only(302)},
       "Steam returned HTTP 302", {"", "since=7"}, 7},
      {"removed entry given as a host name", true,
       {body(R"({"version":8,"base":7,"changed":[],"removed":["example.com:2303"]})",
             {{"x-roster-delta", "1"}}),
        body(envelope9)},
       "", {"", "since=7", ""}, 9},
      {"patch address given as a host name, nothing held", false,
       {body(R"({"version":8,"base":7,"changed":[{"query_addr":"h:1"}],"removed":[]})",
             {{"x-roster-delta", "1"}})},
       "could not parse Steam's response: error decoding response body", {""}, std::nullopt},
      {"envelope without version leaves the held state", true,
       {body(R"({"servers":[],"version":null})")}, "", {"", "since=7"}, 7},
      {"a bad server entry loses the whole envelope", false,
       {body(R"({"servers":[{"query_addr":"1.1.1.1:1"}]})")},
       "could not parse Steam's response: error decoding response body", {""}, std::nullopt},
  };
  // Each case gets a fresh double publishing kTwo as version 7. Scripted replies are served first,
  // then the published list.
  for (auto& c : cases) {
    fakes::FakeRosterService double_;
    double_.publish(kTwo, 7);
    RosterService service(double_.base_url(), quick());
    if (c.hold_first) {
      ASSERT_TRUE(run(service.refresh_from_service(false)).ok()) << c.name;
    }
    double_.http().script("/roster", c.replies);
    auto result = run(service.refresh_from_service(false));
    if (c.error.empty()) {
      // A delta on the wrong base, or an undecodable body while a list is held, clears the held
      // list and retries once without "since". A second failure is final and leaves nothing held.
      EXPECT_TRUE(result.ok()) << c.name << ": " << result.error().message();
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      // With nothing held there is no retry. An HTTP error status keeps the held version 7 and is
      // not retried.
      EXPECT_EQ(result.error().message(), c.error) << c.name;
    }
    EXPECT_EQ(queries(double_), c.queries) << c.name;
    EXPECT_EQ(service.held_version(), c.held_after) << c.name;
  }
}

TEST(RosterService, TransportFailuresAreUnreachable) {
  fakes::FakeRosterService double_;
  // The 3000 ms reply against a 200 ms limit yields the timeout text.
  fakes::HttpReply slow = fakes::HttpReply::json("[]");
  slow.delay = 3000ms;
  fakes::HttpReply huge;
  // 4 MiB of filler against a 1 MiB cap. Scripted replies go out in order, so the second service
  // receives this one.
  huge.filler_bytes = 4u << 20;
  double_.http().script("/roster", {slow, huge});
  RosterService service(double_.base_url(), quick(200ms, 1u << 20));

  auto timed_out = run(service.refresh_from_service(false));
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error().message(), "could not reach Steam: error sending request: timed out");

  // A generous time limit, so that only the size cap can end this one.
  RosterService capped_service(double_.base_url(), quick(30s, 1u << 20));
  auto capped = run(capped_service.refresh_from_service(false));
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error().message(),
            "could not parse Steam's response: error reading response body: the body exceeds the "
            "limit of 1048576 bytes");

  // An empty, malformed or non-HTTP base URL fails before any request, all with the same "builder
  // error" text.
  for (std::string base : {"", "not a url", "ftp://127.0.0.1"}) {
    RosterService broken(base, quick());
    auto r = run(broken.refresh_from_service(false));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "could not reach Steam: builder error") << base;
  }
}

TEST(RosterService, RosterAgeHeader) {
  struct Case {
    std::optional<std::string_view> header;
    std::uint64_t age;
  };
  // Absent or empty headers, any sign except one '+', spaces, non-digits, values past UINT64_MAX
  // and non-ASCII bytes all give 0. UINT64_MAX itself is accepted.
  for (auto& c : std::vector<Case>{{std::nullopt, 0},
                                   {"", 0},
                                   {"15", 15},
                                   {"+15", 15},
                                   {"-1", 0},
                                   {"++1", 0},
                                   {"1 5", 0},
                                   {"abc", 0},
                                   {"18446744073709551615", UINT64_MAX},
                                   {"18446744073709551616", 0},
                                   {"\x80", 0}}) {
    EXPECT_EQ(parse_roster_age(c.header), c.age) << c.header.value_or("(none)");
  }
}

TEST(ApplyDelta, PatchRules) {
  auto with_queue = [](ServerSummary s, std::optional<std::uint16_t> q) {
    s.keywords.queue_size = q;
    return s;
  };
  ServerList list = {server("1.1.1.1:1", 1, "a"), with_queue(server("2.2.2.2:1", 2, "b"), 5),
                     server("3.3.3.3:1", 3, "c")};
  RosterDelta delta;
  delta.removed = {addr("1.1.1.1:1"), addr("8.8.8.8:1")};
  ServerPatch readd = patch("1.1.1.1:1");
  readd.full = server("1.1.1.1:1", 10, "a2");
  ServerPatch unchanged_queue = patch("2.2.2.2:1");
  unchanged_queue.players = 0;
  ServerPatch set_queue = patch("3.3.3.3:1");
  set_queue.queue = 3;
  set_queue.time = zora_veve::a2s::GameClock{9, 41};
  set_queue.history = std::vector<std::uint16_t>{1, 2};
  set_queue.hourly = std::vector<std::optional<std::uint16_t>>{std::nullopt};
  ServerPatch unknown = patch("7.7.7.7:1");
  unknown.players = 4;
  ServerPatch fresh = patch("4.4.4.4:1");
  fresh.full = server("5.5.5.5:1", 0, "own address kept");
  ServerPatch fresh_again = patch("4.4.4.4:1");
  fresh_again.players = 12;
  delta.changed = {readd, unchanged_queue, set_queue, unknown, fresh, fresh_again};
  apply_delta(delta, list);

  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, "b");
  EXPECT_EQ(list[0].players, 0);
  // Only the fields a patch sets change, so setting players to 0 leaves queue 5 intact.
  EXPECT_EQ(list[0].keywords.queue_size, 5);
  EXPECT_EQ(list[1].name, "c");
  EXPECT_EQ(list[1].keywords.queue_size, 3);
  EXPECT_EQ(list[1].keywords.time, (zora_veve::a2s::GameClock{9, 41}));
  EXPECT_EQ(list[1].history, (std::vector<std::uint16_t>{1, 2}));
  EXPECT_EQ(list[1].hourly.size(), 1u);
  EXPECT_EQ(list[2].name, "a2");  // removed from its place, appended whole
  EXPECT_EQ(list[3].name, "own address kept");
  EXPECT_EQ(list[3].query_addr, addr("5.5.5.5:1"));
  EXPECT_EQ(list[3].players, 12);
}

TEST(ApplyDelta, RepeatedAddressesPatchTheLaterEntry) {
  ServerList list = {server("1.1.1.1:1", 1, "first"), server("1.1.1.1:1", 1, "second")};
  RosterDelta delta;
  ServerPatch p = patch("1.1.1.1:1");
  p.players = 9;
  delta.changed = {p};
  apply_delta(delta, list);
  EXPECT_EQ(list[0].players, 1);
  // With two entries at one address, only the last one is patched.
  EXPECT_EQ(list[1].players, 9);
}

// The rules applied the plain way: removals one by one, then each patch looked up afresh in
// the list as it is by then (the last entry with its address; full entries here keep it).
void apply_delta_plainly(const RosterDelta& delta, ServerList& list) {
  for (const auto& gone : delta.removed) {
    // erase_if drops every entry with the address, repeats included.
    std::erase_if(list, [&](const ServerSummary& s) { return s.query_addr == gone; });
  }
  for (const auto& patch : delta.changed) {
    // Searching from the back finds the last entry with the address, matching
    // RepeatedAddressesPatchTheLaterEntry.
    auto it = std::find_if(list.rbegin(), list.rend(), [&](const ServerSummary& s) {
      return s.query_addr == patch.query_addr;
    });
    // An unknown address gains an entry only from a full patch; field-only patches for it are
    // dropped.
    if (it == list.rend()) {
      if (patch.full) list.push_back(*patch.full);
      continue;
    }
    if (patch.full) {
      *it = *patch.full;
      continue;
    }
    if (patch.players) it->players = *patch.players;
    if (patch.queue) it->keywords.queue_size = *patch.queue;
    if (patch.time) it->keywords.time = *patch.time;
    if (patch.history) it->history = *patch.history;
    if (patch.hourly) it->hourly = *patch.hourly;
  }
}

// Random lists with repeated addresses and random deltas over a few addresses, with and
// without spare capacity: the same result as the plain way.
TEST(ApplyDelta, AgreesWithThePlainWay) {
  // A fixed seed makes every round reproducible, and the round number in the failure message
  // pinpoints it.
  std::mt19937 rng(11);
  // Only 12 possible addresses, so repeats, removals that hit and patches to existing entries are
  // all common.
  auto some_addr = [&] { return "9.9.9." + std::to_string(rng() % 12) + ":1"; };
  for (int round = 0; round < 400; ++round) {
    ServerList list;
    for (std::size_t i = 0, n = rng() % 10; i < n; ++i) {
      auto players = static_cast<std::uint16_t>(i);
      list.push_back(server(some_addr(), players, "held " + std::to_string(i)));
    }
    // Odd rounds reserve spare room, so apply_delta is run both with and without capacity to grow
    // in place.
    if (round % 2) list.reserve(list.size() + rng() % 6);
    RosterDelta delta;
    for (std::size_t i = 0, n = rng() % 4; i < n; ++i) delta.removed.push_back(addr(some_addr()));
    for (std::size_t i = 0, n = rng() % 8; i < n; ++i) {
      ServerPatch p = patch(some_addr());
      switch (rng() % 4) {
        case 0:
          // Full entries keep the patch address, so the plain way's lookup by address stays
          // comparable.
          p.full = server(p.query_addr.to_string(), 77, "full");
          break;
        case 1: p.players = static_cast<std::uint16_t>(100 + i); break;
        case 2: p.history = std::vector<std::uint16_t>{static_cast<std::uint16_t>(i)}; break;
        default:
          p.queue = 3;
          p.time = zora_veve::a2s::GameClock{1, static_cast<std::uint8_t>(i)};
      }
      delta.changed.push_back(std::move(p));
    }
    ServerList expected = list;
    apply_delta_plainly(delta, expected);
    apply_delta(delta, list);
    ASSERT_EQ(list, expected) << round;
  }
}

TEST(ApplyDelta, PositionalFormsAreRead) {
  auto delta = zora_veve::json::from_json<RosterDelta>(
      R"([5,4,[["1.1.1.1:1",7],["2.2.2.2:1",null,2]],["3.3.3.3:1"]])");
  ASSERT_TRUE(delta.ok()) << delta.error().message;
  EXPECT_EQ(delta->changed[0].players, 7);
  EXPECT_EQ(delta->changed[1].queue, 2);
  // A three-element delta, a nine-element patch and a negative version are all rejected.
  EXPECT_FALSE(zora_veve::json::from_json<RosterDelta>(R"([5,4,[]])").ok());
  EXPECT_FALSE(zora_veve::json::from_json<ServerPatch>(R"(["1.1.1.1:1",1,2,null,null,null,null,9])").ok());
  EXPECT_FALSE(zora_veve::json::from_json<RosterDelta>(R"({"version":-1,"base":4,"changed":[],"removed":[]})").ok());
}

TEST(RosterServiceSearch, SendsTheTrimmedQuery) {
  fakes::FakeRosterService double_;
  double_.set_search([](const std::string& q) {
    return q == "a*b ?" ? json_array({server_json("1.2.3.4:5", 1, "found")}) : "[]";
  });
  RosterService service(double_.base_url(), quick());

  // Whitespace-only input, including tab and U+3000, returns an empty list without any request.
  auto blank = run(service.search(" \t\u3000 "));
  ASSERT_TRUE(blank.ok());
  EXPECT_TRUE(blank->empty());
  EXPECT_TRUE(double_.requests("/search").empty());

  auto found = run(service.search("  a*b ?\n"));
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].name, "found");
  // The query is trimmed, then form-encoded: space becomes '+', '?' becomes %3F and '*' is kept.
  EXPECT_EQ(double_.requests("/search").at(0).query, "q=a*b+%3F");

  struct Case {
    fakes::HttpReply reply;
    std::string error;
  };
  // Search does not accept 304, an object instead of an array, or a server entry lacking required
  // fields.
  for (auto& c : std::vector<Case>{
           {fakes::HttpReply::status_only(304), "Steam returned HTTP 304"},
           {fakes::HttpReply::status_only(500), "Steam returned HTTP 500"},
           {fakes::HttpReply::json("{}"), "could not parse Steam's response: error decoding response body"},
           {fakes::HttpReply::json(R"([{"name":"x"}])"),
            "could not parse Steam's response: error decoding response body"}}) {
    double_.http().script("/search", {c.reply});
    auto r = run(service.search("x"));
    ASSERT_FALSE(r.ok()) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
  }
}

TEST(RosterServiceModList, Replies) {
  fakes::FakeRosterService double_;
  RosterService service(double_.base_url(), quick());
  struct Case {
    std::string name;
    fakes::HttpReply reply;
    std::string error;                // empty: a list or none
    std::optional<std::size_t> mods;  // none: no list
  };
  // 404 is success with no list. Other error statuses are transport errors. Ids are decimal
  // strings that fit in u64, with '+' allowed, and "checked" is required and non-negative.
  for (auto& c : std::vector<Case>{
           {"one mod", fakes::HttpReply::json(R"({"mods":[{"id":"42","name":"CF"}],"checked":1000})"), "", 1},
           {"positional", fakes::HttpReply::json(R"([[["+7","x"]],5])"), "", 1},
           {"no mods", fakes::HttpReply::json(R"({"mods":[],"checked":5,"other":1})"), "", 0},
           {"not held", fakes::HttpReply::status_only(404), "", std::nullopt},
           {"server error", fakes::HttpReply::status_only(500),
            "could not reach Steam: HTTP status server error (500 Internal Server Error)", {}},
           {"client error", fakes::HttpReply::status_only(429),
            "could not reach Steam: HTTP status client error (429 Too Many Requests)", {}},
           {"bad id", fakes::HttpReply::json(R"({"mods":[{"id":"1","name":"a"},{"id":"12a","name":"b"}],"checked":1})"),
            "could not parse Steam's response: bad workshop id 12a", {}},
           {"id out of range", fakes::HttpReply::json(R"({"mods":[{"id":"18446744073709551616","name":"a"}],"checked":1})"),
            "could not parse Steam's response: bad workshop id 18446744073709551616", {}},
           {"no checked", fakes::HttpReply::json(R"({"mods":[]})"),
            "could not parse Steam's response: missing field `checked`", {}},
           {"numeric id", fakes::HttpReply::json(R"({"mods":[{"id":42,"name":"a"}],"checked":1})"),
            "could not parse Steam's response: invalid type", {}},
           {"negative checked", fakes::HttpReply::json(R"({"mods":[],"checked":-1})"),
            "could not parse Steam's response: invalid value", {}},
           {"304 without body", fakes::HttpReply::status_only(304),
            "could not parse Steam's response: invalid JSON", {}},
       }) {
    double_.http().script("/mods/server", {c.reply});
    auto r = run(service.service_mod_list(addr("1.2.3.4:2303")));
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
      ASSERT_EQ(r->has_value(), c.mods.has_value()) << c.name;
      if (c.mods) {
        EXPECT_EQ((*r)->mods.size(), *c.mods) << c.name;
      }
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      // Only the start of the message is compared, so any detail after the fixed text does not
      // matter.
      EXPECT_EQ(r.error().message().substr(0, c.error.size()), c.error) << c.name;
    }
  }
  double_.set_server_mods("[::1]:2303", R"({"mods":[{"id":"42","name":"CF"}],"checked":1000})");
  // The IPv6 address goes out percent-encoded, brackets and colons included. The list carries no
  // hash, so RulesMod gets 0.
  auto v6 = run(service.service_mod_list(addr("[::1]:2303")));
  ASSERT_TRUE(v6.ok() && v6->has_value());
  EXPECT_EQ((*v6)->checked, 1000u);
  EXPECT_EQ((*v6)->mods.at(0), (zora_veve::a2s::RulesMod{42, "CF", 0}));
  EXPECT_EQ(double_.requests("/mods/server").back().query, "addr=%5B%3A%3A1%5D%3A2303");
}

TEST(RosterServiceModIndex, PassesTheValueThrough) {
  fakes::FakeRosterService double_;
  RosterService service(double_.base_url(), quick());
  auto missing = run(service.mod_index());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "could not reach Steam: HTTP status client error (404 Not Found)");
  double_.set_mod_index(R"({ "mods": [ {"id":"1","name":"a"} ], "servers": {}, "covered": 1 })");
  auto index = run(service.mod_index());
  ASSERT_TRUE(index.ok());
  // The body comes back as compacted JSON text with its whitespace removed, not as a parsed
  // structure. Invalid JSON fails with a decoding error.
  EXPECT_EQ(*index, R"({"mods":[{"id":"1","name":"a"}],"servers":{},"covered":1})");
  double_.http().script("/mods", {fakes::HttpReply::json("not json")});
  auto bad = run(service.mod_index());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "could not parse Steam's response: error decoding response body");
}

}  // namespace

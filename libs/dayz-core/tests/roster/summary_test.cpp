// The JSON forms of server entries: what is written, what is read, and what fails.
#include "dayz-core/roster/summary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support.hpp"

namespace json = zora_veve::json;
using zora_veve::roster::Promo;
using zora_veve::roster::Restart;
using zora_veve::roster::ServerSummary;
using roster_test::addr;

namespace {

// The keywords object with only battleye set. Each optional member is written as null rather than
// left out, and raw does not appear. It occurs verbatim inside kMinimal, so a test can swap the
// whole object out with replaced.
const std::string kKeywords =
    R"({"first_person_only":false,"battleye":true,"private_hive":false,"external":false,)"
    R"("modded":false,"queue_size":null,"day_multiplier":null,"night_multiplier":null,)"
    R"("shard":null,"time":null})";

// The form of a record without extras: exactly these 15 keys.
const std::string kMinimal =
    R"({"query_addr":"1.2.3.4:2303","game_port":2302,"steam_id":18446744073709551615,)"
    R"("name":"A \"B\"","map":"chernarusplus","players":5,"max_players":60,"bots":1,)"
    R"("version":"1.26","os":"w","secure":true,"dedicated":false,"region":-1,"keywords":)" +
    kKeywords + R"(,"suspected_fake":false})";

// The minimal record with more members at its end.
std::string with_extra(std::string_view extra) {
  // Drops kMinimal's closing brace and appends extra, which must therefore begin with a comma. For
  // example, with_extra(R"(,"restart":null)") ends in ,"suspected_fake":false,"restart":null}.
  return kMinimal.substr(0, kMinimal.size() - 1) + std::string(extra) + "}";
}

// Builds the value that must write exactly as kMinimal. Fields left at their defaults show what
// the writer emits as false or null (dedicated, the keyword optionals) and what it omits (history,
// hourly, restart, promo, sponsored).
ServerSummary minimal() {
  ServerSummary s;
  s.query_addr = addr("1.2.3.4:2303");
  s.game_port = 2302;
  // The maximum 64-bit value checks that steam_id is written as its full unsigned decimal form,
  // matching the literal in kMinimal.
  s.steam_id = UINT64_MAX;
  s.name = "A \"B\"";
  s.map = "chernarusplus";
  s.players = 5;
  s.max_players = 60;
  s.bots = 1;
  s.version = "1.26";
  s.os = "w";
  s.secure = true;
  s.region = -1;
  s.keywords.battleye = true;
  return s;
}

// Replaces only the first occurrence of from. If from is absent, the EXPECT_NE marks the test
// failed and the text comes back unchanged, so a mistyped case cannot silently test the unedited
// kMinimal.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Checks both directions: the writer's output must equal the literal byte for byte, and reading
// the literal must give an equal value.
TEST(ServerSummaryJson, MinimalRecordIsWrittenWithFifteenKeys) {
  EXPECT_EQ(json::to_json(minimal()), kMinimal);
  auto back = json::from_json<ServerSummary>(kMinimal);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, minimal());
}

// Fills every optional member to check where each is written and which parts the round trip loses.
TEST(ServerSummaryJson, FullRecordRoundTripsExceptRawAndNonFiniteMultipliers) {
  ServerSummary s = minimal();
  s.query_addr = addr("[2001:db8::1]:27016");
  s.keywords.raw = "battleye,lqs3,etm2,entmnan";
  s.keywords.queue_size = 3;
  s.keywords.day_multiplier = 2.0f;
  // NaN has no JSON form, so the writer emits null, and reading that back gives an empty optional.
  s.keywords.night_multiplier = std::numeric_limits<float>::quiet_NaN();
  s.keywords.shard = "eu1";
  s.keywords.time = zora_veve::a2s::GameClock{25, 70};  // not checked, kept as is
  s.suspected_fake = true;
  s.sponsored = true;
  s.history = {0, 5, 65535};
  s.hourly = {std::nullopt, 4};
  s.restart = Restart{1700000000, 14400};
  // The nullopt members of Promo, the second and fourth, are left out of the written object, which
  // holds only discord, last_wipe and about.
  s.promo = Promo{"https://discord.gg/x", std::nullopt, "2024-01-01", std::nullopt, "about"};

  std::string text = json::to_json(s);
  EXPECT_NE(text.find(R"("query_addr":"[2001:db8::1]:27016")"), std::string::npos);
  EXPECT_NE(text.find(R"("queue_size":3,"day_multiplier":2.0,"night_multiplier":null,"shard":"eu1","time":{"hour":25,"minute":70}})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("suspected_fake":true,"sponsored":true,"history":[0,5,65535],"hourly":[null,4],"restart":{"last":1700000000,"period":14400},"promo":{"discord":"https://discord.gg/x","last_wipe":"2024-01-01","about":"about"}})"),
            std::string::npos)
      << text;
  // raw is never written, so the text "raw" must not appear anywhere in the output.
  EXPECT_EQ(text.find("raw"), std::string::npos);

  auto back = json::from_json<ServerSummary>(text);
  ASSERT_TRUE(back.ok()) << back.error().message;
  // The expected value drops exactly what the writer does not keep: the raw text and the NaN
  // multiplier.
  ServerSummary expected = s;
  expected.keywords.raw.clear();
  expected.keywords.night_multiplier.reset();
  EXPECT_EQ(*back, expected);
}

// hourly is skipped only when empty, so 24 nulls are still written. A Promo with every member
// absent is still written as {} rather than omitted.
TEST(ServerSummaryJson, HourlyOfNullsIsNotEmptyAndEmptyPromoStaysAnObject) {
  ServerSummary s = minimal();
  s.hourly.assign(24, std::nullopt);
  s.promo = Promo{};
  std::string text = json::to_json(s);
  std::string nulls = "null";
  // One null plus 23 more gives the 24 entries.
  for (int i = 1; i < 24; ++i) nulls += ",null";
  EXPECT_NE(text.find(R"("hourly":[)" + nulls + R"(],"promo":{}})"), std::string::npos) << text;
  auto back = json::from_json<ServerSummary>(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->hourly.size(), 24u);
  EXPECT_EQ(back->promo, Promo{});
}

TEST(ServerSummaryJson, AcceptedVariations) {
  struct Case {
    std::string name;
    std::string text;
    std::function<void(const ServerSummary&)> check;
  };
  // Each case is a document that must parse, paired with its own check of the resulting fields.
  std::vector<Case> cases = {
      {"restart null", with_extra(R"(,"restart":null)"),
       [](const ServerSummary& s) { EXPECT_FALSE(s.restart); }},
      {"unknown nested keys skipped",
       replaced(kMinimal, R"("game_port")", R"("extra":{"a":[1,{"b":null}]},"more":[[]],"game_port")"),
       [](const ServerSummary& s) { EXPECT_EQ(s.game_port, 2302); }},
      {"keys in another order, defaults absent",
       R"({"keywords":{"modded":true,"external":false,"private_hive":true,"battleye":false,"first_person_only":true,"raw":"x"},)"
       R"("region":7,"dedicated":true,"secure":false,"os":"l","version":"v","bots":0,"max_players":1,"players":0,)"
       R"("map":"m","name":"n","steam_id":0,"game_port":1,"query_addr":"9.9.9.9:1"})",
       [](const ServerSummary& s) {
         // Members the document leaves out fall back to their defaults, while raw is read even
         // though the writer never emits it.
         EXPECT_TRUE(s.keywords.modded);
         EXPECT_EQ(s.keywords.raw, "x");
         EXPECT_FALSE(s.suspected_fake);
         EXPECT_TRUE(s.history.empty());
         EXPECT_FALSE(s.keywords.queue_size);
       }},
      {"promo members null", with_extra(R"(,"promo":{"discord":null,"about":"a"})"),
       [](const ServerSummary& s) { EXPECT_EQ(s.promo, (Promo{{}, {}, {}, {}, "a"})); }},
      {"multiplier as integer", replaced(kMinimal, R"("day_multiplier":null)", R"("day_multiplier":4)"),
       [](const ServerSummary& s) { EXPECT_EQ(s.keywords.day_multiplier, 4.0f); }},
  };
  // Stops at the first case that fails to parse, naming it alongside the reader's message.
  for (auto& c : cases) {
    auto s = json::from_json<ServerSummary>(c.text);
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.error().message;
    c.check(*s);
  }
}

// Each case edits one spot in kMinimal; the edited text must be refused and the message must
// contain the fragment. An empty fragment matches any message, since find("") returns 0. An empty
// replacement deletes a key together with its comma, so the JSON stays well formed and only the
// missing field is at fault. 5e0 is refused although it equals 5, because an exponent makes a
// floating point number.
TEST(ServerSummaryJson, RefusedDocuments) {
  struct Case {
    std::string from, to;
    std::string error;  // a part of the reader's message
  };
  for (const Case& c : std::vector<Case>{
           {R"("players":5)", R"("players":70000)", "expected u16"},
           {R"("players":5)", R"("players":-1)", ""},
           {R"("players":5)", R"("players":3.5)", ""},
           {R"("players":5)", R"("players":"5")", ""},
           {R"("players":5)", R"("players":5e0)", ""},
           {R"("steam_id":18446744073709551615)", R"("steam_id":"1")", ""},
           {R"("region":-1)", R"("region":2147483648)", ""},
           {R"("secure":true)", R"("secure":1)", ""},
           {R"("secure":true)", R"("secure":null)", ""},
           {R"("name":"A \"B\"")", R"("name":null)", ""},
           {R"("query_addr":"1.2.3.4:2303")", R"("query_addr":"example.com:2303")", ""},
           {R"("query_addr":"1.2.3.4:2303")", R"("query_addr":"1.2.3.4")", ""},
           {R"("query_addr":"1.2.3.4:2303")", R"("query_addr":"::1:2303")", ""},
           {R"("map":"chernarusplus")", R"("map":"chernarusplus","name":"dup")", "duplicate field `name`"},
           {R"("os":"w","secure":true,)", "", "missing field `os`"},
           {R"("time":null)", R"("time":{"hour":300,"minute":0})", ""},
           {R"("time":null)", R"("time":{"hour":3})", "missing field `minute`"},
           {R"("queue_size":null)", R"("queue_size":-2)", ""},
           {R"("shard":null)", R"("shard":5)", ""},
           {R"("first_person_only":false,)", "", "missing field `first_person_only`"},
           {R"(,"suspected_fake":false)", R"(,"suspected_fake":null)", ""},
       }) {
    // Every case must change the text, otherwise replaced has already flagged the typo.
    std::string text = replaced(kMinimal, c.from, c.to);
    auto s = json::from_json<ServerSummary>(text);
    ASSERT_FALSE(s.ok()) << text;
    EXPECT_NE(s.error().message.find(c.error), std::string::npos) << s.error().message;
  }
  // Unlike restart, which accepts null, these optional members refuse null, and their contents are
  // still checked: a null inside history, a restart lacking a member, an out-of-range hourly
  // entry, and promo given as an array.
  for (const std::string& extra : {std::string(R"(,"history":null)"), std::string(R"(,"history":[1,null])"),
                                   std::string(R"(,"sponsored":null)"), std::string(R"(,"restart":{"last":1})"),
                                   std::string(R"(,"hourly":[70000])"), std::string(R"(,"promo":[1])")}) {
    auto s = json::from_json<ServerSummary>(with_extra(extra));
    EXPECT_FALSE(s.ok()) << extra;
  }
  // keywords is required and may not be null, and the error names the struct Keywords.
  auto keywords_null = json::from_json<ServerSummary>(replaced(kMinimal, kKeywords, "null"));
  ASSERT_FALSE(keywords_null.ok());
  EXPECT_NE(keywords_null.error().message.find("struct Keywords"), std::string::npos)
      << keywords_null.error().message;

  // A bare string at the top level is refused, with a message naming struct ServerSummary, even
  // though the string is a valid socket address.
  auto not_a_record = json::from_json<ServerSummary>(R"("1.2.3.4:2303")");
  ASSERT_FALSE(not_a_record.ok());
  EXPECT_NE(not_a_record.error().message.find("struct ServerSummary"), std::string::npos);
}

// Renaming keywords in the second entry leaves that entry without a required field. The whole
// vector read then fails with that entry's message instead of returning the good first entry.
TEST(ServerSummaryJson, OneBadEntryLosesTheWholeList) {
  std::string bad = replaced(kMinimal, R"("keywords":)", R"("kw":)");
  auto list = json::from_json<std::vector<ServerSummary>>("[" + kMinimal + "," + bad + "]");
  ASSERT_FALSE(list.ok());
  EXPECT_NE(list.error().message.find("missing field `keywords`"), std::string::npos);
  auto good = json::from_json<std::vector<ServerSummary>>("[" + kMinimal + "," + kMinimal + "]");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good->size(), 2u);
}

// The list is written compactly, with elements joined by a single comma; an empty list gives "[]".
TEST(ServerSummaryJson, ListsAreWrittenAsOneArray) {
  EXPECT_EQ(zora_veve::roster::servers_to_json({}), "[]");
  EXPECT_EQ(zora_veve::roster::servers_to_json({minimal(), minimal()}), "[" + kMinimal + "," + kMinimal + "]");
}

}  // namespace

/*
 * Tests decoding of info and player reply bodies. The fake fleet's encoders build a body from
 * content fields, without_type strips the leading type byte, and parse_info or parse_players must
 * return the fields or the exact QueryError. Extra-data fields are gated by a flag byte after the
 * version, and the keyword tags are corrected using the server name and version. Text bytes that
 * are not valid UTF-8 are replaced rather than refused. The JSON tests pin the exact field order
 * and the null forms.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "bytes.hpp"
#include "dayz-core/a2s/info.hpp"
#include "dayz-core/a2s/json.hpp"
#include "dayz-core/a2s/players.hpp"
#include "encode.hpp"

namespace zora_veve::a2s {
namespace {

namespace fake = corvale::fakes::a2s;
using testing::cat;
using testing::cstr;

// The body after the type byte, as the fleet's encoder writes it.
Bytes info_body(const fake::InfoContent& c) { return fake::without_type(fake::encode_info(c)); }

// With omit_edf set, the encoded body stops right after the version string and has no flag byte,
// so tests that append their own tails start from this content.
fake::InfoContent bare() {
  fake::InfoContent c;
  c.omit_edf = true;
  return c;
}

TEST(ParseInfo, EndsAfterVersion) {
  fake::InfoContent c = bare();
  c.name = "Bare";
  c.players = 3;
  c.max_players = 60;
  c.bots = 1;
  c.server_type = 'd';
  c.environment = 'l';
  c.password = true;
  c.vac = false;
  auto info = parse_info(info_body(c));
  ASSERT_TRUE(info) << info.error().message();
  // Protocol, map, folder, game and version are not set in this test, so these checks pin the
  // InfoContent defaults as the parser reads them back.
  EXPECT_EQ(info->protocol, 17);
  EXPECT_EQ(info->name, "Bare");
  EXPECT_EQ(info->map, "chernarusplus");
  EXPECT_EQ(info->folder, "dayz");
  EXPECT_EQ(info->game, "DayZ");
  EXPECT_EQ(info->app_id, c.app_id);
  EXPECT_EQ(info->players, 3);
  EXPECT_EQ(info->max_players, 60);
  EXPECT_EQ(info->bots, 1);
  EXPECT_EQ(info->server_type, U'd');
  EXPECT_EQ(info->environment, U'l');
  EXPECT_TRUE(info->password_protected);
  EXPECT_FALSE(info->vac);
  EXPECT_EQ(info->version, "1.26.159040");
  EXPECT_EQ(info->port, std::nullopt);
  EXPECT_EQ(info->steam_id, std::nullopt);
  EXPECT_EQ(info->keywords, std::nullopt);
}

TEST(ParseInfo, AllExtraDataFields) {
  fake::InfoContent c;
  c.port = 2402;
  c.steam_id = 0xFEDCBA9876543210ull;
  c.spectator = {{27020, "relay"}};
  c.keywords = "battleye,lqs3";
  c.game_id = 221100;
  Bytes body = info_body(c);
  // The flag byte sits just before the extra data, which is 40 bytes: port 2, steam id 8,
  // spectator port 2 plus "relay" and its NUL 6, keywords of 13 characters plus NUL 14, and game
  // id 8. Going back one byte further reaches the flag. 0xF1 is the sum of the bits 0x80, 0x40,
  // 0x20, 0x10 and 0x01 that the edge cases below use one at a time.
  ASSERT_EQ(body[body.size() - (2 + 8 + 2 + 6 + 14 + 8) - 1], 0xF1);  // every flag
  auto info = parse_info(body);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->port, 2402);
  EXPECT_EQ(info->steam_id, 0xFEDCBA9876543210ull);
  ASSERT_TRUE(info->keywords);
  EXPECT_TRUE(info->keywords->battleye);
  EXPECT_EQ(info->keywords->queue_size, 3);
  EXPECT_EQ(info->keywords->raw, "battleye,lqs3");
}

TEST(ParseInfo, KeywordsAreCorrectedWithNameAndVersion) {
  fake::InfoContent c;
  c.keywords = "no3rd";
  c.name = "Chill Server";
  c.version = "1.30.164200";
  // Version 1.30.164200 with a plain name turns the no3rd reading off, while 1.29.162000 leaves it
  // on; the keywords tests cover the full table.
  EXPECT_FALSE(parse_info(info_body(c))->keywords->first_person_only);
  c.version = "1.29.162000";
  EXPECT_TRUE(parse_info(info_body(c))->keywords->first_person_only);
}

TEST(ParseInfo, ExtraDataEdges) {
  Bytes base = info_body(bare());
  struct Case {
    const char* what;
    Bytes tail;
    std::optional<QueryError> error;
  };
  // Each tail starts with the flag byte. A cut port or steam id reports the field size and the
  // bytes left, so 0x80 followed by one byte gives truncated(2, 1). A game id with only 5 of its
  // bytes is skipped without error, and bits outside the known ones are ignored along with
  // whatever follows them.
  const Case cases[] = {
      {"port cut short", {0x80, 0x09}, truncated(2, 1)},
      {"steam id cut short", {0x10, 1, 2, 3}, truncated(8, 3)},
      {"keywords without NUL", cat({{0x20}, "battleye"}), QueryError::NotNulTerminated{}},
      {"spectator name missing", {0x40, 1, 2}, QueryError::NotNulTerminated{}},
      {"game id cut short is skipped", {0x01, 1, 2, 3, 4, 5}, std::nullopt},
      {"unknown flags", {0x0E, 1, 2, 3}, std::nullopt},
  };
  for (auto& c : cases) {
    auto info = parse_info(cat({base, c.tail}));
    if (c.error) {
      ASSERT_FALSE(info) << c.what;
      EXPECT_EQ(info.error(), *c.error) << c.what << ": " << info.error().message();
    } else {
      EXPECT_TRUE(info) << c.what << ": " << info.error().message();
    }
  }
}

TEST(ParseInfo, TruncatedBodies) {
  Bytes full = info_body(bare());
  // Every proper prefix fails; each fixed-size field reports its own size.
  for (std::size_t n = 0; n < full.size(); ++n) {
    auto info = parse_info(ByteView(full).first(n));
    EXPECT_FALSE(info) << n;
  }
  // An empty body fails on its first byte, the protocol, as truncated(1, 0).
  EXPECT_EQ(parse_info(Bytes{}).error(), truncated(1, 0));
  EXPECT_EQ(parse_info(cat({{17}, "no terminator"})).error(),
            QueryError{QueryError::NotNulTerminated{}});
  // Protocol 17, four terminated strings, then one byte where the two-byte app id begins, hence
  // truncated(2, 1).
  Bytes to_app_id = cat({{17}, cstr("n"), cstr("m"), cstr("f"), cstr("g"), {0x01}});
  EXPECT_EQ(parse_info(to_app_id).error(), truncated(2, 1));
}

TEST(ParseInfo, TextsAreRepairedNotRefused) {
  fake::InfoContent c = bare();
  // 0xFF and 0xFE are not valid UTF-8, so each becomes U+FFFD; the one-byte server type 0xE9 is
  // taken as the code point U+00E9.
  c.name = "\xFF\xFE";
  c.server_type = 0xE9;
  auto info = parse_info(info_body(c));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "\uFFFD\uFFFD");
  EXPECT_EQ(info->server_type, U'\u00e9');
}

TEST(ParseInfo, JsonForm) {
  fake::InfoContent c;
  c.name = "A \"quoted\" name";
  c.players = 5;
  c.server_type = 0x64;
  c.environment = 0xE9;
  c.port = 2302;
  // The largest 64-bit steam id must be written as the exact integer digits expected below.
  c.steam_id = 18446744073709551615ull;
  c.keywords = "battleye,no3rd,lqs2,etm4,12:30";
  c.version = "1.26.159040";
  auto info = parse_info(info_body(c));
  ASSERT_TRUE(info);
  std::string out;
  json::Writer w(out);
  w.begin_object();
  serialize_info(w, *info);
  w.end_object();
  // The expected text pins the key order, the escaping of the quotes in the name, the é from byte
  // 0xE9, 4.0 written with its decimal point, and null for the absent night multiplier and shard.
  EXPECT_EQ(out,
            R"({"info":{"protocol":17,"name":"A \"quoted\" name","map":"chernarusplus",)"
            R"("folder":"dayz","game":"DayZ","app_id":24492,"players":5,"max_players":60,)"
            R"("bots":0,"server_type":"d","environment":"é","password_protected":false,)"
            R"("vac":true,"version":"1.26.159040","port":2302,"steam_id":18446744073709551615,)"
            R"("keywords":{"first_person_only":true,"battleye":true,"private_hive":false,)"
            R"("external":false,"modded":false,"queue_size":2,"day_multiplier":4.0,)"
            R"("night_multiplier":null,"shard":null,"time":{"hour":12,"minute":30}}}})");
  // The bare body has no extra data, so its last three fields are written as null.
  EXPECT_NE(json::to_json(*parse_info(info_body(bare())))
                .find(R"("port":null,"steam_id":null,"keywords":null})"),
            std::string::npos);
}

TEST(ParsePlayers, Lists) {
  std::vector<fake::PlayerEntry> three = {{"a", 1, 10.5f}, {"Ольга", -3, 0}, {"c", 7, 3600}};
  auto body = fake::without_type;

  auto all = parse_players(body(fake::encode_players(three)));
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[1], (Player{"Ольга", -3, 0}));
  EXPECT_EQ((*all)[2].duration, 3600.0f);

  // Announcing 5 players while writing only 3 yields the 3 present entries, not an error.
  auto fewer = parse_players(body(fake::encode_players(three, 5)));
  ASSERT_TRUE(fewer);
  EXPECT_EQ(fewer->size(), 3u);

  auto more = parse_players(body(fake::encode_players(three, 2)));
  ASSERT_TRUE(more);
  EXPECT_EQ(more->size(), 2u);  // bytes beyond the announced count are ignored

  Bytes full = body(fake::encode_players(three));
  // Each player ends with a 4-byte score and a 4-byte duration. Dropping the last duration plus 2
  // more bytes leaves 2 bytes of the third score, hence truncated(4, 2).
  Bytes cut(full.begin(), full.end() - 4 - 2);  // inside the third player's score
  EXPECT_EQ(parse_players(cut).error(), truncated(4, 2));

  EXPECT_TRUE(parse_players(Bytes{0})->empty());
  EXPECT_EQ(parse_players(Bytes{}).error(), truncated(1, 0));
  // Count 1, then a byte that is consumed before the name, then "x" with no terminator, so the
  // name read fails.
  EXPECT_EQ(parse_players(Bytes{1, 0, 'x'}).error(), QueryError{QueryError::NotNulTerminated{}});
  EXPECT_TRUE(parse_players(Bytes{255})->empty());  // announced but absent
}

TEST(ParsePlayers, JsonForm) {
  // A non-finite duration such as infinity is written as null.
  EXPECT_EQ(json::to_json(Player{"a", -2, 1.5f}), R"({"name":"a","score":-2,"duration":1.5})");
  EXPECT_EQ(json::to_json(Player{"b", 0, std::numeric_limits<float>::infinity()}),
            R"({"name":"b","score":0,"duration":null})");
}

}  // namespace
}  // namespace zora_veve::a2s

/*
 * Tests parse_keywords, which splits comma-separated tag text into Keywords fields, and
 * correct_perspective, which can change first_person_only based on the server name and version.
 * The JSON writing and reading of Keywords and GameClock are tested as well. The tables pin each
 * tag's accepted forms and show which later pieces replace or reset an earlier value. raw keeps
 * the text as given; every other field is decoded from trimmed, case-insensitive pieces, and empty
 * pieces are skipped.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "dayz-core/a2s/dayz.hpp"
#include "dayz-core/a2s/json.hpp"

namespace zora_veve::a2s {
namespace {

TEST(Keywords, FullTagTextIsDecoded) {
  // Case is ignored, spaces around a piece are trimmed, and the empty piece between two commas is
  // skipped. etm sets the day multiplier, entm the night one, and H:MM the in-game clock.
  const std::string text = "Mod, BattlEye ,no3rd,,lqs12,etm4,entm8.5,09:41";
  Keywords k = parse_keywords(text);
  EXPECT_EQ(k.raw, text);
  EXPECT_TRUE(k.modded);
  EXPECT_TRUE(k.battleye);
  EXPECT_TRUE(k.first_person_only);
  EXPECT_FALSE(k.private_hive);
  EXPECT_FALSE(k.external);
  EXPECT_EQ(k.queue_size, 12);
  EXPECT_EQ(k.day_multiplier, 4.0f);
  EXPECT_EQ(k.night_multiplier, 8.5f);
  ASSERT_TRUE(k.time);
  EXPECT_EQ(*k.time, (GameClock{9, 41}));
  EXPECT_EQ(k.shard, std::nullopt);
}

TEST(Keywords, DefaultsForEmptyText) {
  EXPECT_EQ(parse_keywords(""), Keywords{});
  Keywords blank;
  // Blank pieces decode to nothing, so only raw differs from the defaults.
  blank.raw = " , ,\t";
  EXPECT_EQ(parse_keywords(" , ,\t"), blank);
}

struct QueueCase {
  const char* text;
  std::optional<std::uint16_t> queue;
};

TEST(Keywords, QueueSize) {
  // lqs takes an unsigned decimal up to 65535, with at most one leading plus sign and any number
  // of leading zeros. The last lqs piece decides: a malformed one after a good one clears the
  // value, while a good one after a malformed one sets it.
  const QueueCase cases[] = {
      {"lqs", std::nullopt},     {"lqs-1", std::nullopt}, {"lqs70000", std::nullopt},
      {"lqs+7", 7},              {"LQS65535", 65535},     {"lqs65536", std::nullopt},
      {"lqs 5", std::nullopt},   {"lqs++5", std::nullopt}, {"lqs007", 7},
      {"lqs5,lqsx", std::nullopt},  // a malformed later piece resets the field
      {"lqsx,lqs5", 5},
  };
  for (auto& c : cases) EXPECT_EQ(parse_keywords(c.text).queue_size, c.queue) << c.text;
}

struct MultiplierCase {
  const char* text;
  std::optional<float> day;
  std::optional<float> night;
};

TEST(Keywords, TimeMultipliers) {
  // The number may carry a sign, a fraction or an exponent, but not a hex form or a dangling
  // exponent. "etm1,5" is split by the comma into etm1 and a separate unknown piece 5, and a bad
  // later etm clears an earlier good one.
  const MultiplierCase cases[] = {
      {"etm2", 2.0f, std::nullopt},
      {"etm 2", std::nullopt, std::nullopt},
      {"etm-0.5", -0.5f, std::nullopt},
      {"etm+1.5e1", 15.0f, std::nullopt},
      {"etm.5", 0.5f, std::nullopt},
      {"etm", std::nullopt, std::nullopt},
      {"etm1,5", 1.0f, std::nullopt},
      {"entm3,etm6", 6.0f, 3.0f},
      {"etm4,etmfast", std::nullopt, std::nullopt},
      {"etm0x10", std::nullopt, std::nullopt},
      {"etm1e", std::nullopt, std::nullopt},
  };
  for (auto& c : cases) {
    auto k = parse_keywords(c.text);
    EXPECT_EQ(k.day_multiplier, c.day) << c.text;
    EXPECT_EQ(k.night_multiplier, c.night) << c.text;
  }
}

TEST(Keywords, MultiplierWordsAndRange) {
  // The infinity and NaN words are accepted, a value beyond float range becomes infinity, and
  // 1e-60 underflows to zero, but the nan(...) form is refused.
  EXPECT_TRUE(std::isinf(*parse_keywords("etminf").day_multiplier));
  EXPECT_TRUE(std::isinf(*parse_keywords("etmInfinity").day_multiplier));
  EXPECT_TRUE(std::isnan(*parse_keywords("entmNaN").night_multiplier));
  EXPECT_LT(*parse_keywords("etm-inf").day_multiplier, 0);
  EXPECT_TRUE(std::isinf(*parse_keywords("etm1e60").day_multiplier));
  EXPECT_EQ(*parse_keywords("etm1e-60").day_multiplier, 0.0f);
  EXPECT_EQ(parse_keywords("etmnan(1)").day_multiplier, std::nullopt);
}

TEST(Keywords, PrivateHiveLastTagWins) {
  // Both tags write the same field, so whichever comes later sets it.
  EXPECT_FALSE(parse_keywords("privhive,publichive").private_hive);
  EXPECT_TRUE(parse_keywords("publichive,privhive").private_hive);
}

struct TimeCase {
  const char* text;
  std::optional<GameClock> time;
};

TEST(Keywords, InGameTime) {
  // Hours run 0 to 23 and minutes 0 to 59, with one colon only and an optional plus sign on each
  // part. Unlike lqs, a later out-of-range piece such as 25:00 leaves the earlier time in place,
  // while a later valid one replaces it.
  const TimeCase cases[] = {
      {"24:00", std::nullopt},   {"12:60", std::nullopt},       {"ab:cd", std::nullopt},
      {"12:30:45", std::nullopt}, {"7:5", GameClock{7, 5}},     {"+7:+5", GameClock{7, 5}},
      {":30", std::nullopt},     {"1:30,2:45", GameClock{2, 45}}, {"1:30,25:00", GameClock{1, 30}},
      {"256:1", std::nullopt},   {"23:59", GameClock{23, 59}},
  };
  for (auto& c : cases) EXPECT_EQ(parse_keywords(c.text).time, c.time) << c.text;
}

TEST(Keywords, ShardIsLowerCased) {
  // The text after shard is lower-cased; a bare shard gives an empty string, not nullopt.
  EXPECT_EQ(parse_keywords("ShardEU1").shard, "eu1");
  EXPECT_EQ(parse_keywords("shard").shard, "");
  EXPECT_TRUE(parse_keywords("external").external);
}

TEST(Keywords, UnicodeWhiteSpaceIsTrimmed) {
  // U+00A0 NO-BREAK SPACE and U+3000 IDEOGRAPHIC SPACE around the tags.
  auto k = parse_keywords("\u00a0battleye\u3000,\u2003no3rd");
  // The em space U+2003 before no3rd is trimmed as well.
  EXPECT_TRUE(k.battleye);
  EXPECT_TRUE(k.first_person_only);
}

struct PerspectiveCase {
  const char* version;
  const char* tags;
  const char* name;
  bool first_person_only;
};

TEST(Keywords, PerspectiveCorrection) {
  // For 1.30 builds 164000 through 164422 the tag reading is reversed: no3rd gives false and its
  // absence gives true. A name with a standalone 1pp or 1 PP word gives true, a name that names
  // both perspectives keeps the reversed result, and "x1ppx" contains no such word. The version is
  // trimmed and may carry a non-numeric fourth part such as .beta. A numeric fourth part like .5,
  // another minor version, or a build outside the range means no correction, as for 1.29.
  const PerspectiveCase cases[] = {
      {"1.30.164200", "no3rd", "Chill Server", false},
      {"1.30.164200", "battleye", "Chill Server", true},
      {"1.30.164200", "no3rd", "Hardcore 1PP", true},
      {"1.30.164200", "no3rd", "1pp/3pp mixed", false},
      {"1.30.164200", "battleye", "Third Person only | 1st Person welcome", true},
      {"1.30.164200", "no3rd", "FIRST PERSON - THIRD PERSON", false},
      {"1.30.164200", "no3rd", "Some 1 PP place", true},
      {"1.30.164200", "no3rd", "x1ppx", false},  // no word "1pp"
      {"1.30.164200", " NO3RD ", "Hardcore", false},
      {"1.30.164000", "no3rd", "Chill", false},
      {"1.30.164422", "no3rd", "Chill", false},
      {" 1.30.164100.beta ", "no3rd", "Chill", false},
      {"1.30.164100.5", "no3rd", "Chill", true},
      {"1.31.164100", "no3rd", "Chill", true},
      {"1.30.163999", "no3rd", "Chill", true},
      {"1.30.164423", "no3rd", "Chill", true},
      {"1.29.162000", "no3rd", "Hardcore 1PP", true},
      {"1.29.162000", "battleye", "Hardcore 1PP", false},
  };
  for (auto& c : cases) {
    auto k = correct_perspective(parse_keywords(c.tags), c.name, c.version);
    EXPECT_EQ(k.first_person_only, c.first_person_only)
        << c.version << " / " << c.tags << " / " << c.name;
  }
}

TEST(Keywords, EmptyTagsAreNeverCorrected) {
  // Empty or blank tag text stays false even inside the corrected build range, where a plain
  // battleye tag would become true.
  for (const char* raw : {"", "  "}) {
    Keywords k = parse_keywords(raw);
    EXPECT_FALSE(correct_perspective(k, "Chill", "1.30.164200").first_person_only);
  }
}

TEST(Keywords, CorrectionKeepsOtherFields) {
  Keywords k = parse_keywords("battleye,lqs3,shardx,12:00");
  // Only first_person_only may change, so resetting it must give back the input unchanged.
  Keywords corrected = correct_perspective(k, "Some server", "1.30.164300");
  EXPECT_TRUE(corrected.first_person_only);
  corrected.first_person_only = false;
  EXPECT_EQ(corrected, k);
}

TEST(Keywords, JsonForm) {
  Keywords k = parse_keywords("battleye,etm2,12:05");
  // Whole-number multipliers are written with .0, each absent optional is written as null, and raw
  // is not written at all.
  EXPECT_EQ(json::to_json(k),
            R"({"first_person_only":false,"battleye":true,"private_hive":false,"external":false,)"
            R"("modded":false,"queue_size":null,"day_multiplier":2.0,"night_multiplier":null,)"
            R"("shard":null,"time":{"hour":12,"minute":5}})");
  EXPECT_EQ(json::to_json(Keywords{}),
            R"({"first_person_only":false,"battleye":false,"private_hive":false,)"
            R"("external":false,"modded":false,"queue_size":null,"day_multiplier":null,)"
            R"("night_multiplier":null,"shard":null,"time":null})");
}

TEST(Keywords, JsonRoundTripDropsRawAndNonFiniteMultipliers) {
  Keywords k = parse_keywords("Mod,no3rd,lqs4,etminf,entm0.5,shardEU,23:59");
  // raw is not written and the infinite day multiplier comes back as null, so both are cleared
  // before comparing; the finite night multiplier survives the round trip.
  auto back = json::from_json<Keywords>(json::to_json(k));
  ASSERT_TRUE(back) << back.error().message;
  Keywords expected = k;
  expected.raw.clear();
  expected.day_multiplier.reset();
  EXPECT_EQ(*back, expected);
}

struct JsonReadCase {
  const char* text;
  bool ok;
};

TEST(Keywords, JsonReading) {
  const char* base =
      R"("first_person_only":true,"battleye":false,"private_hive":false,"external":false,"modded":false)";
  auto with = [&](const std::string& extra) { return "{" + std::string(base) + extra + "}"; };
  // Reading JSON requires the five booleans and refuses a key given twice and a null raw. It keeps
  // 25:70, which tag parsing would refuse, while hour 300, a missing minute and queue size 70000
  // all fail. An integer is accepted for a float multiplier.
  const std::pair<std::string, bool> cases[] = {
      {with(""), true},
      {with(R"(,"raw":"x,y")"), true},
      {with(R"(,"raw":null)"), false},
      {with(R"(,"time":{"hour":25,"minute":70})"), true},
      {with(R"(,"time":{"hour":300,"minute":1})"), false},
      {with(R"(,"time":{"hour":3})"), false},
      {with(R"(,"time":null,"shard":null,"queue_size":null)"), true},
      {with(R"(,"queue_size":70000)"), false},
      {with(R"(,"day_multiplier":3)"), true},
      {with(R"(,"battleye":true)"), false},  // given twice
      {R"({"battleye":false})", false},
      {R"("keywords")", false},
  };
  for (auto& [text, ok] : cases) {
    auto r = json::from_json<Keywords>(text);
    EXPECT_EQ(r.ok(), ok) << text;
  }
  auto clock = json::from_json<Keywords>(with(R"(,"time":{"hour":25,"minute":70})"));
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->time, (GameClock{25, 70}));
  EXPECT_EQ(json::to_json(*clock->time), R"({"hour":25,"minute":70})");
  // A non-object input fails with a message naming the target type.
  auto wrong = json::from_json<GameClock>("7");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message.find("struct GameClock"), std::string::npos)
      << wrong.error().message;
}

}  // namespace
}  // namespace zora_veve::a2s

/*
 * Tests the DayZ rules parser. parse_rules reads a two-byte little-endian rule count and
 * NUL-terminated key/value pairs. It sorts keys into typed fields, an extra map for unknown keys,
 * or payload chunks. The chunks are joined in index order, unescaped by unescape_payload and
 * decoded by parse_payload. Bodies come either from the fake encoder, which can split and reorder
 * chunks, or from raw_rules for hand-built byte layouts. The JSON tests check the field order and
 * number formatting of the parsed result.
 */
#include <functional>

#include <gtest/gtest.h>

#include "bytes.hpp"
#include "dayz-core/a2s/json.hpp"
#include "dayz-core/a2s/rules.hpp"
#include "encode.hpp"

namespace zora_veve::a2s {
namespace {

namespace fake = corvale::fakes::a2s;
using testing::cat;
using testing::cstr;

// Encodes the content with the fake encoder and passes it through fake::without_type, so the test
// feeds parse_rules the same bytes the encoder would put after that part.
Bytes rules_body(const fake::RulesContent& c) { return fake::without_type(fake::encode_rules(c)); }

// A rules body of raw (key, value) pairs.
Bytes raw_rules(std::uint16_t count, std::initializer_list<std::pair<Bytes, Bytes>> rules) {
  // The count is written little-endian, so 5 becomes {5, 0} and 0x0102 becomes {0x02, 0x01}. It is
  // independent of the pairs that follow, which lets tests announce more rules than they supply.
  Bytes b = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
  // Each key and value is raw bytes followed by one 0 terminator, so empty keys, 0xFF bytes and
  // two-byte chunk keys such as {1, 2} can all be written.
  for (auto& [k, v] : rules) b = cat({b, k, {0}, v, {0}});
  return b;
}

fake::PayloadContent sample_payload() {
  fake::PayloadContent p;
  p.version = 3;
  p.flags = 0x5A;
  // Bits 0x01 and 0x10 are set, so two hashes follow, giving the Livonia entry and "Unknown DLC
  // 0x10" in the assertions below.
  p.dlc_mask = 0x0011;
  p.dlc_hashes = {0x01FF0001, 0xDEADBEEF};  // bytes that need escaping
  // Entries are (hash, id width, workshop id, name). The parsed RulesMod lists them as {workshop
  // id, name, hash}. Width 0x13 yields no mod, and widths 8, 4 and 1 carry ids of that many bytes.
  p.mods = {{0x00000001, 8, 1559212036ull, "CF"},
            {0xFFFFFFFF, 0x13, 0, ""},
            {0x12345678, 4, 0xFFFFFFFF, "Community-Online-Tools"},
            {7, 1, 200, ""}};
  // The empty signature is dropped on parsing, leaving {"dayz", "cf"}.
  p.signatures = {"dayz", "", "cf"};
  p.description = "Fresh wipe";
  return p;
}

TEST(ParseRules, PayloadAndTypedRules) {
  fake::RulesContent c;
  c.payload = sample_payload();
  // Bytes 0x01 and 0x02 take part in the escape scheme, so they must come back unchanged after
  // unescaping.
  c.payload->description = std::string("Fresh wipe\x01\x02 ok");
  // Small chunks emitted in reverse make the parser rely on chunk indexes rather than arrival
  // order to rebuild the payload.
  c.chunk_size = 5;
  c.reverse_chunks = true;
  // "win" must map to "Windows" and "+2302" must accept its leading plus. "dedicated", "a" and "b"
  // are not typed keys, so they land in extra.
  c.text = {{"island", "chernarusplus"}, {"platform", "win"},    {"language", "65545"},
            {"allowedBuild", "0"},      {"requiredBuild", "12"}, {"requiredVersion", "126"},
            {"clientPort", "+2302"},    {"timeLeft", "15"},      {"dedicated", "1"},
            {"b", "2"},                 {"a", "1"}};
  auto rules = parse_rules(rules_body(c));
  ASSERT_TRUE(rules) << rules.error().message();
  EXPECT_EQ(rules->island, "chernarusplus");
  EXPECT_EQ(rules->platform, "Windows");
  EXPECT_EQ(rules->language, 65545u);
  EXPECT_EQ(rules->allowed_build, 0);
  EXPECT_EQ(rules->required_build, 12);
  EXPECT_EQ(rules->required_version, 126);
  EXPECT_EQ(rules->client_port, 2302);
  EXPECT_EQ(rules->time_left, 15);
  // Only unrecognised keys reach extra, and std::map holds them sorted, so "a" comes before "b".
  EXPECT_EQ(rules->extra, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"dedicated", "1"}}));

  const DayzPayload& p = rules->payload;
  EXPECT_EQ(p.version, 3);
  EXPECT_EQ(p.flags, 0x5A);
  ASSERT_EQ(p.dlcs.size(), 2u);
  EXPECT_EQ(p.dlcs[0], (Dlc{1151700, "Livonia", 0x01FF0001}));
  EXPECT_EQ(p.dlcs[1], (Dlc{0, "Unknown DLC 0x10", 0xDEADBEEF}));
  ASSERT_EQ(p.mods.size(), 3u);  // the 0x13 entry gives no mod
  EXPECT_EQ(p.mods[0], (RulesMod{1559212036ull, "CF", 1}));
  EXPECT_EQ(p.mods[1], (RulesMod{0xFFFFFFFFull, "Community-Online-Tools", 0x12345678}));
  EXPECT_EQ(p.mods[2], (RulesMod{200, "", 7}));
  EXPECT_EQ(p.signatures, (std::vector<std::string>{"dayz", "cf"}));
  EXPECT_EQ(p.description, "Fresh wipe\x01\x02 ok");
}

TEST(ParseRules, RuleListEdges) {
  // Five announced, three present.
  auto three = parse_rules(raw_rules(5, {{{'x'}, {'1'}},
                                        {{'y', 'z', 'q'}, {'2'}},
                                        {{'z', 'z', 'z'}, {'3'}}}));
  ASSERT_TRUE(three) << three.error().message();
  EXPECT_EQ(three->extra.size(), 3u);

  // truncated(needed, available): the count needs 2 bytes, and 0 or 1 are present here.
  EXPECT_EQ(parse_rules(Bytes{}).error(), truncated(2, 0));
  EXPECT_EQ(parse_rules(Bytes{1}).error(), truncated(2, 1));
  // A zero count with no pairs is a valid, empty rule set.
  EXPECT_TRUE(parse_rules(Bytes{0, 0}));
  // A key terminator alone is not enough; a value missing its NUL, or a key with no NUL, is
  // NotNulTerminated too.
  EXPECT_EQ(parse_rules(cat({{1, 0}, cstr("key")})).error(), QueryError{QueryError::NotNulTerminated{}});
  EXPECT_EQ(parse_rules(cat({{1, 0}, cstr("key"), "value"})).error(),
            QueryError{QueryError::NotNulTerminated{}});
  EXPECT_EQ(parse_rules(cat({{1, 0}, "key"})).error(), QueryError{QueryError::NotNulTerminated{}});

  // A pair with an empty key is dropped without error, and parsing continues with the next pair.
  auto empty_key = parse_rules(raw_rules(2, {{{}, {'v'}}, {{'k', 'e', 'y'}, {'w'}}}));
  ASSERT_TRUE(empty_key);
  EXPECT_EQ(empty_key->extra, (std::map<std::string, std::string>{{"key", "w"}}));

  // A repeated typed key keeps the later value. A lone 0xFF byte, which is not valid UTF-8,
  // becomes U+FFFD.
  auto twice = parse_rules(raw_rules(3, {{{'i', 's', 'l', 'a', 'n', 'd'}, {'a'}},
                                        {{'i', 's', 'l', 'a', 'n', 'd'}, {'b'}},
                                        {{'x', 'x', 'x'}, {0xFF}}}));
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->island, "b");
  EXPECT_EQ(twice->extra.at("xxx"), "\uFFFD");
}

TEST(ParseRules, TwoByteKeysAreChunksOnlyWhenAscending) {
  // "aa" and "ab" are chunk 0x61; "ba" is a text rule. The chunks hold an escaped
  // version-2 payload split in two: 02 00 | 00 00 00 00 00.
  Bytes first = {0x02, 0x01, 0x02, 0x01, 0x02};
  Bytes second = {0x01, 0x02, 0x01, 0x02, 0x01, 0x02};
  // "first" unescapes to 02 00 00 and "second" to 00 00 00. Joined, they give version 2, flags 0,
  // mask 0, no mods and no signatures.
  auto rules = parse_rules(raw_rules(3, {{{'a', 'a'}, first}, {{'b', 'a'}, {'t'}}, {{'a', 'b'}, second}}));
  ASSERT_TRUE(rules) << rules.error().message();
  EXPECT_EQ(rules->extra, (std::map<std::string, std::string>{{"ba", "t"}}));
  EXPECT_EQ(rules->payload.version, 2);
  EXPECT_TRUE(rules->payload.mods.empty());

  // Index 2 arrives before index 1; they are joined in index order.
  auto ordered = parse_rules(raw_rules(2, {{{2, 2}, second}, {{1, 2}, first}}));
  ASSERT_TRUE(ordered) << ordered.error().message();
  EXPECT_EQ(ordered->payload.version, 2);
  // Joining "second" first puts 0x00 at the start, so the version read is 0.
  auto reversed = parse_rules(raw_rules(2, {{{1, 2}, second}, {{2, 2}, first}}));
  EXPECT_EQ(reversed.error(), QueryError{QueryError::UnsupportedVersion{0}});
}

TEST(ParseRules, Unescaping) {
  struct Case {
    Bytes in, out;
  };
  // 01 01→01, 01 02→00 and 01 03→FF. An 01 followed by any other byte, or an 01 at the end, passes
  // through unchanged, as in {1,1,1}→{1,1}.
  const Case cases[] = {
      {{1, 1}, {1}},          {{1, 2}, {0}},          {{1, 3}, {0xFF}},
      {{1, 4}, {1, 4}},       {{1, 1, 2}, {1, 2}},    {{7, 1}, {7, 1}},
      {{1, 1, 1, 2}, {1, 0}}, {{1, 1, 1}, {1, 1}},    {{}, {}},
      {{1, 5, 1, 3}, {1, 5, 0xFF}},                   {{1}, {1}},
  };
  for (auto& c : cases) EXPECT_EQ(unescape_payload(c.in), c.out);
  Bytes everything(256);
  for (int i = 0; i < 256; ++i) everything[i] = static_cast<std::uint8_t>(i);
  // Every byte value survives a round trip through the fake escaper and unescape_payload.
  EXPECT_EQ(unescape_payload(fake::escape_payload(everything)), everything);
}

Bytes payload_bytes(const fake::PayloadContent& p) { return fake::encode_payload(p); }

TEST(ParsePayload, Outcomes) {
  // Every success case is built from this one-DLC payload, so the loop checks one hash of
  // 0xAABBCCDD whatever the marker is.
  auto v3 = [](std::uint8_t marker) {
    fake::PayloadContent p;
    p.version = 3;
    p.dlc_mask = 0x0001;
    p.dlc_hashes = {0xAABBCCDD};
    p.v3_marker = marker;
    p.v3_extra = 0x77;
    return p;
  };
  auto with_mods = [](std::vector<fake::ModEntry> mods) {
    fake::PayloadContent p;
    p.version = 2;
    p.mods = std::move(mods);
    return p;
  };
  struct Case {
    const char* what;
    Bytes payload;
    std::optional<QueryError> error;
  };
  Bytes ends_after_mods = payload_bytes(with_mods({{1, 8, 5, "m"}}));
  ends_after_mods.pop_back();  // the signature count
  const Case cases[] = {
      {"version 1", {1, 0, 0, 0, 0, 0}, QueryError::UnsupportedVersion{1}},
      {"version 4", {4, 0, 0, 0, 0, 0}, QueryError::UnsupportedVersion{4}},
      {"v3 marker 0", payload_bytes(v3(0)), {}},
      {"v3 marker set", payload_bytes(v3(9)), {}},
      {"width 2 first", payload_bytes(with_mods({{1, 2, 5, "m"}})),
       QueryError::Malformed{"mod 0 declared an unknown id width of 2 bytes"}},
      {"width 0x13 counted", payload_bytes(with_mods({{1, 0x13, 5, ""}, {1, 7, 5, ""}})),
       QueryError::Malformed{"mod 1 declared an unknown id width of 7 bytes"}},
      {"ends before mod count", {2, 0, 0, 0}, truncated(1, 0)},
      {"ends inside dlc hashes", {2, 0, 3, 0, 1, 2, 3, 4, 5}, truncated(4, 1)},
      {"ends after mods", ends_after_mods, truncated(1, 0)},
      {"mod name cut", {2, 0, 0, 0, 1, 1, 0, 0, 0, 1, 5, 4, 'a'}, truncated(4, 1)},
      {"description cut", {2, 0, 0, 0, 0, 0, 9, 'a'}, truncated(9, 1)},
  };
  for (auto& c : cases) {
    auto p = parse_payload(c.payload);
    if (c.error) {
      ASSERT_FALSE(p) << c.what;
      EXPECT_EQ(p.error(), *c.error) << c.what << ": " << p.error().message();
    } else {
      ASSERT_TRUE(p) << c.what << ": " << p.error().message();
      ASSERT_EQ(p->dlcs.size(), 1u) << c.what;
      EXPECT_EQ(p->dlcs[0].hash, 0xAABBCCDDu) << c.what;
    }
  }
  // The payload may end right after the signature count, giving an empty description. Bytes after
  // a complete description are ignored.
  auto no_description = parse_payload(Bytes{2, 0, 0, 0, 0, 0});
  ASSERT_TRUE(no_description);
  EXPECT_EQ(no_description->description, "");
  auto trailing = parse_payload(Bytes{2, 0, 0, 0, 0, 0, 1, 'd', 9, 9, 9});
  ASSERT_TRUE(trailing);
  EXPECT_EQ(trailing->description, "d");
}

// A payload error fails the whole parse, so the valid "island" rule is not returned either.
TEST(ParseRules, PayloadErrorsLoseTheTextRules) {
  fake::RulesContent c;
  c.raw_payload = Bytes{4, 0, 0, 0, 0, 0};
  c.text = {{"island", "enoch"}};
  EXPECT_EQ(parse_rules(rules_body(c)).error(), QueryError{QueryError::UnsupportedVersion{4}});
}

TEST(ParseRules, DlcNames) {
  // Only these bits, plus 0x01, have names; any other bit is named by its hex value with no
  // padding.
  EXPECT_EQ(dlc_for_bit(0x0002), (Dlc{2968040, "Frost Line", 0}));
  EXPECT_EQ(dlc_for_bit(0x0004), (Dlc{3816030, "Badlands", 0}));
  EXPECT_EQ(dlc_for_bit(0x0008), (Dlc{830660, "Survivor GameZ", 0}));
  EXPECT_EQ(dlc_for_bit(0x0010).name, "Unknown DLC 0x10");
  EXPECT_EQ(dlc_for_bit(0x8000).name, "Unknown DLC 0x8000");
}

struct TextRuleCase {
  const char* key;
  const char* value;
  std::function<bool(const ServerRules&)> check;
};

TEST(ParseRules, TypedTextRules) {
  // Keys and platform values match case-sensitively. Numbers accept one leading '+' and leading
  // zeros, and reject signs, spaces, empty text and values out of range.
  const TextRuleCase cases[] = {
      {"platform", "Win", [](auto& r) { return r.platform == "Other"; }},
      {"platform", "?", [](auto& r) { return r.platform == "Linux"; }},
      {"platform", "lin", [](auto& r) { return r.platform == "Linux"; }},
      {"language", "+7", [](auto& r) { return r.language == 7u; }},
      {"language", "-1", [](auto& r) { return !r.language; }},
      {"language", " 7", [](auto& r) { return !r.language; }},
      {"language", "7 ", [](auto& r) { return !r.language; }},
      {"language", "", [](auto& r) { return !r.language; }},
      {"language", "4294967295", [](auto& r) { return r.language == 4294967295u; }},
      {"language", "4294967296", [](auto& r) { return !r.language; }},
      {"timeLeft", "70000", [](auto& r) { return !r.time_left; }},
      {"timeLeft", "007", [](auto& r) { return r.time_left == 7; }},
      {"clientPort", "65535", [](auto& r) { return r.client_port == 65535; }},
      {"Island", "x", [](auto& r) { return !r.island && r.extra.count("Island") == 1; }},
  };
  for (auto& c : cases) {
    fake::RulesContent content;
    content.text = {{c.key, c.value}};
    auto rules = parse_rules(rules_body(content));
    ASSERT_TRUE(rules);
    EXPECT_TRUE(c.check(*rules)) << c.key << "=" << c.value;
    // Apart from "Island", each key is typed, so even a rejected value must not fall back into
    // extra.
    if (std::string_view(c.key) != "Island") {
      EXPECT_TRUE(rules->extra.empty()) << c.key;
    }
  }
}

TEST(ParseRules, JsonForm) {
  fake::RulesContent only_text;
  only_text.text = {{"island", "enoch"}, {"zeta", "1"}, {"alpha", "\"q\""}};
  auto rules = parse_rules(rules_body(only_text));
  ASSERT_TRUE(rules);
  // Typed rules that are absent serialise as null. Extra keys are sorted and string-escaped, and a
  // missing payload gives a zeroed one.
  EXPECT_EQ(json::to_json(*rules),
            R"({"island":"enoch","platform":null,"language":null,"allowed_build":null,)"
            R"("required_build":null,"required_version":null,"client_port":null,"time_left":null,)"
            R"("extra":{"alpha":"\"q\"","zeta":"1"},"payload":{"version":0,"flags":0,"dlcs":[],)"
            R"("mods":[],"signatures":[],"description":""}})");

  fake::RulesContent with_payload;
  with_payload.payload = sample_payload();
  with_payload.payload->description = "d";
  auto full = parse_rules(rules_body(with_payload));
  ASSERT_TRUE(full);
  std::string out;
  // serialize_rules_extra and serialize_payload only write members, so the caller opens and closes
  // the object. Numbers are decimal, as in 0x5A→90 and 0xDEADBEEF→3735928559.
  json::Writer w(out);
  w.begin_object();
  serialize_rules_extra(w, *full);
  serialize_payload(w, *full);
  w.end_object();
  EXPECT_EQ(out,
            R"({"extra":{},"payload":{"version":3,"flags":90,"dlcs":[{"app_id":1151700,)"
            R"("name":"Livonia","hash":33488897},{"app_id":0,"name":"Unknown DLC 0x10",)"
            R"("hash":3735928559}],"mods":[{"workshop_id":1559212036,"name":"CF","hash":1},)"
            R"({"workshop_id":4294967295,"name":"Community-Online-Tools","hash":305419896},)"
            R"({"workshop_id":200,"name":"","hash":7}],"signatures":["dayz","cf"],)"
            R"("description":"d"}})");
}

}  // namespace
}  // namespace zora_veve::a2s

/*
 * Tests the JSON layer. A type becomes readable and writable by specialising json::Record with a
 * name and a tuple of field descriptors: req for members that must be present, and opt for members
 * that may be absent, refined with skip_if and no_write to shape what the writer emits. from_json
 * returns either the value or an error whose message text is fixed and is compared exactly here.
 * to_json writes compact text in field order. Other tests cover number ranges, the depth, size and
 * UTF-8 limits of Document::parse, the Value view accessors, and socket address parsing.
 */
#include "dayz-core/support/json.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "dayz-core/support/net_addr.hpp"

namespace json = zora_veve::json;
namespace net = zora_veve::net;

namespace {

// Eight-bit fields let the tests hit range errors (hour 300) while still accepting values that are
// not clock times, such as 25 and 70, since nothing checks them as times.
struct Clock {
  uint8_t hour = 0;
  uint8_t minute = 0;
  bool operator==(const Clock&) const = default;
};

// Mixes every field kind the reader handles: an address, integers of several widths and signs,
// text, optional float and record, bool, and lists of plain and optional integers.
struct Sample {
  net::SocketAddr addr;
  uint16_t players = 0;
  uint64_t id = 0;
  int32_t region = 0;
  std::string name;
  std::optional<float> mult;
  std::optional<Clock> time;
  bool flag = false;
  std::vector<uint16_t> history;
  std::vector<std::optional<uint16_t>> hourly;
  std::string raw;
  bool operator==(const Sample&) const = default;
};

}  // namespace

template <>
struct json::Record<Clock> {
  // This name appears in the reader's messages, for example "expected struct Clock".
  static constexpr std::string_view name = "Clock";
  // Field order also defines the positional form, so the two-element array [hour, minute] reads as
  // a Clock.
  static constexpr auto fields =
      std::make_tuple(json::req("hour", &Clock::hour), json::req("minute", &Clock::minute));
};

template <>
struct json::Record<Sample> {
  static constexpr std::string_view name = "Sample";
  // Under these descriptors, flag is written only when true, history and hourly only when
  // non-empty, and raw is read but never written. mult and time have no skip rule, so they are
  // written as null when empty.
  static constexpr auto fields = std::make_tuple(
      json::req("addr", &Sample::addr), json::req("players", &Sample::players),
      json::req("id", &Sample::id), json::req("region", &Sample::region),
      json::req("name", &Sample::name), json::opt("mult", &Sample::mult),
      json::opt("time", &Sample::time),
      json::opt("flag", &Sample::flag).skip_if(json::is_false),
      json::opt("history", &Sample::history).skip_if(json::is_empty),
      json::opt("hourly", &Sample::hourly).skip_if(json::is_empty),
      json::opt("raw", &Sample::raw).no_write());
};

namespace {

// Holds the five required members; obj appends any extra members after them with a comma.
const char* kBase = R"("addr":"1.2.3.4:2302","players":5,"id":7,"region":-1,"name":"x")";

std::string obj(const std::string& extra) {
  return "{" + std::string(kBase) + (extra.empty() ? "" : "," + extra) + "}";
}

// Unknown members are skipped however deeply they nest, and the integer 2 is accepted for a float.
// Optional members left out keep their defaults.
TEST(JsonRead, AcceptsRecordsAndDefaults) {
  auto r = json::from_json<Sample>(obj(R"("unknown":{"a":[1,{"b":null}]},"mult":2)"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->addr.to_string(), "1.2.3.4:2302");
  EXPECT_EQ(r->players, 5);
  EXPECT_EQ(r->region, -1);
  EXPECT_EQ(r->mult, 2.0f);
  EXPECT_FALSE(r->time);
  EXPECT_FALSE(r->flag);
  EXPECT_TRUE(r->history.empty());
}

struct FailCase {
  std::string doc;
  std::string error;
};

// Keeps the test names short: the document is shown by the failure message itself.
void PrintTo(const FailCase&, std::ostream* os) { *os << "case"; }

class JsonReadFails : public testing::TestWithParam<FailCase> {};

// Compares the whole message, so any change in the reader's wording shows up here.
TEST_P(JsonReadFails, WithTheReadersError) {
  auto r = json::from_json<Sample>(GetParam().doc);
  ASSERT_FALSE(r.ok()) << GetParam().doc;
  EXPECT_EQ(r.error().message, GetParam().error) << GetParam().doc;
}

// Some cases pin subtle behaviour. 1e2 is reported as floating point 100.0, so numbers with an
// exponent are never integers. An id one past the u64 maximum is read as a float and reported that
// way. Parse failures carry the parser's own text after "invalid JSON: ". The name generator
// labels each case caseN by its index.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReadFails,
    testing::Values(
        FailCase{obj(R"("name":"y")"), "duplicate field `name`"},
        FailCase{R"({"addr":"1.2.3.4:1","id":1,"region":1,"name":"x"})", "missing field `players`"},
        FailCase{R"({"name":"x"})", "missing field `addr`"},
        FailCase{R"({"addr":"1.2.3.4:1","players":70000,"id":1,"region":1,"name":"x"})",
                 "invalid value: integer `70000`, expected u16"},
        FailCase{R"({"addr":"1.2.3.4:1","players":-1,"id":1,"region":1,"name":"x"})",
                 "invalid value: integer `-1`, expected u16"},
        FailCase{R"({"addr":"1.2.3.4:1","players":3.5,"id":1,"region":1,"name":"x"})",
                 "invalid type: floating point `3.5`, expected u16"},
        FailCase{R"({"addr":"1.2.3.4:1","players":1e2,"id":1,"region":1,"name":"x"})",
                 "invalid type: floating point `100.0`, expected u16"},
        FailCase{R"({"addr":"1.2.3.4:1","players":"5","id":1,"region":1,"name":"x"})",
                 "invalid type: string \"5\", expected u16"},
        FailCase{R"({"addr":"1.2.3.4:1","players":1,"id":"7","region":1,"name":"x"})",
                 "invalid type: string \"7\", expected u64"},
        FailCase{R"({"addr":"1.2.3.4:1","players":1,"id":18446744073709551616,"region":1,"name":"x"})",
                 "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        FailCase{R"({"addr":"1.2.3.4:1","players":1,"id":1,"region":2147483648,"name":"x"})",
                 "invalid value: integer `2147483648`, expected i32"},
        FailCase{R"({"addr":"host:1","players":1,"id":1,"region":1,"name":"x"})",
                 "invalid socket address syntax"},
        FailCase{R"({"addr":"1.2.3.4","players":1,"id":1,"region":1,"name":"x"})",
                 "invalid socket address syntax"},
        FailCase{obj(R"("flag":null)"), "invalid type: null, expected a boolean"},
        FailCase{obj(R"("history":null)"), "invalid type: null, expected a sequence"},
        FailCase{obj(R"("history":[1,null])"), "invalid type: null, expected u16"},
        FailCase{obj(R"("time":{"hour":300,"minute":1})"),
                 "invalid value: integer `300`, expected u8"},
        FailCase{obj(R"("time":{"hour":3})"), "missing field `minute`"},
        FailCase{obj(R"("time":"3:00")"), "invalid type: string \"3:00\", expected struct Clock"},
        FailCase{obj(R"("time":[1,2,3])"), "invalid length 3, expected struct Clock with 2 elements"},
        FailCase{obj(R"("time":[1])"), "invalid length 1, expected struct Clock with 2 elements"},
        FailCase{"[1,2]", "invalid type: integer `1`, expected socket address"},
        FailCase{"7", "invalid type: integer `7`, expected struct Sample"},
        FailCase{"{\"a\":1", "invalid JSON: The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc."}),
    [](const testing::TestParamInfo<FailCase>& info) { return "case" + std::to_string(info.index); });

// Every value up to the u64 maximum reads exactly, including those above the signed 64-bit
// maximum; -1 and 1.0 are refused. Clock also reads from [25,70] by field order.
TEST(JsonRead, UnsignedExtremesAndPositionalForm) {
  struct Case {
    std::string id;
    bool ok;
    uint64_t want;
  };
  for (auto& c : std::vector<Case>{{"0", true, 0},
                                   {"9223372036854775807", true, 9223372036854775807ull},
                                   {"9223372036854775808", true, 9223372036854775808ull},
                                   {"18446744073709551615", true, 18446744073709551615ull},
                                   {"-1", false, 0},
                                   {"1.0", false, 0}}) {
    auto r = json::from_json<uint64_t>(c.id);
    EXPECT_EQ(r.ok(), c.ok) << c.id;
    if (c.ok && r.ok()) {
      EXPECT_EQ(*r, c.want);
    }
  }
  auto clock = json::from_json<Clock>("[25,70]");
  ASSERT_TRUE(clock.ok());
  EXPECT_EQ(*clock, (Clock{25, 70}));
}

// A repeated unknown key is not a duplicate-field error; only the record's own fields are tracked
// for duplicates.
TEST(JsonRead, RepeatedUnknownKeyIsSkipped) {
  auto r = json::from_json<Clock>(R"({"x":1,"hour":1,"x":[2],"minute":2})");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(*r, (Clock{1, 2}));
}

// Integers beyond 64 bits read as numbers: skipped where unknown, taken by float fields,
// refused by integer fields; one in a string is text like any other.
TEST(JsonRead, IntegersBeyondSixtyFourBits) {
  // Thirty digits, well beyond what 64 bits can hold.
  const std::string big = "123456789012345678901234567890";
  struct Case {
    std::string text;
    bool ok;
    std::optional<float> mult;
  } cases[] = {
      {obj(R"("unknown":)" + big), true, std::nullopt},
      {obj(R"("unknown":{"a":[-)" + big + "," + big + R"(e2]})"), true, std::nullopt},
      {obj(R"("mult":)" + big), true, static_cast<float>(1.2345678901234568e29)},
      {obj(R"("mult":-18446744073709551616)"), true, -static_cast<float>(std::ldexp(1.0, 64))},
      {obj(R"("raw":")" + big + R"(","mult":2)"), true, 2.0f},
      {R"({"addr":"1.2.3.4:2302","players":5,"id":)" + big + R"(,"region":-1,"name":"x"})", false,
       std::nullopt},
      {obj(R"("unknown":01)"), false, std::nullopt},  // a malformed number stays an error
  };
  // For the cases that parse, mult must match. A huge integer read into the float field becomes
  // its nearest float, and -18446744073709551616 equals -2^64, hence the ldexp expectation. A
  // leading zero, as in 01, is not valid JSON number syntax even inside a skipped member.
  for (const auto& c : cases) {
    auto r = json::from_json<Sample>(c.text);
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (r) {
      EXPECT_EQ(r->mult, c.mult) << c.text;
    }
  }
  // Inside a string the same digits are ordinary text and are kept unchanged.
  auto raw = json::from_json<Sample>(obj(R"("raw":")" + big + R"(")"));
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->raw, big);
}

// Values above float range become plus or minus infinity rather than errors, and 1e-50 underflows
// to 0. 3.4e38 lies just under the float maximum, so it stays finite.
TEST(JsonRead, FloatsBeyondTheirRangeAreInfinite) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* number;
    float expected;
  } cases[] = {{"1e39", inf}, {"-1e39", -inf}, {"1e308", inf}, {"3.4e38", 3.4e38f},
               {"-3.4e38", -3.4e38f}, {"1e-50", 0.0f}};
  for (const auto& c : cases) {
    auto r = json::from_json<float>(c.number);
    ASSERT_TRUE(r.ok()) << c.number;
    EXPECT_EQ(*r, c.expected) << c.number;
  }
}

// The second element's error is reported as is, without its position in the list.
TEST(JsonRead, OneBadElementFailsTheList) {
  auto r = json::from_json<std::vector<Clock>>(R"([{"hour":1,"minute":2},{"hour":1}])");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "missing field `minute`");
}

TEST(JsonRead, HostileDocumentsAreClearErrors) {
  // 100000 open brackets are refused. 65 nested levels fail while 60 parse, so the depth limit
  // lies between those two.
  std::string deep(100000, '[');
  auto r = json::Document::parse(deep);
  ASSERT_FALSE(r.ok());
  std::string nested = std::string(65, '[') + std::string(65, ']');
  EXPECT_FALSE(json::Document::parse(nested).ok());
  std::string shallow = std::string(60, '[') + std::string(60, ']');
  EXPECT_TRUE(json::Document::parse(shallow).ok());
  // max_bytes of 10 against a 13-byte document gives an error whose message contains "exceeds".
  json::Limits small{.max_bytes = 10};
  auto big = json::Document::parse("[1,2,3,4,5,6]", small);
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().message.find("exceeds"), std::string::npos);
  // The byte 0xFF never occurs in UTF-8, so the string is refused at parse time.
  EXPECT_FALSE(json::Document::parse("\"\xff\"").ok());  // invalid UTF-8
}

TEST(JsonWrite, CompactInFieldOrderWithOmissions) {
  Sample s;
  s.addr = *net::parse_socket_addr("[::1]:27016");
  s.players = 3;
  s.id = 18446744073709551615ull;
  s.region = -1;
  s.name = "a \"b\"\n\x01";
  s.raw = "never written";
  EXPECT_EQ(json::to_json(s),
            R"({"addr":"[::1]:27016","players":3,"id":18446744073709551615,"region":-1,)"
            R"("name":"a \"b\"\n\u0001","mult":null,"time":null})");
  s.flag = true;
  s.history = {1, 2};
  s.hourly = {std::nullopt, 4};
  s.mult = 0.5f;
  s.time = Clock{25, 70};
  EXPECT_EQ(json::to_json(s),
            R"({"addr":"[::1]:27016","players":3,"id":18446744073709551615,"region":-1,)"
            R"("name":"a \"b\"\n\u0001","mult":0.5,"time":{"hour":25,"minute":70},)"
            R"("flag":true,"history":[1,2],"hourly":[null,4]})");
  // The round trip restores everything except raw, which is cleared before the comparison because
  // it is never written.
  auto back = json::from_json<Sample>(json::to_json(s));
  ASSERT_TRUE(back.ok()) << back.error().message;
  s.raw.clear();
  EXPECT_EQ(*back, s);
}

// Floats are written in the shortest form that reads back to the same value, always with a point
// or exponent so the text reads back as floating point. NaN and infinity become null.
TEST(JsonWrite, FloatsInShortestForm) {
  struct Case {
    float v;
    const char* text;
  };
  for (auto c : std::vector<Case>{{2.0f, "2.0"},
                                  {0.5f, "0.5"},
                                  {0.1f, "0.1"},
                                  {1.5e20f, "1.5e20"},
                                  {-3.25f, "-3.25"},
                                  {NAN, "null"},
                                  {INFINITY, "null"}}) {
    EXPECT_EQ(json::to_json(c.v), c.text);
  }
  EXPECT_EQ(json::to_json(std::optional<float>(NAN)), "null");
  EXPECT_EQ(json::to_json(-0.0f), "-0.0");
  EXPECT_EQ(json::to_json(0.0), "0.0");
  // Whole and half numbers take a shorter path: the same text as the general one.
  auto general = [](auto v) {
    std::string s = fmt::format("{}", v);
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
  };
  // k from -2100 to 2100 halved covers -1050 to 1050 in steps of 0.5, and adding 0.25 checks
  // values off the whole-and-half path against the same reference.
  for (int k = -2100; k <= 2100; ++k) {
    float f = static_cast<float>(k) / 2;
    double d = static_cast<double>(k) / 2;
    EXPECT_EQ(json::to_json(f), general(f)) << k;
    EXPECT_EQ(json::to_json(d), general(d)) << k;
    EXPECT_EQ(json::to_json(f + 0.25f), general(f + 0.25f)) << k;
  }
}

TEST(JsonValue, ViewAccessors) {
  // The document keeps duplicate keys, so root has size 2, and find returns the first "a", the
  // array.
  auto doc = json::Document::parse(R"({"a":[1,"x",null,true,2.5],"a":{}})");
  ASSERT_TRUE(doc.ok());
  auto root = doc->root();
  EXPECT_EQ(root.size(), 2u);
  auto a = root.find("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->kind(), json::Kind::array);
  EXPECT_EQ(a->size(), 5u);
  EXPECT_EQ(a->to_text(), R"([1,"x",null,true,2.5])");
  std::vector<std::string> kinds;
  // The callback returns true to keep going, and describe gives the same wording used in the
  // reader's error messages.
  a->for_each_element([&](json::Value v) {
    kinds.push_back(v.describe());
    return true;
  });
  EXPECT_EQ(kinds, (std::vector<std::string>{"integer `1`", "string \"x\"", "null",
                                             "boolean `true`", "floating point `2.5`"}));
  int keys = 0;
  root.for_each_member([&](std::string_view k, json::Value) {
    EXPECT_EQ(k, "a");
    // Returning false would stop the walk. Here it stays true below 10, so both members named "a"
    // are visited.
    return ++keys < 10;
  });
  EXPECT_EQ(keys, 2);
}

// Accepts only numeric IPv4, or bracketed IPv6, with a port from 0 to 65535, and writes hex in
// lower case. Leading zeros, host names, a missing port, unbracketed IPv6 and a signed port are
// all refused.
TEST(NetAddr, ParsesOnlyAddressesWithPorts) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: refused
  };
  for (auto c : std::vector<Case>{{"1.2.3.4:2302", "1.2.3.4:2302"},
                                  {"255.255.255.255:65535", "255.255.255.255:65535"},
                                  {"[::1]:1", "[::1]:1"},
                                  {"[2001:DB8::1]:80", "[2001:db8::1]:80"},
                                  {"1.2.3.4:65536", nullptr},
                                  {"1.2.3.4:", nullptr},
                                  {"01.2.3.4:1", nullptr},
                                  {"1.2.3:1", nullptr},
                                  {"1.2.3.4.5:1", nullptr},
                                  {"example.com:1", nullptr},
                                  {"::1:1", nullptr},
                                  {"[::1]", nullptr},
                                  {"1.2.3.4:+1", nullptr},
                                  {"", nullptr}}) {
    auto a = net::parse_socket_addr(c.text);
    if (c.canonical) {
      ASSERT_TRUE(a) << c.text;
      EXPECT_EQ(a->to_string(), c.canonical);
    } else {
      EXPECT_FALSE(a) << c.text;
    }
  }
}

}  // namespace

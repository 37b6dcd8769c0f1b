// The direct reader of server lists and roster replies against the generic reader: the same
// bytes, read whole and cut into pieces of every size, must give the same value or be declined,
// and what callers get (from_json) must be the generic reader's value or error exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dayz-core/roster/backend.hpp"
#include "dayz-core/roster/summary.hpp"
#include "roster_service.hpp"
#include "dayz-core/support/json.hpp"
#include "dayz-core/support/json_fast.hpp"

namespace json = zora_veve::json;
namespace roster = zora_veve::roster;
namespace fakes = corvale::fakes;

namespace {

// Reference outcome for the comparisons: the whole text is parsed under the given limits, then T
// is read from the root. A parse failure is returned as the result unchanged, so parse errors and
// read errors both reach the tests as the generic reader reports them.
template <class T>
json::Result<T> generic(std::string_view text, const json::Limits& limits = {}) {
  auto doc = json::Document::parse(text, limits);
  if (!doc) return zora_veve::fail(std::move(doc).error());
  return json::read<T>(doc->root());
}

// The name holds an escaped quote, a comma, brackets and braces. A scanner that cuts on those
// bytes without tracking strings would split this record in the wrong place. The record closes
// with "}}" because the keywords object ends just before it.
const std::string kRecord =
    R"({"query_addr":"1.2.3.4:2303","game_port":2302,"steam_id":7,"name":"a, \"[b]\" {c}",)"
    R"("map":"enoch","players":5,"max_players":60,"bots":1,"version":"1.26","os":"w",)"
    R"("secure":true,"dedicated":false,"region":-1,"keywords":{"first_person_only":false,)"
    R"("battleye":true,"private_hive":false,"external":false,"modded":false}})";

// Removes the record's final brace, appends the extra fields, then closes the record again. Each
// extra therefore begins with a comma: with(",\"k\":1") yields the full record with one more key
// at its end.
std::string with(std::string_view extra) {
  return kRecord.substr(0, kRecord.size() - 1) + std::string(extra) + "}";
}

// Lists the direct reader must read as the generic one does, or leave to it.
std::vector<std::string> list_cases() {
  const std::string r = kRecord;
  // Before the marker come texts the generic reader reads: empty lists, odd whitespace, unknown
  // fields nesting brackets inside strings, and an integer too long for any fixed width. After it
  // come broken arrays, a duplicate name key, a player count of 70000, bad tokens, an invalid
  // byte, a record cut short before "map", a stray quote, and a ten-level array that exceeds the
  // depth limit set in the test below.
  return {
      "[]",
      " [ ] ",
      "[" + r + "]",
      "[" + r + "," + r + "," + r + "]",
      "\n[ " + r + " ,\t" + r + " ]\r\n",
      "[" + with(R"(,"x":{"y":[1,[2,{"z":"]},"}]]},"w":"\\\"")") + "," + r + "]",
      "[" + with(R"(,"history":[1,2,3],"hourly":[null,4],"promo":{"blurb":"\u00e9"})") + "]",
      "[" + with(R"(,"huge":123456789012345678901234567890)") + "]",
      // refused
      "[" + r + ",]",
      "[," + r + "]",
      "[" + r + "," + "," + r + "]",
      "[" + r + " " + r + "]",
      "[" + r + "," + r,
      "[" + r + "]]",
      "[" + r + "] x",
      "[" + r + "}",
      "{" + r + "]",
      "[" + with(R"(,"name":"again")") + "]",
      "[" + r + "," + with(R"(,"players":70000)") + "]",
      "[" + r + "," + with(R"(,"x":[1,2,})") + "]",
      "[" + r + "," + with(R"(,"x":tru)") + "]",
      "[" + r + "," + with(",\"x\":\"\xff\"") + "]",
      "[" + r + "," + kRecord.substr(0, kRecord.find(",\"map\"")) + "}]",
      "[" + r + ",\"" + r + "]",
      "[" + r + "," + with(R"(,"x":[[[[[[[[[[1]]]]]]]]]])") + "]",
      "[1,2]",
      "",
      "[" + r + "," + r + "]\"",
  };
}

// The direct reader may decline any text, in any piece size. It fails only if it accepts a text
// the generic reader refuses, or reads a value different from the generic one.
TEST(RosterReader, ListsReadAsTheGenericReaderReadsThem) {
  json::Limits limits;
  // A depth of 8 leaves room for the ordinary records, but not for the case that nests ten arrays
  // inside a record.
  limits.max_depth = 8;
  for (const auto& text : list_cases()) {
    auto slow = generic<roster::ServerList>(text, limits);
    // The same text is read in pieces from 0 and 1 byte up to the reader's own kPieceBytes, so the
    // cuts fall at many different positions.
    for (size_t piece : {size_t{0}, size_t{1}, size_t{200}, json::fast::kPieceBytes}) {
      roster::ServerList fast;
      bool ok = json::fast_read_array(text, limits, 0, fast, piece);
      // A false return is not a failure here. It only means the direct reader left the text to the
      // generic one.
      if (ok) {
        ASSERT_TRUE(slow.ok()) << "accepted what is refused: " << text << " (" << piece << ")";
        EXPECT_EQ(fast, *slow) << text;
      }
    }
    // from_json is the entry point callers use. Its success value and its error value must both
    // equal the generic reader's, so falling back from the direct reader has to be invisible.
    auto via = json::from_json<roster::ServerList>(text, limits);
    ASSERT_EQ(via.ok(), slow.ok()) << text;
    if (via) EXPECT_EQ(*via, *slow) << text;
    else EXPECT_EQ(via.error(), slow.error()) << text;
  }
}

// Unlike the case table above, this sample is valid and uses the default limits. Here the direct
// reader must accept it at every piece size, and declining fails the test.
TEST(RosterReader, ValidListsAreReadDirectlyInAnyPieces) {
  const std::string text = fakes::sample_roster_json(300);
  auto slow = generic<roster::ServerList>(text);
  ASSERT_TRUE(slow.ok()) << slow.error().message;
  for (size_t piece : {size_t{1}, size_t{1000}, size_t{40000}, json::fast::kPieceBytes}) {
    roster::ServerList fast;
    ASSERT_TRUE(json::fast_read_array(text, {}, 0, fast, piece)) << piece;
    EXPECT_EQ(fast, *slow) << piece;
  }
}

TEST(RosterReader, EnvelopesReadAsTheGenericReaderReadsThem) {
  const std::string list = fakes::sample_roster_json(20);
  const std::vector<std::string> cases = {
      R"({"servers":)" + list + R"(,"version":7,"filtered_farms":2})",
      R"( { "version" : 7 , "servers" : )" + list + " } ",
      R"({"note":{"servers":[1]},"servers":)" + list + "}",
      R"({"servers":)" + list + R"(,"servers":[]})",
      R"({"serv\u0065rs":)" + list + "}",
      R"({"servers":)" + list + R"(,"version":-1})",
      R"({"servers":)" + list + "",
      R"({"servers":)" + list + "}}",
      R"({"servers":{"a":1}})",
      R"({"version":7})",
      R"({"servers":[)" + kRecord + ",]}",
  };
  json::Limits limits;
  limits.max_depth = 5;
  for (const auto& text : cases) {
    auto slow = generic<roster::RosterEnvelope>(text, limits);
    for (size_t piece : {size_t{1}, json::fast::kPieceBytes}) {
      roster::RosterEnvelope fast;
      // Reads the enclosing object and fills the member at &RosterEnvelope::servers from the array
      // under the key "servers". As with lists, a false return only means the reader declined.
      bool ok = json::fast_read_with_array(text, limits, "servers",
                                           &roster::RosterEnvelope::servers, fast, piece);
      if (ok) {
        ASSERT_TRUE(slow.ok()) << "accepted what is refused: " << text;
        // The two envelopes are compared through their JSON output, not compared directly.
        EXPECT_EQ(json::to_json(fast), json::to_json(*slow)) << text;
      }
    }
    auto via = json::from_json<roster::RosterEnvelope>(text, limits);
    ASSERT_EQ(via.ok(), slow.ok()) << text;
    if (via) EXPECT_EQ(json::to_json(*via), json::to_json(*slow)) << text;
    else EXPECT_EQ(via.error(), slow.error()) << text;
  }
}

// The block scan finds the same cuts as the byte-by-byte one: strings with runs of
// backslashes, quotes and brackets inside them, placed at every offset of a 64-byte block.
TEST(RosterReader, CutsAgreeWithTheBytewiseScan) {
  // Each element ends in a comma, so the elements can be joined in any order. The backslash runs
  // test whether the scanner knows that a quote preceded by an odd number of backslashes stays
  // inside the string.
  std::vector<std::string> elements = {
      R"("a\\",)",  R"("\\\"],{",)", R"("\\\\\\",)", R"({"k":"\\\"}"},)",
      R"([1,[2,"]"],{"x":","}],)", R"("",)", R"("\\"   ,)", R"(  {"\"":[]} ,)",
      R"("é,\u00e9",)", R"(null,)"};
  // 70 backslashes form 35 escaped pairs, so the quote after them ends the string.
  elements.push_back("\"" + std::string(70, '\\') + "\",");         // an even run across a block
  // After 68 paired backslashes, the 69th escapes the quote. The "]," that follows is therefore
  // string content, and the next quote closes the string.
  elements.push_back("\"" + std::string(69, '\\') + "\"],\",");  // an odd one: a quote inside
  std::vector<std::string> texts = {"[]", " [ ] ", "[[]]", "[{}]", "[1]", "[ 1 , 2 ]",
                                    fakes::sample_roster_json(40)};
  // With 0 to 69 leading spaces, every element lands at every offset of a 64-byte block. The index
  // (k*7+shift) also changes which elements become neighbours.
  for (size_t shift = 0; shift < 70; ++shift) {
    std::string text = "[" + std::string(shift, ' ');
    for (size_t k = 0; k < 3 * elements.size(); ++k) {
      text += elements[(k * 7 + shift) % elements.size()];
    }
    // The elements leave a trailing comma, and the final 0 completes the last slot, so the whole
    // text stays one valid array.
    text += "0]";
    texts.push_back(text);
  }
  for (const auto& text : texts) {
    // Every text must be valid JSON first, so both scanners are required to accept it rather than
    // allowed to decline.
    ASSERT_TRUE(json::Document::parse(text).ok()) << text;
    // The targets range from 0 to SIZE_MAX and include 63 and 64, so cuts are requested on both
    // sides of one block width.
    for (size_t target : {size_t{0}, size_t{1}, size_t{5}, size_t{63}, size_t{64}, size_t{200},
                          size_t{5000}, SIZE_MAX}) {
      json::fast::ArrayCuts block, bytewise;
      bool a = json::fast::cut_array(text, target, block);
      bool b = json::fast::cut_array_bytewise(text, target, bytewise);
      ASSERT_TRUE(a) << text;
      ASSERT_TRUE(b) << text;
      // Both the cut positions and the element counts must match exactly, so the block scan may
      // differ from the byte-by-byte scan only in speed.
      EXPECT_EQ(block.bounds, bytewise.bounds) << target << " " << text;
      EXPECT_EQ(block.elements, bytewise.elements) << target << " " << text;
    }
  }
  // Not one array: both decline.
  for (std::string text : {"", "  ", "{}", "[1", "[1]]", "[1] x", "[1}", "[\"]\"", "1"}) {
    // Each of these texts fails to be exactly one array. Some are empty or blank, some are an
    // object or a number, some are unterminated or overclosed, one has trailing text, one has
    // mismatched brackets, and one has a "]" that sits inside an unterminated string.
    json::fast::ArrayCuts block, bytewise;
    EXPECT_FALSE(json::fast::cut_array(text, 1, block)) << text;
    EXPECT_FALSE(json::fast::cut_array_bytewise(text, 1, bytewise)) << text;
  }
}

// The depth limit counts the levels above the list too.
TEST(RosterReader, DepthCountsTheEnvelope) {
  // The record nests two arrays under "x", below the envelope, the list and the record itself.
  // This makes the required depth depend on whether the envelope's own level is counted.
  const std::string text = R"({"servers":[)" + with(R"(,"x":[[1]])") + "]}";
  std::vector<bool> read;
  for (size_t depth = 2; depth <= 8; ++depth) {
    json::Limits limits;
    limits.max_depth = depth;
    auto slow = generic<roster::RosterEnvelope>(text, limits);
    roster::RosterEnvelope fast;
    bool ok = json::fast_read_with_array(text, limits, "servers",
                                         &roster::RosterEnvelope::servers, fast, 1);
    // Here the direct reader must match the generic outcome in both directions. Declining a text
    // the generic reader accepts also fails the test.
    EXPECT_EQ(ok, slow.ok()) << depth;
    read.push_back(slow.ok());
  }
  // Depth 2 must refuse the text and depth 8 must admit it, so the loop passes through the exact
  // limit.
  EXPECT_FALSE(read.front());
  EXPECT_TRUE(read.back());
}

}  // namespace

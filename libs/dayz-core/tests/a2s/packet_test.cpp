/*
 * Tests the byte-level layer under every reply: build_request lays out a request, PacketReader
 * reads little-endian integers and strings with a sticky first error, QueryError renders its
 * messages, and ReplyAssembler turns one or more datagrams into a reply body. The assembler tests
 * feed datagrams in order through feed_all, which stops at the first error or finished body. Each
 * case then checks the body, the still-waiting state or the exact error. A size-limit test shows
 * that repeated fragments count against the total payload cap.
 */
#include <gtest/gtest.h>

#include <functional>

#include "bytes.hpp"
#include "dayz-core/a2s/info.hpp"
#include "dayz-core/a2s/packet.hpp"

namespace zora_veve::a2s {
namespace {

using testing::cat;
using testing::cstr;

TEST(BuildRequest, InfoRequestWithoutChallenge) {
  Bytes r = build_request(kInfoRequest, kInfoPayload, kNoChallenge);
  // Four 0xFF bytes, the request type, the payload with its NUL, then the challenge: 4 + 1 + 19 +
  // 1 + 4 = 29 bytes, with kNoChallenge written as four 0xFF bytes.
  EXPECT_EQ(r, cat({{0xFF, 0xFF, 0xFF, 0xFF, 0x54}, "Source Engine Query", {0, 0xFF, 0xFF, 0xFF, 0xFF}}));
  EXPECT_EQ(r.size(), 29u);
  // An empty payload leaves just the header, the type and the challenge in little-endian order, so
  // 0x04030201 is written as 1, 2, 3, 4.
  EXPECT_EQ(build_request(kRulesRequest, {}, 0x04030201),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x56, 1, 2, 3, 4}));
}

TEST(PacketReader, IntegersAreLittleEndianAndBounded) {
  Bytes b = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  PacketReader r(b);
  EXPECT_EQ(r.u8(), 1);
  // Bytes 2 and 3 read low byte first give 0x0302.
  EXPECT_EQ(r.u16(), 0x0302);
  EXPECT_EQ(r.u32(), 0x07060504u);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.u64(), 0u);  // two bytes left
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(*r.error(), truncated(8, 2));
  EXPECT_EQ(r.remaining(), 2u);  // a failed read does not move
  // at_end is true once the reader has failed, even though two bytes remain.
  EXPECT_TRUE(r.at_end());
}

TEST(PacketReader, KeepsItsFirstError) {
  Bytes b = {1, 2, 'x'};
  PacketReader r(b);
  // Only 3 bytes remain, so the u32 fails with truncated(4, 3) and reads nothing.
  EXPECT_EQ(r.u32(), 0u);
  // Later reads yield nothing and leave the first error, even those that would succeed.
  EXPECT_EQ(r.u8(), 0);
  EXPECT_TRUE(r.take(0).empty());
  EXPECT_EQ(r.cstring(), "");
  EXPECT_TRUE(r.string_list().empty());
  // Calling fail() after an error does not replace it; the first error is kept.
  r.fail(QueryError::Malformed{"later"});
  EXPECT_EQ(*r.error(), truncated(4, 3));
  // finish returns the stored error in place of the value; on a reader with no error it returns
  // the value, as checked below.
  EXPECT_EQ(std::move(r).finish(7).error(), truncated(4, 3));

  Bytes whole = {0x2A};
  PacketReader w(whole);
  std::uint8_t v = w.u8();
  EXPECT_EQ(*std::move(w).finish(v), 0x2A);

  // On an empty buffer each fixed-size read names its own width in the error, and a C string
  // without a NUL reports NotNulTerminated.
  const std::pair<std::function<void(PacketReader&)>, QueryError> shorts[] = {
      {[](PacketReader& p) { p.u8(); }, truncated(1, 0)},
      {[](PacketReader& p) { p.u16(); }, truncated(2, 0)},
      {[](PacketReader& p) { p.i32(); }, truncated(4, 0)},
      {[](PacketReader& p) { p.f32(); }, truncated(4, 0)},
      {[](PacketReader& p) { p.take(3); }, truncated(3, 0)},
      {[](PacketReader& p) { p.text(3); }, truncated(3, 0)},
      {[](PacketReader& p) { p.cstring_bytes(); }, QueryError::NotNulTerminated{}},
  };
  for (const auto& [read, error] : shorts) {
    PacketReader empty(ByteView{});
    read(empty);
    ASSERT_FALSE(empty.ok()) << error.message();
    EXPECT_EQ(*empty.error(), error);
  }
  PacketReader empty(ByteView{});
  // A zero-length take needs no bytes, so it succeeds and sets no error.
  EXPECT_TRUE(empty.take(0).empty());
  EXPECT_TRUE(empty.ok());
}

TEST(PacketReader, CStrings) {
  // Each invalid UTF-8 byte becomes U+FFFD and an empty string is just a NUL. The last piece
  // "tail" has no NUL, so its read fails and returns empty.
  Bytes b = cat({cstr("abc"), {0xFF, 0xFE, 0}, cstr(""), "tail"});
  PacketReader r(b);
  EXPECT_EQ(r.cstring(), "abc");
  EXPECT_EQ(r.cstring(), "\uFFFD\uFFFD");
  EXPECT_EQ(r.cstring(), "");
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.cstring(), "");
  EXPECT_EQ(*r.error(), QueryError{QueryError::NotNulTerminated{}});
}

TEST(PacketReader, StringListDropsEmptyEntries) {
  // A count byte, then for each entry a length byte and that many bytes. Count 3 with lengths 2, 0
  // and 1 yields ab, an empty entry that is dropped, and c, leaving the 9 unread.
  Bytes b = cat({{3, 2}, "ab", {0, 1}, "c", {9}});
  PacketReader r(b);
  EXPECT_EQ(r.string_list(), (std::vector<std::string>{"ab", "c"}));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.remaining(), 1u);

  struct Case {
    Bytes bytes;
    QueryError error;
  };
  // Each failure names the piece that ran short: the count, the second entry's length byte, or a
  // length of 5 with only 2 bytes behind it.
  const Case failures[] = {
      {{}, truncated(1, 0)},
      {{2, 1, 'a'}, truncated(1, 0)},
      {{1, 5, 'a', 'b'}, truncated(5, 2)},
      {Bytes(1, 255), truncated(1, 0)},  // a count of 255 with nothing behind it
  };
  for (auto& c : failures) {
    PacketReader fr(c.bytes);
    fr.string_list();
    ASSERT_FALSE(fr.ok()) << c.error.message();
    EXPECT_EQ(*fr.error(), c.error) << c.error.message();
  }
}

TEST(QueryError, Texts) {
  // The header byte is printed as two lowercase hex digits.
  const std::pair<QueryError, const char*> cases[] = {
      {truncated(4, 3), "needed 4 bytes but only 3 remain"},
      {QueryError::NotNulTerminated{}, "string was not NUL-terminated"},
      {QueryError::UnexpectedHeader{0x41}, "unexpected response header 0x41"},
      {QueryError::UnexpectedHeader{0x05}, "unexpected response header 0x05"},
      {QueryError::UnexpectedHeader{0x6D}, "unexpected response header 0x6d"},
      {QueryError::Timeout{}, "server did not respond within the timeout"},
      {QueryError::SplitInconsistent{split_detail::missing_fragment},
       "split response was inconsistent: missing fragment"},
      {QueryError::Bzip2Unsupported{}, "bzip2-compressed responses are not supported"},
      {QueryError::UnsupportedVersion{4}, "unsupported server browser protocol version 4"},
      {QueryError::Malformed{"x"}, "malformed response: x"},
      {QueryError::Io{"Connection refused"}, "network error: Connection refused"},
  };
  for (auto& [e, text] : cases) EXPECT_EQ(e.message(), text);
}

// Split datagram: FE FF FF FF, id, total, number, size, payload.
Bytes fragment(int total, int number, const Bytes& payload, std::int32_t id = 7) {
  // The id is written low byte first, and the size field takes only the low byte of the payload
  // length, with its high byte zero.
  auto u = static_cast<std::uint32_t>(id);
  Bytes d = {0xFE, 0xFF, 0xFF, 0xFF, static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
             static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24),
             static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(number),
             static_cast<std::uint8_t>(payload.size()), 0};
  d.insert(d.end(), payload.begin(), payload.end());
  return d;
}

// Feeds every datagram and returns the outcome of the last one.
QueryResult<std::optional<Bytes>> feed_all(const std::vector<Bytes>& datagrams) {
  ReplyAssembler a;
  // All but the last datagram are fed in this loop, so that an early error or a finished body is
  // returned at once.
  for (std::size_t i = 0; i + 1 < datagrams.size(); ++i) {
    auto r = a.feed(datagrams[i]);
    if (!r || *r) return r;  // finished early
  }
  return a.feed(datagrams.back());
}

TEST(ReplyAssembler, Outcomes) {
  using SI = QueryError::SplitInconsistent;
  struct Case {
    const char* what;
    std::vector<Bytes> datagrams;
    std::optional<Bytes> body;  // none: still waiting
    std::optional<QueryError> error;
  };
  const Bytes head = {0xFF, 0xFF, 0xFF, 0xFF};
  // A reply whose first four bytes are 0xFF is complete on its own, while 0xFE marks a fragment.
  // Fragments are placed by number, the first copy of a number is kept, and ids are not compared.
  // The reassembled stream must itself begin with four 0xFF bytes, which may span fragments and
  // are removed. The split header fields fail in order: id 4 bytes, total 1, number 1, size 2. A
  // negative id means bzip2, and a number not below total, including total 0, is out of range.
  const Case cases[] = {
      {"single", {{0xFF, 0xFF, 0xFF, 0xFF, 'I', 1}}, Bytes{'I', 1}, {}},
      {"header only", {head}, Bytes{}, {}},
      {"in order", {fragment(2, 0, cat({head, "ab"})), fragment(2, 1, {'c'})}, Bytes{'a', 'b', 'c'}, {}},
      {"reversed", {fragment(2, 1, {'c'}), fragment(2, 0, cat({head, "ab"}))}, Bytes{'a', 'b', 'c'}, {}},
      {"duplicate kept first",
       {fragment(3, 0, cat({head, "a"})), fragment(3, 0, {'X'}), fragment(3, 2, {'c'}), fragment(3, 1, {'b'})},
       Bytes{'a', 'b', 'c'}, {}},
      {"header split over fragments", {fragment(2, 0, {0xFF, 0xFF}), fragment(2, 1, {0xFF, 0xFF, 'E'})},
       Bytes{'E'}, {}},
      {"waiting", {fragment(2, 0, cat({head, "ab"}))}, std::nullopt, {}},
      {"single after fragments", {fragment(2, 0, cat({head, "ab"})), {0xFF, 0xFF, 0xFF, 0xFF, 'D', 0}},
       Bytes{'D', 0}, {}},
      {"ids not compared", {fragment(2, 0, cat({head, "a"}), 1), fragment(2, 1, {'b'}, 2)}, Bytes{'a', 'b'}, {}},
      {"3 bytes", {{0xFF, 0xFF, 0xFF}}, {}, truncated(4, 3)},
      {"empty", {{}}, {}, truncated(4, 0)},
      {"zero marker", {{0, 0, 0, 0, 'I'}}, {}, SI{split_detail::unrecognised_marker}},
      {"split without id", {{0xFE, 0xFF, 0xFF, 0xFF, 1, 2}}, {}, truncated(4, 2)},
      {"bzip2", {fragment(2, 0, {}, -5)}, {}, QueryError::Bzip2Unsupported{}},
      {"no total", {{0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}}, {}, truncated(1, 0)},
      {"no number", {{0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 2}}, {}, truncated(1, 0)},
      {"no size", {{0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 2, 0}}, {}, truncated(2, 0)},
      {"half size", {{0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 2, 0, 9}}, {}, truncated(2, 1)},
      {"number == total", {fragment(2, 2, {})}, {}, SI{split_detail::index_out_of_range}},
      {"total 0", {fragment(0, 0, {})}, {}, SI{split_detail::index_out_of_range}},
      {"count changed", {fragment(3, 0, {}), fragment(2, 1, {})}, {}, SI{split_detail::count_changed}},
      {"stream lacks header", {fragment(2, 0, {0xFE, 0xFF, 0xFF, 0xFF}), fragment(2, 1, {'x'})}, {},
       SI{split_detail::lacked_header}},
      {"short stream", {fragment(1, 0, {0xFF, 0xFF})}, {}, truncated(4, 2)},
  };
  for (auto& c : cases) {
    auto r = feed_all(c.datagrams);
    if (c.error) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), *c.error) << c.what << ": " << r.error().message();
    } else {
      ASSERT_TRUE(r) << c.what << ": " << r.error().message();
      EXPECT_EQ(*r, c.body) << c.what;
    }
  }
}

TEST(ReplyAssembler, DuplicatesCountTowardsTheSizeLimit) {
  // 255 distinct full fragments carry less than 1 MiB; copies of one fragment go past it.
  Bytes payload(kMaxDatagram - 12, 'x');
  Bytes d = fragment(2, 0, payload);
  // The size field is zeroed, yet each feed counts the whole payload, as the expected feed count
  // shows; 12 is the split header length 4 + 4 + 1 + 1 + 2.
  d[10] = 0, d[11] = 0;
  ReplyAssembler a;
  std::size_t fed = 0;
  // Starting as a success that holds nullopt lets the loop run; the cap of 1000 feeds bounds the
  // loop if the limit never trips.
  QueryResult<std::optional<Bytes>> r = std::optional<Bytes>();
  while (r && fed < 1000) {
    r = a.feed(d);
    ++fed;
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), QueryError{QueryError::SplitInconsistent{split_detail::size_limit}});
  // The feed that carries the total past kMaxSplitPayload fails, so the count is the number of
  // whole payloads that fit plus one, even though every feed repeats fragment 0 of 2.
  EXPECT_EQ(fed, kMaxSplitPayload / payload.size() + 1);
  // 255 distinct fragments of this size stay under the cap, so only duplicates can reach it.
  EXPECT_LT(255 * payload.size(), kMaxSplitPayload);
}

}  // namespace
}  // namespace zora_veve::a2s

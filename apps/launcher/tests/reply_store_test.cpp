#include "platform/shell/reply_store.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <string>

#include "platform/shell/bridge.hpp"

namespace corvale::shell {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

std::string uri(const std::string& path) { return std::string(app_origin) + path; }

}  // namespace

// The text inside one gzip stream; none unless it is exactly one whole stream.
std::optional<std::string> gunzip(std::string_view packed) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  char buf[1 << 16];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  bool whole = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

namespace {

TEST(Gzip, ComesBackWhole) {
  std::mt19937 random(7);
  std::string noise(300'000, '\0');  // does not shrink: the output buffer has to grow
  for (auto& c : noise) c = static_cast<char>(random());
  std::string json;
  for (int i = 0; i < 20'000; ++i) {
    json += R"({"name":"Server )" + std::to_string(i) + R"(","players":12},)";
  }
  for (const std::string& text : {std::string(), std::string("{}"), noise, json}) {
    auto packed = gzip(text);
    ASSERT_TRUE(packed) << text.size();
    EXPECT_TRUE(packed->starts_with("\x1f\x8b")) << text.size();
    EXPECT_EQ(gunzip(*packed), text) << text.size();
  }
  EXPECT_LT(gzip(json)->size(), json.size() / 4);
}

TEST(ReplyStore, AReplyIsFetchedOnceByItsOwnDocument) {
  ReplyStore store(kToken);
  std::string path = store.put(3, R"({"servers":[]})");
  EXPECT_EQ(path, std::string("/__reply/") + kToken + "/1");
  EXPECT_TRUE(ReplyStore::is_reply_path(path));

  // Another document (the page was reloaded) gets nothing, and takes nothing away.
  EXPECT_EQ(store.take(uri(path), 4), std::nullopt);
  EXPECT_EQ(store.take(uri(path), 3), std::optional<std::string>(R"({"servers":[]})"));
  // A second fetch of the same address finds nothing.
  EXPECT_EQ(store.take(uri(path), 3), std::nullopt);
  EXPECT_EQ(store.waiting(), 0u);
}

TEST(ReplyStore, AddressesThatWereNotHandedOutFindNothing) {
  ReplyStore store(kToken);
  std::string path = store.put(1, "[1]");
  const std::string t = kToken;
  for (const std::string& asked : {
           "corvale://other/__reply/" + t + "/1",           // another origin
           "corvale://app.example/__reply/" + t + "/1",     // an origin that starts alike
           "https://app/__reply/" + t + "/1",               // another scheme
           uri("/__reply/ffffffffffffffffffffffffffffffff/1"),  // a wrong token
           uri("/__reply/" + t.substr(0, 31) + "/1"),       // part of the token
           uri("/__reply/" + t + "0/1"),                    // more than the token
           uri("/__reply//1"),                              // no token
           uri("/__reply/" + t + "/2"),                     // a number not handed out
           uri("/__reply/" + t + "/01"),                    // the number written otherwise
           uri("/__reply/" + t + "/1?x=1"),                 // anything after it
           uri("/__reply/" + t + "/1/"),
           uri("/__reply/" + t + "/"),
           uri("/index.html"),
       }) {
    EXPECT_EQ(store.take(asked, 1), std::nullopt) << asked;
  }
  // None of those took the reply away.
  EXPECT_EQ(store.take(uri(path), 1), std::optional<std::string>("[1]"));
}

TEST(ReplyStore, RepliesOfAnEarlierDocumentAndTheOldestOfTooManyAreDropped) {
  ReplyStore store(kToken);
  std::string first = store.put(1, "a");
  std::string second = store.put(2, "b");
  store.drop_before(2);
  EXPECT_EQ(store.take(uri(first), 1), std::nullopt);
  EXPECT_EQ(store.take(uri(second), 2), std::optional<std::string>("b"));

  std::string oldest = store.put(2, "0");
  for (std::size_t i = 1; i < ReplyStore::max_waiting; ++i) store.put(2, "x");
  EXPECT_EQ(store.waiting(), ReplyStore::max_waiting);
  std::string newest = store.put(2, "last");
  EXPECT_EQ(store.waiting(), ReplyStore::max_waiting);
  EXPECT_EQ(store.take(uri(oldest), 2), std::nullopt);
  EXPECT_EQ(store.take(uri(newest), 2), std::optional<std::string>("last"));
}

}  // namespace
}  // namespace corvale::shell

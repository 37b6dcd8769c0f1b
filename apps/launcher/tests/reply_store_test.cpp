#include "platform/shell/reply_store.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/shell/bridge.hpp"

namespace corvale::shell {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

std::string uri(const std::string& path) { return std::string(app_origin) + path; }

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

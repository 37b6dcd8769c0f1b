// The fake fleet itself: it stops by itself when its lifetime ends.
#include <chrono>

#include <gtest/gtest.h>

#include "dayz-core/a2s/info.hpp"
#include "dayz-core/a2s/query.hpp"
#include "fleet.hpp"
#include "run.hpp"

namespace zora_veve::a2s {
namespace {

namespace fake = corvale::fakes::a2s;
using namespace std::chrono_literals;

TEST(FakeFleet, StopsByItselfWhenItsLifetimeEnds) {
  // A lifetime far longer than one loopback query, so that a loaded machine still gets its
  // answer in before the end.
  fake::Fleet fleet(fake::Fleet::Options{.lifetime = 2s});
  std::string server = fleet.add("127.0.0.1", 0, {});
  EXPECT_TRUE(testing::run(query(testing::addr(server), {100ms, 0}, kInfoQuery)));
  auto start = std::chrono::steady_clock::now();
  fleet.wait();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // it ends by itself
  EXPECT_TRUE(fleet.stopped());
  EXPECT_THROW(fleet.add("127.0.0.1", 0, {}), std::exception);
  // Its port is closed now: a query is refused at once.
  auto after = testing::run(query(testing::addr(server), {100ms, 0}, kInfoQuery));
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().is<QueryError::Io>());
  EXPECT_EQ(fleet.request_count(), 1u);
}

}  // namespace
}  // namespace zora_veve::a2s

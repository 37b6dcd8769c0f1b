// The application state as start-up builds it, and the waiting primitives it is made of.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "commands/app_state.hpp"
#include "dayz-core/roster/backend.hpp"
#include "fake_app.hpp"
#include "runtime/async_sync.hpp"

namespace corvale::commands {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using runtime::AsyncSemaphore;
using runtime::AsyncShared;

// Waits until `done` holds, for at most 10 s.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

TEST(AsyncSemaphore, HandsPermitsToWaitersInOrder) {
  asio::thread_pool pool(4);
  AsyncSemaphore sem(2);
  auto a = sem.try_acquire();
  auto b = sem.try_acquire();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(sem.try_acquire());
  EXPECT_EQ(sem.available(), 0u);

  // Each waiter keeps its permit until the test lets it go, so what the test sees after a
  // release does not depend on how fast the pool runs the waiter.
  std::mutex mu;
  std::vector<int> order;
  std::promise<void> go[3];
  std::shared_future<void> may_go[3] = {go[0].get_future().share(), go[1].get_future().share(),
                                        go[2].get_future().share()};
  auto holders = [&] {
    std::lock_guard lock(mu);
    return order;
  };
  for (int i = 0; i < 3; ++i) {
    // Queue the waiters one after the other so their order is known.
    asio::co_spawn(
        pool,
        [&, i]() -> asio::awaitable<void> {
          auto permit = co_await sem.acquire();
          {
            std::lock_guard lock(mu);
            order.push_back(i);
          }
          may_go[i].wait();  // a test-only block: holds the permit without awaiting
        },
        asio::detached);
    ASSERT_TRUE(eventually([&] { return sem.waiting() == static_cast<size_t>(i + 1); }));
  }
  // A permit given back goes to the first waiter, not to a newcomer.
  a->release();
  EXPECT_FALSE(sem.try_acquire());
  EXPECT_EQ(sem.available(), 0u);
  EXPECT_EQ(sem.waiting(), 2u);
  ASSERT_TRUE(eventually([&] { return holders().size() == 1; }));
  EXPECT_EQ(holders(), (std::vector<int>{0}));

  b->release();
  EXPECT_FALSE(sem.try_acquire());
  EXPECT_EQ(sem.waiting(), 1u);
  ASSERT_TRUE(eventually([&] { return holders().size() == 2; }));
  EXPECT_EQ(holders(), (std::vector<int>{0, 1}));

  // The first waiter's permit passes on to the last one.
  go[0].set_value();
  ASSERT_TRUE(eventually([&] { return holders().size() == 3; }));
  EXPECT_EQ(holders(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(sem.available(), 0u);
  EXPECT_EQ(sem.waiting(), 0u);

  go[1].set_value();
  go[2].set_value();
  pool.join();
  EXPECT_EQ(sem.available(), 2u);
}

TEST(AsyncSemaphore, NeverMoreHoldersThanPermits) {
  asio::thread_pool pool(8);
  AsyncSemaphore sem(5);
  std::atomic<int> inside{0}, most{0}, done{0}, entered{0};
  // The first five holders wait for each other, so that all five permits are held at once
  // however the pool schedules them.
  std::latch first_five(5);
  for (int i = 0; i < 200; ++i) {
    asio::co_spawn(
        pool,
        [&]() -> asio::awaitable<void> {
          auto permit = co_await sem.acquire();
          int now = ++inside;
          for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          if (entered++ < 5) first_five.arrive_and_wait();  // a test-only block
          asio::steady_timer t(co_await asio::this_coro::executor, 1ms);
          co_await t.async_wait(asio::use_awaitable);
          --inside;
          ++done;
        },
        asio::detached);
  }
  pool.join();
  EXPECT_EQ(done, 200);
  EXPECT_EQ(most, 5);
  EXPECT_EQ(sem.available(), 5u);
}

TEST(AsyncEvent, WaitersResumeOnceSetAndLaterWaitsEndAtOnce) {
  asio::thread_pool pool(4);
  runtime::AsyncEvent event;
  std::atomic<int> resumed{0};
  auto waiter = [&]() -> asio::awaitable<void> {
    co_await event.wait();
    ++resumed;
  };
  for (int i = 0; i < 50; ++i) asio::co_spawn(pool, waiter, asio::detached);
  EXPECT_EQ(resumed, 0);
  EXPECT_FALSE(event.is_set());
  event.set();
  event.set();  // a second set changes nothing
  EXPECT_TRUE(eventually([&] { return resumed == 50; }));
  asio::co_spawn(pool, waiter, asio::detached);
  pool.join();
  EXPECT_EQ(resumed, 51);
}

TEST(AsyncRwLock, ReadersShareWritersExclude) {
  asio::thread_pool pool(4);
  AsyncShared<int> value(0);
  auto r1 = value.try_read();
  auto r2 = value.try_read();
  ASSERT_TRUE(r1 && r2);  // readers together

  std::atomic<bool> wrote{false};
  asio::co_spawn(
      pool,
      [&]() -> asio::awaitable<void> {
        auto w = co_await value.write();
        *w = 7;
        wrote = true;
      },
      asio::detached);
  // A waiting writer keeps new readers out; it waits for both readers.
  ASSERT_TRUE(eventually([&] { return !value.try_read(); }));
  EXPECT_FALSE(wrote);
  r1.reset();
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(wrote);
  r2.reset();
  ASSERT_TRUE(eventually([&] { return wrote.load(); }));
  auto r3 = value.try_read();
  ASSERT_TRUE(r3);
  EXPECT_EQ(**r3, 7);
  r3.reset();
  pool.join();
}

TEST(AsyncRwLock, WaitingReadersEnterTogetherAfterTheWriter) {
  asio::thread_pool pool(4);
  AsyncShared<int> value(0);
  std::promise<void> release_writer;
  auto writer_may_go = release_writer.get_future().share();
  std::atomic<bool> writing{false};
  asio::co_spawn(
      pool,
      [&]() -> asio::awaitable<void> {
        auto w = co_await value.write();
        writing = true;
        writer_may_go.wait();  // a test-only block: holds the lock without awaiting
        *w = 1;
      },
      asio::detached);
  ASSERT_TRUE(eventually([&] { return writing.load(); }));
  std::atomic<int> readers_in{0}, together{0};
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    asio::co_spawn(
        pool,
        [&]() -> asio::awaitable<void> {
          auto r = co_await value.read();
          EXPECT_EQ(*r, 1);
          ++readers_in;
          // All three hold the read lock at once.
          for (int k = 0; k < 5000 && readers_in < 3; ++k) std::this_thread::sleep_for(1ms);
          if (readers_in == 3) ++together;
          ++done;
        },
        asio::detached);
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(readers_in, 0);
  release_writer.set_value();
  pool.join();
  EXPECT_EQ(done, 3);
  EXPECT_EQ(together, 3);
}

zora_veve::roster::RosterSource service_source(std::string base) {
  return {zora_veve::roster::RosterService(std::move(base))};
}

TEST(AppStateCreate, StartsWithTheFixedSettings) {
  AppState::Options options;
  options.roster = service_source("http://127.0.0.1:9");
  options.locate = [] {
    return zora_veve::Result<SteamPaths, LocateError>(
        SteamPaths{"/s", "/l", "/l/steamapps/common/DayZ", "/l/steamapps/workshop/content/221100"});
  };
  auto state = AppState::create(std::move(options));
  ASSERT_TRUE(state->roster.service());
  EXPECT_EQ(state->roster.service()->base_url(), "http://127.0.0.1:9");
  ASSERT_TRUE(state->steam_paths);
  EXPECT_EQ(state->steam_paths->library_root, "/l");
  EXPECT_EQ(state->query_options.timeout, 1500ms);
  EXPECT_EQ(state->query_options.retries, 1u);
  EXPECT_EQ(state->query_semaphore.available(), 64u);
  auto cache = state->roster_cache.try_read();
  ASSERT_TRUE(cache);
  EXPECT_EQ((*cache)->size(), 0u);
  EXPECT_EQ((*cache)->max_age, 60s);
  EXPECT_FALSE((*cache)->fetched_at);
  EXPECT_FALSE((*cache)->farms);
}

TEST(AppStateCreate, LocatingFailureIsOneWarning) {
  corvale::testing::LogCapture log;
  AppState::Options options;
  options.roster = service_source("http://127.0.0.1:9");
  options.locate = [] {
    return zora_veve::Result<SteamPaths, LocateError>(
        zora_veve::fail(LocateError::of(LocateError::Kind::NoDayz)));
  };
  auto state = AppState::create(std::move(options));
  EXPECT_FALSE(state->steam_paths);
  int warnings = 0;
  for (const auto& line : log.lines()) {
    if (line.find("WARN") == std::string::npos) continue;
    ++warnings;
    EXPECT_NE(line.find("corvale::commands"), std::string::npos) << line;
    EXPECT_NE(line.find("could not locate Steam/DayZ: Steam is installed but DayZ (app 221100) "
                        "is not in any library"),
              std::string::npos)
        << line;
  }
  EXPECT_EQ(warnings, 1);
}

}  // namespace
}  // namespace corvale::commands

// The fake Steamworks library behind a connector of a test's own, with a virtual clock whose
// sleeps move the fake's time too, so waits of minutes take no real time.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "fake_steam.hpp"
#include "platform/steamworks.hpp"
#include "steam_client.hpp"

namespace corvale::testing {

class FakeClock final : public steam::Clock {
 public:
  explicit FakeClock(fakes::FakeSteam& fake) : fake_(fake) {}
  std::chrono::steady_clock::time_point now() override {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns_.load()));
  }
  void sleep_for(std::chrono::steady_clock::duration d) override {
    advance(d);
    sleeps_.fetch_add(1);
  }
  void advance(std::chrono::steady_clock::duration d) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    ns_.fetch_add(ns);
    fake_.advance_ms(static_cast<uint64_t>(ns / 1'000'000));
  }
  int sleeps() const { return sleeps_.load(); }

 private:
  fakes::FakeSteam& fake_;
  // Starts well away from zero, like a real monotonic clock.
  std::atomic<int64_t> ns_{int64_t{1'000'000} * 1'000'000'000};
  std::atomic<int> sleeps_{0};
};

inline steam::Connector::Loader fake_loader(const char* file = fakes::kFakeSteamApi) {
  return [file] { return platform::steamworks::load({{file}}); };
}

class SteamTest : public ::testing::Test {
 protected:
  steam::Connector& connector() {
    if (!connector_) connector_ = std::make_unique<steam::Connector>(steam::Connector::Options{fake_loader(), &clock});
    return *connector_;
  }
  std::shared_ptr<steam::SteamClient> client() { return connector().client(); }

  fakes::FakeSteam fake;
  FakeClock clock{fake};

 private:
  std::unique_ptr<steam::Connector> connector_;
};

}  // namespace corvale::testing

// The alerts task: one cycle's decisions as pure functions over tables, and the loop in
// virtual time against scripted servers, a scripted friends list and a recording notifier.
#include "alerts_loop.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>

#include "fake_app.hpp"

namespace corvale::alerts {
namespace {

namespace asio = boost::asio;
namespace a2s = zora_veve::a2s;
using zora_veve::net::SocketAddr;
using namespace std::chrono_literals;

// Dereferences the parse result without a check, so every text given here must be a valid socket
// address.
SocketAddr addr(std::string_view text) { return *zora_veve::net::parse_socket_addr(text); }

// With `keywords` false the info carries no keywords at all, which differs from keywords present
// with no queue size; the table below uses both forms.
a2s::ServerInfo info(unsigned players, unsigned max, std::optional<uint16_t> queue = std::nullopt,
                     std::string name = "Alpha", bool keywords = true) {
  a2s::ServerInfo i;
  // Counts are narrowed to uint8_t, so 61 still fits and can stand for a server reporting more
  // players than its maximum.
  i.players = static_cast<uint8_t>(players);
  i.max_players = static_cast<uint8_t>(max);
  i.name = std::move(name);
  if (keywords) {
    i.keywords.emplace();
    i.keywords->queue_size = queue;
  }
  return i;
}

// A slot alert carries no friend name, hence the empty second member of the reason.
Alert slot_alert(std::string addr_text, uint16_t port, std::string name) {
  return {{AlertKind::Slot, {}}, std::move(addr_text), port, std::move(name)};
}

// ---- One pass, pure -------------------------------------------------------------------------

TEST(AlertsSlot, FreeSlotTable) {
  struct Case {
    a2s::ServerInfo info;
    bool slot;
  };
  // The expectations pin the rule: full, overfull or zero-maximum servers never have a slot; a
  // queue can cancel free places (10 of 60 with a queue of 3 has none), yet an empty server with a
  // queue of 5 does; no keywords, no queue size or a queue of 0 leave 59 of 60 counted as a slot.
  const Case cases[] = {
      {info(0, 60, 5), true},   {info(10, 60, 3), false},
      {info(59, 60, std::nullopt, "x", false), true},
      {info(59, 60, std::nullopt), true}, {info(59, 60, 0), true},
      {info(60, 60), false},    {info(61, 60), false},
      {info(0, 0), false},
  };
  // Counts are printed as int because uint8_t would be streamed as a character.
  for (const auto& c : cases) {
    EXPECT_EQ(has_free_slot(c.info), c.slot)
        << int(c.info.players) << "/" << int(c.info.max_players);
  }
}

TEST(AlertsServerPass, StandingTransitions) {
  const SocketAddr a = addr("1.2.3.4:2303");
  struct Case {
    Standing before;
    uint8_t misses_before;
    std::optional<a2s::ServerInfo> answer;
    Standing after;  // when still watched
    std::optional<AlertKind> alert;
  };
  // A single miss is tolerated and a second makes any standing Down; an answer resets the count;
  // only Full to Open (Slot) and Down to Open (Back) produce alerts, and Down to Full is silent.
  const Case cases[] = {
      {Standing::Open, 0, std::nullopt, Standing::Open, {}},
      {Standing::Open, 1, std::nullopt, Standing::Down, {}},
      {Standing::Open, 0, info(60, 60), Standing::Full, {}},
      {Standing::Open, 0, info(10, 60), Standing::Open, {}},
      {Standing::Full, 0, std::nullopt, Standing::Full, {}},
      {Standing::Full, 1, std::nullopt, Standing::Down, {}},
      {Standing::Full, 1, info(60, 60), Standing::Full, {}},
      {Standing::Full, 0, info(10, 60), Standing::Open, AlertKind::Slot},
      {Standing::Down, 0, std::nullopt, Standing::Down, {}},
      {Standing::Down, 5, std::nullopt, Standing::Down, {}},
      {Standing::Down, 5, info(60, 60), Standing::Full, {}},
      {Standing::Down, 5, info(10, 60), Standing::Open, AlertKind::Back},
  };
  for (const auto& c : cases) {
    Alerts alerts;
    alerts.watched[a] = {"Alpha", 2302, c.before, c.misses_before};
    // The results map an address to its answer, with none meaning no answer; the returned list
    // holds only the alerts that are due.
    auto due = apply_server_results(alerts, {{a, c.answer}});
    if (c.alert) {
      ASSERT_EQ(due.size(), 1u);
      EXPECT_EQ(due[0].addr, a);
      EXPECT_EQ(due[0].alert, (Alert{{*c.alert, {}}, "1.2.3.4:2303", 2302, "Alpha"}));
      EXPECT_TRUE(alerts.watched.empty()) << "an alerted watch is removed";
    } else {
      EXPECT_TRUE(due.empty());
      ASSERT_EQ(alerts.watched.count(a), 1u);
      EXPECT_EQ(alerts.watched[a].standing, c.after);
      // An answer resets the count to 0 and a miss adds one, e.g. Open with 1 miss and no answer
      // becomes 2 misses and Down.
      uint8_t misses = c.answer ? 0 : static_cast<uint8_t>(c.misses_before + 1);
      EXPECT_EQ(alerts.watched[a].misses, misses);
    }
  }
}

TEST(AlertsServerPass, MissesStopAt255) {
  const SocketAddr a = addr("1.2.3.4:2303");
  Alerts alerts;
  alerts.watched[a] = {"Alpha", 2302, Standing::Open, 0};
  // 300 misses would wrap a uint8_t to 44; the expectation shows the count saturates instead.
  for (int i = 0; i < 300; ++i) (void)apply_server_results(alerts, {{a, std::nullopt}});
  EXPECT_EQ(alerts.watched[a].misses, 255);
  EXPECT_EQ(alerts.watched[a].standing, Standing::Down);
}

TEST(AlertsFriendPass, WarmUpAndReAlertBoundaries) {
  Instant t0{};
  FriendWatch watch;
  Friend on{"Ann", "1.2.3.4:2303", 2302, 7};
  Friend menu{"Menu", std::nullopt, 0, 8};
  // The warm-up lasts 30 s from the watch's start: 29.9 s is still cold and 30 s is warm.
  EXPECT_FALSE(friend_pass_warm(watch, t0));
  // While cold the filter records who was seen but alerts no one.
  EXPECT_TRUE(friend_alert_filter({on, menu}, watch, t0, false).empty());
  EXPECT_EQ(watch.friend_seen.count(8), 0u) << "friends off a server are not recorded";
  EXPECT_FALSE(friend_pass_warm(watch, t0 + 29900ms));
  EXPECT_TRUE(friend_pass_warm(watch, t0 + 30s));
  // Seen at 0; 599 s later: still silent; unseen 600 s: alerted.
  FriendWatch w2{{{7, t0}}, t0};
  // A friend last seen at t0 stays silent at 599 s; at 600 s the alert is due, and the seen time
  // moves to the alert time.
  EXPECT_TRUE(friend_alert_filter({on}, w2, t0 + 599s, true).empty());
  FriendWatch w3{{{7, t0}}, t0};
  EXPECT_EQ(friend_alert_filter({on}, w3, t0 + 600s, true).size(), 1u);
  EXPECT_EQ(w3.friend_seen[7], t0 + 600s);
  // A clock that went backwards counts as no time.
  FriendWatch w4{{{7, t0 + 1000s}}, t0 + 1000s};
  // With a start and a sighting at 1000 s and a now of 0, the elapsed time counts as zero: neither
  // warm nor due.
  EXPECT_FALSE(friend_pass_warm(w4, t0));
  EXPECT_TRUE(friend_alert_filter({on}, w4, t0, true).empty());
}

TEST(AlertsText, TitlesJsonAndLogForm) {
  Alert back{{AlertKind::Back, {}}, "1.2.3.4:2303", 2302, "Alpha <b>"};
  Alert pal{{AlertKind::Friend, "Ann \"A\""}, "[::1]:27016", 2302, ""};
  EXPECT_EQ(alert_title(slot_alert("x", 1, "")), "There's a slot open");
  EXPECT_EQ(alert_title(back), "It's back up");
  // The friend's name goes into the title verbatim, quotes included.
  EXPECT_EQ(alert_title(pal), "Ann \"A\" just got on DayZ");
  // In JSON the reason is a plain string for Slot and Back but an object holding the name for
  // Friend; quotes are escaped while markup such as "<b>" is left as it is.
  EXPECT_EQ(zora_veve::json::to_json(back),
            R"({"reason":"back","query_addr":"1.2.3.4:2303","game_port":2302,"server":"Alpha <b>"})");
  EXPECT_EQ(zora_veve::json::to_json(pal),
            R"({"reason":{"friend":"Ann \"A\""},"query_addr":"[::1]:27016","game_port":2302,"server":""})");
  EXPECT_EQ(alert_debug(pal), R"(Alert { reason: Friend("Ann \"A\""), query_addr: "[::1]:27016", )"
                              R"(game_port: 2302, server: "" })");
  EXPECT_EQ(alert_debug(slot_alert("1.2.3.4:2303", 2302, "A")),
            R"(Alert { reason: Slot, query_addr: "1.2.3.4:2303", game_port: 2302, server: "A" })");
}

// ---- The loop in virtual time ---------------------------------------------------------------

// Scripted servers and friends on one io_context; a wait moves the virtual clock on at once.
class AlertsLoop : public ::testing::Test {
 protected:
  // Answers per address, one per query; the last one repeats.
  std::map<SocketAddr, std::vector<std::optional<a2s::ServerInfo>>> servers;
  // The default answer of none stands for Steam being unavailable in every cycle.
  std::function<std::optional<std::vector<Friend>>(int at_secs)> friends = [](int) {
    return std::nullopt;
  };
  bool game_running = false;
  // Added once per round, when the last query in flight ends, so parallel queries cost it only
  // once.
  std::chrono::seconds query_cost{0};  // virtual time one round of queries takes
  std::function<void(const SocketAddr&)> during_query;
  // When set, a query waits until this many are in flight (or 10 s have passed): queries run
  // one after another would never get there.
  int gate_at = 0;
  // Called at the start of every wait, with the virtual time in seconds.
  std::function<void(int at_secs)> on_wait;

  Instant t{};
  std::vector<int> wait_starts;
  // Number of queries per address; it also indexes the scripted answers.
  std::map<SocketAddr, int> asked;
  int in_flight = 0, max_in_flight = 0, friends_calls = 0, game_checks = 0;
  struct Notified {
    int at;
    SocketAddr addr;
    Alert alert;
  };
  std::vector<Notified> notified;
  Alerts alerts;

  // Whole seconds since the virtual epoch, truncated; notification times and scripts use this
  // value.
  int secs() const { return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(t - Instant{}).count()); }

  void watch(std::string_view a, Standing s, std::string name = "Alpha") {
    watch_server(alerts, std::string(a), 2302, std::move(name), s);
  }

  // Runs `cycles` loop cycles, the first starting 10 s into virtual time, then returns when the
  // loop ends on the refused wait.
  void run(int cycles) {
    asio::io_context io;
    // The gate is a real timer, so a gated test that never reaches `gate_at` stalls for up to 10
    // real seconds instead of hanging.
    asio::steady_timer gate(io, 10s);
    bool gate_open = false;
    AlertsDeps deps;
    deps.query = [&, this](SocketAddr a) -> asio::awaitable<std::optional<a2s::ServerInfo>> {
      ++in_flight;
      max_in_flight = std::max(max_in_flight, in_flight);
      // Reaching the threshold opens the gate for all; cancelling the timer wakes queries already
      // waiting, and as_tuple keeps the cancellation from being thrown.
      if (gate_at && in_flight >= gate_at) {
        gate_open = true;
        gate.cancel();
      }
      if (gate_at && !gate_open) {
        co_await gate.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      // Suspends every query once so that queries started together are all in flight before any of
      // them ends.
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      if (during_query) during_query(a);
      --in_flight;
      if (in_flight == 0) t += query_cost;
      auto& answers = servers[a];
      // Answers are used in order and the last one repeats; an address with no script always goes
      // unanswered.
      int n = asked[a]++;
      if (answers.empty()) co_return std::nullopt;
      co_return answers[std::min<size_t>(static_cast<size_t>(n), answers.size() - 1)];
    };
    deps.friends = [this] {
      ++friends_calls;
      return friends(secs());
    };
    deps.game_running = [this] {
      ++game_checks;
      return game_running;
    };
    deps.notify = [this](const SocketAddr& a, const Alert& alert) {
      notified.push_back({secs(), a, alert});
    };
    int left = cycles;
    // Grants `cycles` waits; the next wait returns false, which ends the loop.
    deps.wait = [this, &left](std::chrono::steady_clock::duration d) -> asio::awaitable<bool> {
      if (left-- == 0) co_return false;
      wait_starts.push_back(secs());
      if (on_wait) on_wait(secs());
      // Time jumps forward by the whole wait at once, so a 10 s pause takes no real time.
      t += d;
      co_return true;
    };
    deps.now = [this] { return t; };
    deps.blocking = io.get_executor();
    // The loop is the only work on the io_context, so run returns once the loop has ended.
    asio::co_spawn(io, run_alerts(alerts, deps), asio::detached);
    io.run();
  }
};

TEST_F(AlertsLoop, FullServerWithAFreeSlotAlertsOnceThenIsNoLongerQueried) {
  const SocketAddr a = addr("1.2.3.4:2303"), b = addr("1.2.3.5:2303"), c = addr("1.2.3.6:2303");
  watch("1.2.3.4:2303", Standing::Full);
  watch("1.2.3.5:2303", Standing::Full, "Bravo");
  watch("1.2.3.6:2303", Standing::Full, "Charlie");
  servers[a] = {info(60, 60), info(59, 60, 0)};
  servers[b] = {info(60, 60)};
  servers[c] = {info(60, 60)};
  // Each query waits until all three are in flight, which only concurrent queries can reach.
  gate_at = 3;
  run(4);
  EXPECT_EQ(max_in_flight, 3) << "the watched servers are queried all at once";
  ASSERT_EQ(notified.size(), 1u);
  // Cycles run at 10 s and 20 s; the second answer, 59 of 60 with a queue of 0, is the slot.
  EXPECT_EQ(notified[0].at, 20);
  EXPECT_EQ(notified[0].addr, a);
  EXPECT_EQ(notified[0].alert, slot_alert("1.2.3.4:2303", 2302, "Alpha"));
  // Alpha is removed after its alert and so is queried twice, while Bravo is queried in all four
  // cycles.
  EXPECT_EQ(asked[a], 2);
  EXPECT_EQ(asked[b], 4);
  EXPECT_EQ(alerts.watched.count(a), 0u);
  unwatch_server(alerts, "1.2.3.4:2303");  // changes nothing
  EXPECT_EQ(alerts.watched.size(), 2u);
}

TEST_F(AlertsLoop, ServerThatWentDownAlertsWhenItIsBack) {
  const SocketAddr a = addr("1.2.3.4:2303");
  watch("1.2.3.4:2303", Standing::Open);
  servers[a] = {std::nullopt, std::nullopt, info(60, 60), info(10, 60), info(10, 60)};
  std::vector<Standing> standings;
  // Called before each wait, so it sees the standing left by the cycle that has just ended: 10 s
  // one miss, 20 s two, 30 s full; at 40 s the watch has already been removed by its alert.
  on_wait = [&](int at) {
    if (at == 0) return;
    if (alerts.watched.count(a)) standings.push_back(alerts.watched[a].standing);
    // Watched again after its alert, as down this time.
    if (at == 40) watch("1.2.3.4:2303", Standing::Down, "Again");
  };
  // Cycles at 10 to 50 s use answers 0 to 4; at 50 s the new Down watch gets 10 of 60 and so
  // raises Back.
  run(5);
  // Open, then one miss (still open), two (down), full without an alert, a slot.
  EXPECT_EQ(standings, (std::vector<Standing>{Standing::Open, Standing::Down, Standing::Full}));
  ASSERT_EQ(notified.size(), 2u);
  EXPECT_EQ(notified[0].at, 40);
  EXPECT_EQ(notified[0].alert.reason.kind, AlertKind::Slot) << "a down server that answered full";
  EXPECT_EQ(notified[1].at, 50);
  EXPECT_EQ(notified[1].alert, (Alert{{AlertKind::Back, {}}, "1.2.3.4:2303", 2302, "Again"}));
}

TEST_F(AlertsLoop, WatchesChangedWhileTheQueriesRun) {
  const SocketAddr a = addr("1.2.3.4:2303"), b = addr("1.2.3.5:2303");
  watch("1.2.3.4:2303", Standing::Full);
  watch("1.2.3.5:2303", Standing::Open);
  servers[a] = {info(1, 60)};
  servers[b] = {info(1, 60)};
  // Both watches change while their queries are still in flight: Alpha's result has no watch left
  // to judge, and Bravo's 1 of 60 is judged against the new Down standing.
  during_query = [this](const SocketAddr& q) {
    if (q.to_string() == "1.2.3.4:2303") unwatch_server(alerts, "1.2.3.4:2303");
    else watch("1.2.3.5:2303", Standing::Down, "Bravo again");
  };
  run(1);
  ASSERT_EQ(notified.size(), 1u) << "the removed watch is skipped, the new one judged";
  EXPECT_EQ(notified[0].alert, (Alert{{AlertKind::Back, {}}, "1.2.3.5:2303", 2302, "Bravo again"}));
  EXPECT_TRUE(alerts.watched.empty());
}

TEST_F(AlertsLoop, CyclesFollowTenSecondsAfterTheLastEnded) {
  watch("1.2.3.4:2303", Standing::Full);
  servers[addr("1.2.3.4:2303")] = {std::nullopt};
  query_cost = 3s;
  run(3);
  // Each 10 s wait starts 3 s after the previous one ended: 0, then 10 + 3, then 23 + 3.
  EXPECT_EQ(wait_starts, (std::vector<int>{0, 13, 26}));
}

TEST_F(AlertsLoop, FriendAlertsAfterTheWarmUp) {
  set_friend_alerts(alerts, true);
  // Ann plays from the start; Ben gets on at 50 s, on a server that answers; Cid at 60 s, on
  // one that does not; Dee is in the main menu.
  servers[addr("5.5.5.5:2303")] = {info(3, 60, std::nullopt, "Ben's server")};
  friends = [](int at) {
    std::vector<Friend> f{{"Ann", "4.4.4.4:2303", 2302, 1}, {"Dee", std::nullopt, 0, 4}};
    if (at >= 50) f.push_back({"Ben", "5.5.5.5:2303", 2402, 2});
    if (at >= 60) f.push_back({"Cid", "6.6.6.6:2303", 2502, 3});
    return std::optional(f);
  };
  run(8);
  // Ann is seen from the first cycle, during the warm-up, so she never gets an alert and her
  // server is never queried.
  EXPECT_EQ(asked.count(addr("4.4.4.4:2303")), 0u) << "no query for a friend not alerted";
  ASSERT_EQ(notified.size(), 2u);
  EXPECT_EQ(notified[0].at, 50);
  EXPECT_EQ(notified[0].addr, addr("5.5.5.5:2303"));
  EXPECT_EQ(notified[0].alert,
            (Alert{{AlertKind::Friend, "Ben"}, "5.5.5.5:2303", 2402, "Ben's server"}));
  EXPECT_EQ(notified[1].at, 60);
  // Cid's server has no script, so the query gets no answer and the server name stays empty.
  EXPECT_EQ(notified[1].alert, (Alert{{AlertKind::Friend, "Cid"}, "6.6.6.6:2303", 2502, ""}));
  // Two game checks for the two cycles that had a friend alert; cycles without one make no check.
  EXPECT_EQ(game_checks, 2);
}

// Ben is seen at 350 s, 310 s after he was last seen at 40 s, so there is no alert; at 970 s 620 s
// have passed since 350 s, so the alert is raised.
TEST_F(AlertsLoop, FriendIsAlertedAgainOnlyAfterTenMinutesUnseen) {
  set_friend_alerts(alerts, true);
  // Ben is on at 40 s, away from 50 s to 350 s (5 minutes), on again, away from 360 s until
  // 970 s (more than 10 minutes), on again.
  friends = [](int at) {
    std::vector<Friend> f{{"Ann", "4.4.4.4:2303", 2302, 1}};
    bool on = at == 40 || (at >= 350 && at < 360) || at >= 970;
    if (on) f.push_back({"Ben", "5.5.5.5:2303", 2402, 2});
    return std::optional(f);
  };
  run(100);
  ASSERT_EQ(notified.size(), 2u);
  EXPECT_EQ(notified[0].at, 40);
  EXPECT_EQ(notified[1].at, 970);
}

TEST_F(AlertsLoop, FriendAlertsAreDroppedWhileTheGameRuns) {
  set_friend_alerts(alerts, true);
  friends = [](int at) {
    std::vector<Friend> f{{"Ann", "4.4.4.4:2303", 2302, 1}};
    if (at >= 50) f.push_back({"Ben", "5.5.5.5:2303", 2402, 2});
    return std::optional(f);
  };
  // Ben gets on at 50 s while the game runs; the game ends at 60 s.
  game_running = true;
  // The cycle at 50 s still sees the game running; at 60 s Ben was seen only 10 s earlier, so no
  // alert follows.
  on_wait = [this](int at) { game_running = at < 60; };
  run(9);
  EXPECT_TRUE(notified.empty()) << "recorded while the game ran: not alerted after it ends";
  EXPECT_EQ(game_checks, 1);
}

// Ann is last seen at 40 s; the cycles from 50 to 690 s get no list; at 700 s 660 s have passed
// since then, so she is alerted. Re-enabling at 710 s starts a new warm-up that ends at 740 s, by
// which time Ann has been seen again at 720 and 730 s.
TEST_F(AlertsLoop, SteamAwayKeepsTheMemoryAndFriendsSwitchOffClearsIt) {
  set_friend_alerts(alerts, true);
  // Steam answers until 40 s, is away until 700 s, then answers again.
  friends = [](int at) -> std::optional<std::vector<Friend>> {
    if (at > 40 && at < 700) return std::nullopt;
    return std::vector<Friend>{{"Ann", "4.4.4.4:2303", 2302, 1}};
  };
  // Off for the cycle at 710 s, on again from 720 s: a fresh warm-up.
  on_wait = [this](int at) {
    if (at == 700) set_friend_alerts(alerts, false);
    if (at == 710) set_friend_alerts(alerts, true);
  };
  run(75);
  // Ann was recorded during the warm-up and last seen at 40 s: alerted at 700 s, not again
  // after the switch went off and on.
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0].at, 700);
  // The cycle at 710 s runs with friend alerts off and asks Steam nothing.
  EXPECT_EQ(friends_calls, 74) << "every cycle but the one with friend alerts off";
}

TEST_F(AlertsLoop, NoWatchesMeansNoQueriesButTheFriendPassRuns) {
  set_friend_alerts(alerts, true);
  run(2);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(friends_calls, 2);
}

}  // namespace
}  // namespace corvale::alerts

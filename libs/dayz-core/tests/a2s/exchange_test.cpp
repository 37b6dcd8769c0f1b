// The exchange against the fake fleet: challenges, split replies, faults, deadlines, retries.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include "dayz-core/a2s/info.hpp"
#include "dayz-core/a2s/players.hpp"
#include "dayz-core/a2s/query.hpp"
#include "dayz-core/a2s/rules.hpp"
#include "fleet.hpp"
#include "generate.hpp"
#include "run.hpp"

namespace zora_veve::a2s {
namespace {

namespace fake = corvale::fakes::a2s;
using namespace std::chrono_literals;
using testing::addr;
using testing::run;
using Clock = std::chrono::steady_clock;

// A 200 ms limit and one retry, so a failing exchange makes exactly two attempts.
constexpr QueryOptions kFast{std::chrono::milliseconds(200), 1};

class ExchangeTest : public ::testing::Test {
 protected:
  // One fleet serves every test in the suite; each test adds its own servers, so recorded requests
  // never mix between tests.
  static void SetUpTestSuite() { fleet_ = new fake::Fleet(fake::Fleet::Options{.lifetime = 10min}); }
  static void TearDownTestSuite() {
    delete fleet_;
    fleet_ = nullptr;
  }

  // A realistic server whose replies on every request type behave as `b`.
  static fake::ServerScript script(const fake::Behaviour& b) {
    fake::ServerScript s = fake::realistic_server(7, 3, {});
    s.all(b);
    return s;
  }
  static std::string add(const fake::ServerScript& s, const std::string& ip = "127.0.0.1") {
    // Returns the server's address text, which the tests pass to addr() and to the fleet's
    // requests().
    return fleet_->add(ip, 0, s);
  }

  static fake::Fleet* fleet_;
};
fake::Fleet* ExchangeTest::fleet_ = nullptr;

// The requests the fleet has recorded for `server` once it has read at least `n`: the last
// request of an exchange that gave up may still wait in the fleet's socket.
std::vector<fake::Request> requests_read(const fake::Fleet& fleet, const std::string& server,
                                         std::size_t n) {
  // Polls for up to about ten seconds and then returns whatever was recorded, so a missing request
  // shows as a size mismatch rather than a hang.
  for (int i = 0; i < 1000 && fleet.requests(server).size() < n; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fleet.requests(server);
}

// Runs the raw rules exchange to completion and returns the reply bytes with their ping.
QueryResult<Timed<Bytes>> rules_exchange(const std::string& server, QueryOptions options = kFast) {
  return run(exchange(addr(server), options, kRulesQuery.request));
}

struct FaultCase {
  const char* what;
  fake::Behaviour behaviour;
  const char* error;  // nullptr: the reply arrives whole
  // The total number of requests the fleet should read, summed over all attempts.
  std::size_t requests;
  QueryOptions options = kFast;
};

fake::Behaviour with(fake::Fault f, std::size_t fragment_size = 300) {
  fake::Behaviour b;
  b.fault = f;
  b.fragment_size = fragment_size;
  return b;
}
fake::Behaviour challenging(int n, std::size_t fragment_size = 0) {
  fake::Behaviour b;
  b.challenges = n;
  b.fragment_size = fragment_size;
  return b;
}

TEST_F(ExchangeTest, ServerBehaviours) {
  using F = fake::Fault;
  const char* timeout = "server did not respond within the timeout";
  fake::Behaviour silent, late;
  silent.silent = true;
  late.delay = 500ms;
  // Challenge counts work like this: one challenge costs one extra request per attempt. Four
  // challenges make each attempt fail after four requests, so two attempts give 8. Every other
  // failing case sends one request per attempt, 2 in all.
  const FaultCase cases[] = {
      {"direct", {}, nullptr, 1},
      {"one challenge", challenging(1), nullptr, 2},
      {"three challenges", challenging(3), nullptr, 4},
      {"four challenges", challenging(4), "unexpected response header 0x41", 8},
      {"endless challenges", challenging(-1), "unexpected response header 0x41", 8},
      {"challenge then split", challenging(1, 300), nullptr, 2},
      {"short challenge", with(F::short_challenge), "needed 4 bytes but only 3 remain", 2},
      {"header only", with(F::header_only), "needed 1 bytes but only 0 remain", 2},
      {"wrong type", with(F::wrong_type), "unexpected response header 0x6d", 2},
      {"three bytes", with(F::tiny_datagram), "needed 4 bytes but only 3 remain", 2},
      {"zero marker", with(F::unknown_marker),
       "split response was inconsistent: unrecognised packet marker", 2},
      {"split", with(F::none), nullptr, 1},
      {"split reversed", with(F::split_reversed), nullptr, 1},
      {"split duplicated", with(F::split_duplicate), nullptr, 1},
      {"single after a fragment", with(F::single_after_fragment), nullptr, 1},
      {"index out of range", with(F::split_index_out_of_range),
       "split response was inconsistent: packet index out of range", 2},
      {"count changed", with(F::split_count_changed),
       "split response was inconsistent: packet count changed", 2},
      {"bzip2", with(F::split_bzip2), "bzip2-compressed responses are not supported", 2},
      {"stream without header", with(F::split_no_stream_header),
       "split response was inconsistent: reassembled stream lacked its header", 2},
      // Over a thousand datagrams: time enough for a loaded machine to take them in.
      {"flood of copies", with(F::split_flood),
       "split response was inconsistent: response exceeded size limit", 2, {2s, 1}},
      {"split header cut", with(F::split_short), "needed 1 bytes but only 0 remain", 2},
      {"missing fragment", with(F::split_missing), timeout, 2},
      {"silent", silent, timeout, 2},
      {"too late", late, timeout, 2},
  };
  // Each case gets a fresh server, so its recorded requests belong to that case alone.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::ServerScript s = script(c.behaviour);
    std::string server = add(s);
    auto r = rules_exchange(server, c.options);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      ASSERT_TRUE(r) << r.error().message();
      // without_type drops the reply's type byte, which the exchange does not return in value.
      EXPECT_EQ(r->value, fake::without_type(fake::encode_rules(s.rules)));
      EXPECT_GT(r->ping.count(), 0);
    }
    auto requests = requests_read(*fleet_, server, c.requests);
    ASSERT_EQ(requests.size(), c.requests);
    // Each attempt starts on a new socket without a challenge; a challenge is echoed.
    const std::size_t attempts = c.error ? 2 : 1, per_attempt = c.requests / attempts;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].type, kRulesRequest);
      EXPECT_TRUE(requests[i].payload.empty());
      if (i % per_attempt == 0) {
        EXPECT_EQ(requests[i].challenge, -1) << i;
      } else {
        EXPECT_NE(requests[i].challenge, -1) << i;
      }
    }
    if (attempts == 2) {
      // Different client addresses show that the retry used a new socket.
      EXPECT_NE(requests[0].client, requests[per_attempt].client);
    }
  }
}

TEST_F(ExchangeTest, OversizedDatagramIsJudgedAsCut) {
  std::string server = add(script(with(fake::Fault::oversize, 0)));
  auto r = rules_exchange(server);
  ASSERT_TRUE(r) << r.error().message();
  // The value is kMaxDatagram less the four header bytes and the type byte, as if the datagram had
  // been cut at that size.
  EXPECT_EQ(r->value.size(), kMaxDatagram - 4 - 1);
}

TEST_F(ExchangeTest, JunkNeverSucceeds) {
  // Random bytes behind valid single and split headers: they get past the header check into
  // the reassembly and the reply's type check, and never make a reply.
  std::set<std::string> errors;
  // Thirty random replies are enough for both header kinds to turn up among the errors.
  for (int i = 0; i < 30; ++i) {
    auto r = rules_exchange(add(script(with(fake::Fault::junk, 0))));
    ASSERT_FALSE(r) << i;
    errors.insert(r.error().message());
  }
  bool single = false, split = false;
  std::string seen;
  for (auto& e : errors) {
    seen += e + "; ";
    single |= e.starts_with("unexpected response header");
    // A junk split reply may never complete, so a timeout also counts as reaching the split path.
    split |= e.starts_with("split response") || e == "server did not respond within the timeout";
  }
  EXPECT_TRUE(single && split) << seen;
}

const char* const kTimeout = "server did not respond within the timeout";

struct AttemptsCase {
  const char* what;
  std::vector<fake::Behaviour> attempts;  // one per client socket, in order
  std::uint32_t retries;
  const char* error;  // nullptr: the reply arrives whole
  std::size_t requests;
};

void run_attempts(fake::Fleet& fleet, const AttemptsCase& c) {
  SCOPED_TRACE(c.what);
  fake::ServerScript s = fake::realistic_server(7, 3, {});
  // by_client scripts the clients in the order their sockets arrive; any later client gets this
  // default answer at once.
  s.all({});  // clients past the scripted ones get the answer at once
  s.by_client = c.attempts;
  std::string server = fleet.add("127.0.0.1", 0, s);
  auto r = rules_exchange(server, QueryOptions{std::chrono::milliseconds(200), c.retries});
  if (c.error) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
  } else {
    ASSERT_TRUE(r) << r.error().message();
    const Bytes reply = fake::encode_rules(s.rules);
    // Drops the type byte by hand, as without_type does above.
    EXPECT_EQ(r->value, Bytes(reply.begin() + 1, reply.end()));
  }
  auto requests = requests_read(fleet, server, c.requests);
  ASSERT_EQ(requests.size(), c.requests);
  std::set<std::string> clients;
  for (auto& q : requests) clients.insert(q.client);
  // Distinct clients for every request mean one request per attempt, so the cases here use only
  // behaviours that answer, or fail, in one request.
  EXPECT_EQ(clients.size(), c.requests);  // each attempt on a socket of its own
}

TEST_F(ExchangeTest, TheLastAttemptsErrorIsReturned) {
  using F = fake::Fault;
  fake::Behaviour silent;
  silent.silent = true;
  // The returned error is the last attempt's: "wrong type, then silent" ends in a timeout. Two
  // retries make three attempts, and a single scripted fault is followed by the default answer.
  const AttemptsCase cases[] = {
      {"wrong type, then silent", {with(F::wrong_type, 0), silent}, 1, kTimeout, 2},
      {"silent, then wrong type", {silent, with(F::wrong_type, 0)}, 1,
       "unexpected response header 0x6d", 2},
      {"cut split, then short challenge", {with(F::split_short, 0), with(F::short_challenge, 0)}, 1,
       "needed 4 bytes but only 3 remain", 2},
      {"three different faults", {with(F::wrong_type, 0), silent, with(F::split_bzip2, 300)}, 2,
       "bzip2-compressed responses are not supported", 3},
      {"a fault, then the answer", {with(F::split_count_changed, 300)}, 1, nullptr, 2},
  };
  for (auto& c : cases) run_attempts(*fleet_, c);
}

TEST_F(ExchangeTest, ANetworkErrorStartsTheNextAttempt) {
  // Refusals are made with ICMP, which needs a raw socket.
  if (!fake::Fleet::can_refuse()) GTEST_SKIP() << "no raw ICMP socket here (needs CAP_NET_RAW)";
  using F = fake::Fault;
  const fake::Behaviour refused = with(F::refused, 0);
  const char* refused_error = "network error: Connection refused";
  // A refusal ends only its own attempt; the exchange fails with it only when no attempt is left
  // or a later attempt is also refused.
  const AttemptsCase cases[] = {
      {"refused, then the answer", {refused}, 1, nullptr, 2},
      {"refused without retries", {refused}, 0, refused_error, 1},
      {"refused twice", {refused, refused}, 1, refused_error, 2},
      {"refused, then wrong type", {refused, with(F::wrong_type, 0)}, 1,
       "unexpected response header 0x6d", 2},
      {"wrong type, then refused", {with(F::wrong_type, 0), refused}, 1, refused_error, 2},
  };
  for (auto& c : cases) run_attempts(*fleet_, c);
}

TEST_F(ExchangeTest, ConcurrentSplitExchangesOnAThreadPool) {
  // A hundred exchanges at once on four threads, each reply in several datagrams: receive
  // completions and deadline cancellations interleave on all threads. Some replies arrive
  // just as their deadline passes, where a receive and its deadline complete together (the
  // ThreadSanitizer build sees a race there unless each exchange keeps to one strand).
  using F = fake::Fault;
  // A reply delayed by 50 ms while the deadlines below run from 48 to 52 ms, so some exchanges
  // succeed and some time out.
  fake::Behaviour at_the_deadline = with(F::none, 200);
  at_the_deadline.delay = 50ms;
  std::vector<fake::ServerScript> scripts;
  std::vector<std::string> servers;
  const fake::Behaviour kinds[] = {with(F::none, 200), with(F::split_reversed, 200),
                                   with(F::split_duplicate, 200), challenging(1, 200),
                                   with(F::split_missing, 200), at_the_deadline};
  for (auto& b : kinds) {
    scripts.push_back(script(b));
    servers.push_back(add(scripts.back()));
  }
  boost::asio::thread_pool pool(4);
  // Each slot stays empty until its coroutine finishes, so an exchange that never completed fails
  // the check at 926.
  std::vector<std::optional<QueryResult<Timed<Bytes>>>> results(100);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::size_t k = i % servers.size();
    // The missing fragment ends at its deadline; the last kind's deadline falls around its
    // reply; the others have time to spare.
    const auto timeout = k == 4   ? std::chrono::milliseconds(300)
                         : k == 5 ? std::chrono::milliseconds(48 + i % 5)
                                  : std::chrono::milliseconds(10000);
    // No retries, so each result comes from one attempt.
    const QueryOptions options{timeout, 0};
    boost::asio::co_spawn(
        pool,
        [&results, &servers, i, k, options]() -> boost::asio::awaitable<void> {
          results[i].emplace(
              co_await exchange(addr(servers[k]), options, kRulesQuery.request));
        },
        boost::asio::detached);
  }
  pool.join();
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::size_t k = i % servers.size();
    ASSERT_TRUE(results[i]) << i;
    auto& r = *results[i];
    // Kind 5 may go either way, but a failure must be the timeout and nothing else.
    if (k == 4 || (k == 5 && !r)) {
      ASSERT_FALSE(r) << i;
      EXPECT_EQ(r.error().message(), kTimeout) << i;
    } else {
      ASSERT_TRUE(r) << i << ": " << r.error().message();
      EXPECT_EQ(r->value, fake::without_type(fake::encode_rules(scripts[k].rules))) << i;
    }
  }
}

TEST_F(ExchangeTest, PingIsTheFastestCycleOfTheAttempt) {
  const QueryOptions options{std::chrono::milliseconds(3000), 0};
  fake::Behaviour slow_answer = challenging(1);
  // The slow cycle takes far longer than a loopback cycle on a loaded machine.
  slow_answer.delay = 1000ms;
  fake::Behaviour slow_challenge = challenging(1);
  slow_challenge.challenge_delay = 1000ms;
  for (auto& b : {slow_answer, slow_challenge}) {
    auto start = Clock::now();
    auto r = rules_exchange(add(script(b)), options);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_GE(Clock::now() - start, 1000ms);
    EXPECT_LT(r->ping, 1000ms);
  }
  fake::Behaviour slow;
  slow.delay = 50ms;
  // A single cycle delayed by 50 ms, so that cycle alone sets the ping.
  auto r = rules_exchange(add(script(slow)), options);
  ASSERT_TRUE(r);
  EXPECT_GE(r->ping, 50ms);
}

TEST_F(ExchangeTest, EveryFragmentMustArriveBeforeTheCycleDeadline) {
  // Each gap is shorter than the time limit; all of them together are longer.
  fake::Behaviour b = with(fake::Fault::none, 300);
  b.fragment_gap = 80ms;
  fake::ServerScript s = script(b);
  // More than four 300-byte fragments means at least four 80 ms gaps, 320 ms in all, past the 200
  // ms limit though each single gap is under it.
  ASSERT_GT(fake::encode_rules(s.rules).size(), 4 * 300u);
  std::string server = add(s);
  auto start = Clock::now();
  auto r = rules_exchange(server);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<QueryError::Timeout>());
  // Both attempts run to their full limit, hence at least 400 ms and two requests.
  EXPECT_GE(Clock::now() - start, 2 * kFast.timeout);
  EXPECT_EQ(requests_read(*fleet_, server, 2).size(), 2u);
}

TEST_F(ExchangeTest, MissingFragmentWithTheRealTimeLimit) {
  std::string server = add(script(with(fake::Fault::split_missing)));
  auto start = Clock::now();
  // The default options: the assertions expect two attempts lasting between 3 and 6 seconds
  // together.
  auto r = rules_exchange(server, QueryOptions{});
  auto elapsed = Clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "server did not respond within the timeout");
  EXPECT_GE(elapsed, 3s);
  EXPECT_LT(elapsed, 6s);
  auto requests = requests_read(*fleet_, server, 2);
  ASSERT_EQ(requests.size(), 2u);
  // Stamped when the fleet reads each request: on a loaded machine the first may be read a
  // few hundred milliseconds late, so only a wide bound holds.
  EXPECT_GE(requests[1].at - requests[0].at, 1000ms);
}

TEST_F(ExchangeTest, RetriesCount) {
  fake::Behaviour silent;
  silent.silent = true;
  for (std::uint32_t retries : {0u, 2u}) {
    std::string server = add(script(silent));
    // With a 50 ms limit, 0 retries give one request and 2 retries give three; each ends in a
    // timeout.
    auto r = rules_exchange(server, QueryOptions{std::chrono::milliseconds(50), retries});
    EXPECT_TRUE(r.error().is<QueryError::Timeout>());
    EXPECT_EQ(requests_read(*fleet_, server, retries + 1).size(), retries + 1);
  }
}

TEST_F(ExchangeTest, RefusedPortIsANetworkError) {
  boost::asio::io_context io;
  // Binding to port 0 takes a free port; closing the socket leaves that port without a listener,
  // so the server refuses the datagrams.
  boost::asio::ip::udp::socket probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  auto port = probe.local_endpoint().port();
  probe.close();
  auto r = rules_exchange("127.0.0.1:" + std::to_string(port));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<QueryError::Io>());
  EXPECT_EQ(r.error().message(), "network error: Connection refused");
}

TEST_F(ExchangeTest, DistinctLoopbackHostsAndIpv6) {
  std::string second = add(script({}), "127.0.0.2");
  EXPECT_EQ(second.rfind("127.0.0.2:", 0), 0u);
  EXPECT_TRUE(rules_exchange(second));
  std::string v6;
  try {
    // add throws when the host has no IPv6 loopback; the test is then skipped rather than failed.
    v6 = add(script({}), "::1");
  } catch (const std::exception& e) {
    GTEST_SKIP() << "no IPv6 loopback: " << e.what();
  }
  EXPECT_EQ(v6.rfind("[::1]:", 0), 0u);
  auto r = rules_exchange(v6);
  ASSERT_TRUE(r) << r.error().message();
  auto requests = fleet_->requests(v6);
  ASSERT_EQ(requests.size(), 1u);
  // The client side also uses IPv6, so the exchange opened a socket of the server's family.
  EXPECT_EQ(requests[0].client.rfind("[::1]:", 0), 0u);
}

TEST_F(ExchangeTest, AbandonedExchangeEndsAtOnce) {
  using namespace boost::asio::experimental::awaitable_operators;
  fake::Behaviour silent;
  silent.silent = true;
  std::string server = add(script(silent));
  auto race = [&]() -> boost::asio::awaitable<bool> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 50ms);
    // The || operator cancels whichever operation loses; index 1 means the 50 ms timer won.
    auto winner = co_await (exchange(addr(server), QueryOptions{}, kRulesQuery.request) ||
                            timer.async_wait(boost::asio::use_awaitable));
    co_return winner.index() == 1;
  };
  auto start = Clock::now();
  EXPECT_TRUE(run(race()));
  // The cancelled exchange stops at once instead of waiting out its default time limit.
  EXPECT_LT(Clock::now() - start, 1s);
}

TEST_F(ExchangeTest, TypedQueries) {
  fake::ServerScript s = fake::realistic_server(11, 4, {});
  s.info.players = 3;
  // The players include a non-ASCII name, a negative score and an empty name.
  s.players = {{"Survivor", 5, 61.5f}, {"Ольга", -1, 0.25f}, {"", 0, 0}};
  s.on_players.challenges = 1;
  s.on_rules.challenges = 1;
  s.on_info.challenges = 1;
  fake::PayloadContent& p = *s.rules.payload;
  p.mods = {{0x01000001, 8, 0x00FF0000FF000001ull, "Escaped \x01 name"},
            {2, 0x13, 0, ""},
            {3, 4, 1559212036u, "CF"}};
  s.rules.chunk_size = 16;
  std::string server = add(s);

  auto info = run(query(addr(server), kFast, kInfoQuery));
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->value.name, s.info.name);
  EXPECT_EQ(info->value.players, 3);
  EXPECT_EQ(info->value.port, s.info.port);
  EXPECT_EQ(info->value.steam_id, s.info.steam_id);
  ASSERT_TRUE(info->value.keywords);
  EXPECT_EQ(info->value.keywords->raw, *s.info.keywords);

  auto players = run(query(addr(server), kFast, kPlayersQuery));
  ASSERT_TRUE(players) << players.error().message();
  ASSERT_EQ(players->value.size(), 3u);
  EXPECT_EQ(players->value[1], (Player{"Ольга", -1, 0.25f}));

  auto rules = run(query(addr(server), kFast, kRulesQuery));
  ASSERT_TRUE(rules) << rules.error().message();
  EXPECT_EQ(rules->value.island, s.info.map);
  // Of the three scripted mods, the decoded payload holds the first and the third.
  ASSERT_EQ(rules->value.payload.mods.size(), 2u);
  EXPECT_EQ(rules->value.payload.mods[0],
            (RulesMod{0x00FF0000FF000001ull, "Escaped \x01 name", 0x01000001}));
  EXPECT_EQ(rules->value.payload.mods[1], (RulesMod{1559212036u, "CF", 3}));

  auto requests = fleet_->requests(server);
  // One challenge per query type doubles each query, so indexes 0, 2 and 4 are the first requests
  // of info, players and rules in turn.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0].type, kInfoRequest);
  EXPECT_EQ(requests[0].payload, Bytes(std::begin(kInfoPayload), std::end(kInfoPayload)));
  EXPECT_EQ(requests[0].size, 29u);
  EXPECT_EQ(requests[2].type, kPlayerRequest);
  EXPECT_EQ(requests[4].type, kRulesRequest);
}

TEST_F(ExchangeTest, DecoderErrorsAreTheQueryError) {
  fake::ServerScript s = script({});
  s.on_info.body = Bytes{'I', 17, 'n', 'o', ' ', 'n', 'u', 'l'};
  s.on_rules.body = Bytes{'E', 1, 0, 1, 1, 0, 4, 0};  // payload version 4
  std::string server = add(s);
  EXPECT_EQ(run(query(addr(server), kFast, kInfoQuery)).error().message(), "string was not NUL-terminated");
  EXPECT_EQ(run(query(addr(server), kFast, kRulesQuery)).error().message(),
            "unsupported server browser protocol version 4");
  // The players query still succeeds, so a decoding error affects only its own query.
  EXPECT_EQ(run(query(addr(server), kFast, kPlayersQuery)).value().value.size(), s.players.size());
}

}  // namespace
}  // namespace zora_veve::a2s

/*
 * Tests the Steamworks client layer against a fake library: mapping init and result codes to
 * texts, building the library search path and loading the first usable file, and the connector
 * that retries a failed init on a whole-second gate and keeps a connection once made. They also
 * cover dispatching call results to handlers by call handle, listing friends in DayZ and reading
 * medium avatars. The SteamTest fixture provides `fake`, a `clock` the tests advance by hand, and
 * client()/connector() built on both. Each test scripts the fake's init outcomes or queued
 * callbacks, calls the code, and reads back the fake's call counts. LogCapture collects log lines
 * so a test can count how often a message appears.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstring>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "fake_app.hpp"
#include "steam_fixture.hpp"

namespace corvale::steam {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::LogCapture;
using testing::SteamTest;
using ::testing::HasSubstr;
namespace sw = platform::steamworks;

int count_lines(const std::vector<std::string>& lines, std::string_view text) {
  int n = 0;
  // Counts lines containing the text anywhere, not occurrences, so a line that repeats the text
  // counts once.
  for (const auto& l : lines) n += l.find(text) != std::string::npos;
  return n;
}

// ---- Texts ---------------------------------------------------------------------------------

TEST(SteamTexts, InitFailureAndResultCodes) {
  EXPECT_EQ(init_failure_text(1), "Some other failure");
  EXPECT_EQ(init_failure_text(2), "We cannot connect to Steam, steam probably isn't running");
  EXPECT_EQ(init_failure_text(3), "Steam client appears to be out of date");
  EXPECT_EQ(init_failure_text(7), "Steam client appears to be out of date");
  // Codes 3, 7 and -1, a negative one among them, all share the out-of-date text; only 1 and 2
  // have texts of their own among the codes tried.
  EXPECT_EQ(init_failure_text(-1), "Steam client appears to be out of date");

  struct Case {
    int32_t code;
    std::string text;
  } cases[] = {
      {2, "a generic failure from the steamworks API"},
      {3, "there isn't a network connection to steam or it failed to connect"},
      {5, "password or ticket is invalid"},
      {15, "access denied"},
      {37, "IO failure"},
      {71, "login denied due to exipred auth code"},
      {85, "two-factor authetication required for login"},
      {116, "access is denied because of a community cooldown (probably from support profile data resets)"},
      {126, "Cached credential was invalid - user must reauthenticate"},
      {128, "The data being accessed is not supported by this API"},
      {131, "retry the operation later"},
      // Codes without a text of their own still get one that names them.
      {0, "Steam answered with the unknown result code 0"},
      {1, "Steam answered with the unknown result code 1"},
      {4, "Steam answered with the unknown result code 4"},
      {127, "Steam answered with the unknown result code 127"},
      {132, "Steam answered with the unknown result code 132"},
      {-5, "Steam answered with the unknown result code -5"},
  };
  for (const auto& c : cases) EXPECT_EQ(result_text(c.code), c.text) << c.code;
  int known = 0;
  // Counts every code from -10 to 299 whose text is not the "unknown" fallback; 128 pins how many
  // codes in that range have their own text, so adding or dropping an entry fails here.
  for (int32_t code = -10; code < 300; ++code) known += result_text(code).find("unknown") == std::string::npos;
  EXPECT_EQ(known, 128);
}

// ---- Loading the library -------------------------------------------------------------------

TEST(SteamLibrary, SearchPathFromTheEnvironment) {
  auto env = [](std::map<std::string, std::string> vars) {
    return [vars](std::string_view k) -> std::optional<std::string> {
      auto it = vars.find(std::string(k));
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  };
  // An explicit library variable replaces the whole search path with that single file.
  auto chosen = sw::search_path(env({{"CORVALE_STEAMWORKS_LIBRARY", "/opt/x/libsteam_api.so"},
                                     {"HOME", "/home/u"}}),
                                "/usr/bin");
  EXPECT_EQ(chosen.files, std::vector<std::filesystem::path>{"/opt/x/libsteam_api.so"});

  // Without the variable, the install directory comes first, then places under HOME, and the bare
  // file name comes last so the system loader's own search is tried.
  auto usual = sw::search_path(env({{"HOME", "/home/u"}}), "/usr/lib/corvale");
  ASSERT_GE(usual.files.size(), 4u);
  EXPECT_EQ(usual.files.front(), "/usr/lib/corvale/libsteam_api.so");
  EXPECT_EQ(usual.files[1], "/home/u/.steam/root/linux64/libsteam_api.so");
  EXPECT_EQ(usual.files.back(), "libsteam_api.so");
  EXPECT_NE(std::find(usual.files.begin(), usual.files.end(),
                      "/home/u/.local/share/Steam/ubuntu12_64/libsteam_api.so"),
            usual.files.end());
  EXPECT_NE(std::find(usual.files.begin(), usual.files.end(), "/home/u/.steam/sdk64/libsteam_api.so"),
            usual.files.end());

  // With no HOME and no install directory, only the bare name remains.
  auto bare = sw::search_path(env({}), "");
  EXPECT_EQ(bare.files, std::vector<std::filesystem::path>{"libsteam_api.so"});
}

TEST(SteamLibrary, AbsentOrIncompleteMeansNoClientLoggedOnce) {
  LogCapture logs;
  auto not_a_library = std::filesystem::path(::testing::TempDir()) / "libsteam_api.so";
  std::ofstream(not_a_library) << "not a shared object\n";
  struct Case {
    const char* name;
    std::vector<std::filesystem::path> files;
    std::string log;
  } cases[] = {
      {"absent", {"/nonexistent/libsteam_api.so"}, "no Steamworks library (libsteam_api.so)"},
      {"incomplete", {fakes::kFakeSteamApiIncomplete},
       "it has no function SteamAPI_ManualDispatch_GetAPICallResult"},
      {"not a library", {not_a_library}, "could not load " + not_a_library.string()},
  };
  for (const auto& c : cases) {
    auto before = logs.lines().size();
    // Asking twice checks that a failed load is reported once and is not repeated on the second
    // request.
    Connector connector({[&] { return sw::load({c.files}); }, nullptr});
    EXPECT_EQ(connector.client(), nullptr) << c.name;
    EXPECT_EQ(connector.client(), nullptr) << c.name;
    auto lines = logs.lines();
    // The capture accumulates across cases, so only lines added since `before` belong to this
    // case.
    std::vector<std::string> mine(lines.begin() + static_cast<long>(before), lines.end());
    EXPECT_EQ(count_lines(mine, "Steam features are off"), 1) << c.name;
    EXPECT_EQ(count_lines(mine, c.log), 1) << c.name;
  }
}

TEST(SteamLibrary, TheFirstUsableLibraryOfThePathIsLoaded) {
  fakes::FakeSteam fake;
  // The first entry is missing and the second lacks a function, so success shows that loading
  // moves on to the third entry.
  auto lib = sw::load({{"/nonexistent/libsteam_api.so", fakes::kFakeSteamApiIncomplete,
                        fakes::kFakeSteamApi}});
  ASSERT_TRUE(lib) << lib.error();
  std::string message;
  EXPECT_EQ((*lib)->init_flat(message), 0);
  // The init call reaching the fake's counter proves the loaded library is the fake one.
  EXPECT_EQ(fake.calls("InitFlat"), 1);
}

// ---- The client slot -----------------------------------------------------------------------

TEST_F(SteamTest, RetryGateInWholeSeconds) {
  LogCapture logs;
  // One scripted init outcome is used per attempt: two failures with code 2, then success.
  fake.script_init({2, 2, 0});
  EXPECT_EQ(client(), nullptr);
  EXPECT_EQ(fake.calls("InitFlat"), 1);
  EXPECT_EQ(count_lines(logs.lines(),
                        "Steam is not available (We cannot connect to Steam, steam probably "
                        "isn't running); will retry"),
            1);

  // The gate compares whole seconds: 4999 ms truncates to 4, which is below 5, so no attempt is
  // made and nothing new is logged.
  clock.advance(4999ms);  // 4 whole seconds: no attempt, nothing logged
  EXPECT_EQ(client(), nullptr);
  EXPECT_EQ(fake.calls("InitFlat"), 1);
  EXPECT_EQ(count_lines(logs.lines(), "Steam is not available"), 1);

  // Reaching 5000 ms crosses the gate, so the second attempt runs, fails, and logs its line.
  clock.advance(1ms);  // 5 s: the second attempt, failing again
  EXPECT_EQ(client(), nullptr);
  EXPECT_EQ(fake.calls("InitFlat"), 2);
  EXPECT_EQ(count_lines(logs.lines(), "Steam is not available"), 2);

  // Four seconds after the second attempt is again under the gate, so the call count stays at 2.
  clock.advance(4s);
  EXPECT_EQ(client(), nullptr);
  EXPECT_EQ(fake.calls("InitFlat"), 2);

  clock.advance(1s);  // Steam has started meanwhile
  auto c = client();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(fake.calls("InitFlat"), 3);
  EXPECT_EQ(fake.calls("ManualDispatch_Init"), 1);
  EXPECT_EQ(count_lines(logs.lines(), "connected to Steam"), 1);
  // The message the library wrote stays out of the log.
  EXPECT_EQ(count_lines(logs.lines(), "fake: Steam is not running"), 0);
}

// Once connected, the client is returned as is, even an hour later and with a failing init
// scripted, with no new init and no shutdown.
TEST_F(SteamTest, ConnectionIsKeptOnceMade) {
  auto first = client();
  ASSERT_NE(first, nullptr);
  clock.advance(1h);
  fake.script_init({2});  // Steam would refuse now: it is not asked again
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client(), first);
  EXPECT_EQ(fake.calls("InitFlat"), 1);
  EXPECT_EQ(fake.calls("Shutdown"), 0);
}

TEST_F(SteamTest, EnvironmentIsSetBeforeTheFirstAttempt) {
  fake.script_init({1, 0});
  EXPECT_EQ(client(), nullptr);
  clock.advance(5s);
  EXPECT_NE(client(), nullptr);
  for (int i = 0; i < 2; ++i) {
    // Both the failed first attempt and the retry saw the same pair of values set before calling
    // into the library.
    EXPECT_EQ(fake.init_env(i), std::make_pair(std::string("221100"), std::string("221100"))) << i;
  }
}

TEST_F(SteamTest, OneAttemptWhenTwoThreadsAskAtOnce) {
  // Runs once with a successful init (0) and once with a failing one (2); in both, the two callers
  // must share one attempt and one result.
  for (int outcome : {0, 2}) {
    fake.reset();
    fake.script_init({outcome});
    steam::Connector slot({testing::fake_loader(), &clock});
    // Closing the gate holds the first caller inside the library's init, so the second caller
    // arrives while that attempt is still under way.
    fake.set_init_gate(true);
    std::shared_ptr<SteamClient> a, b;
    std::thread first([&] { a = slot.client(); });
    fake.wait_init_callers(1);  // the first attempt is under way, inside the library
    std::thread second([&] { b = slot.client(); });
    fake.set_init_gate(false);
    first.join();
    second.join();
    EXPECT_EQ(fake.calls("InitFlat"), 1) << outcome;
    EXPECT_EQ(a, b);
    // Both threads get the same pointer: a client on success, null on failure.
    EXPECT_EQ(a != nullptr, outcome == 0);
  }
}

TEST_F(SteamTest, LastReferenceShutsTheLibraryDownAndDropsHandlers) {
  bool called = false;
  {
    // The connector and the client live only in this block, so leaving it drops the last
    // reference.
    steam::Connector slot({testing::fake_loader(), &clock});
    auto c = slot.client();
    ASSERT_NE(c, nullptr);
    c->register_call_result(5, [&](std::span<const uint8_t>, bool) { called = true; });
    EXPECT_EQ(fake.calls("Shutdown"), 0);
  }
  EXPECT_EQ(fake.calls("Shutdown"), 1);
  // Shutdown happens exactly once, and the handler registered for handle 5 is never called.
  EXPECT_FALSE(called);
}

// ---- Dispatch ------------------------------------------------------------------------------

std::vector<uint8_t> bytes_of(int32_t code, size_t size = 12) {
  // Fills the buffer with 0xAB and writes the code into its first four bytes in host byte order;
  // the default size is 12.
  std::vector<uint8_t> b(size, 0xAB);
  std::memcpy(b.data(), &code, 4);
  return b;
}

TEST_F(SteamTest, CallResultsAreMatchedByHandleAndFreed) {
  auto c = client();
  ASSERT_NE(c, nullptr);
  std::vector<std::pair<int, std::vector<uint8_t>>> got;
  auto record = [&](int tag) {
    // The tag is negated when the I/O flag is set, so a single int records both which handler ran
    // and how the result arrived.
    return [&, tag](std::span<const uint8_t> r, bool io) {
      got.emplace_back(io ? -tag : tag, std::vector<uint8_t>(r.begin(), r.end()));
    };
  };
  c->register_call_result(11, record(1));
  c->register_call_result(12, record(2));
  c->register_call_result(13, record(3));
  // Four announcements are queued: an unrelated callback, a result for 12, one for 99 with no
  // handler, and a 2000-byte result for 11 with its I/O flag set.
  fake.push_callback(304, {1, 2, 3});                     // unrelated: discarded
  fake.push_call_completed(12, 1313, bytes_of(1));         // small result
  fake.push_call_completed(99, 1313, bytes_of(1));         // no handler: dropped
  fake.push_call_completed(11, 1400, bytes_of(7, 2000), true);  // a larger one, I/O failure
  c->dispatch();
  // Handlers run in queue order, so 12 comes before 11; the 2000-byte body shows that larger
  // results arrive whole.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, 2);
  EXPECT_EQ(got[0].second, bytes_of(1));
  EXPECT_EQ(got[1].first, -1);
  EXPECT_EQ(got[1].second, bytes_of(7, 2000));
  EXPECT_EQ(fake.pending_callbacks(), 0);
  // All four announcements are freed, including the unrelated one and the one without a handler.
  EXPECT_EQ(fake.calls("FreeLastCallback"), 4);
  // Only 13 is still registered, because a delivered handler is removed.
  EXPECT_EQ(c->registered_call_results(), 1u);  // 13 still waits

  // A handler is called once: the same handle completing again finds none.
  fake.push_call_completed(12, 1313, bytes_of(1));
  c->dispatch();
  EXPECT_EQ(got.size(), 2u);
}

TEST_F(SteamTest, ReRegisteringReplacesTheEarlierHandler) {
  auto c = client();
  int first = 0, second = 0;
  c->register_call_result(7, [&](std::span<const uint8_t>, bool) { ++first; });
  // Registering a second handler for the same handle replaces the first, so only the later one
  // runs.
  c->register_call_result(7, [&](std::span<const uint8_t>, bool) { ++second; });
  fake.push_call_completed(7, 1313, bytes_of(1));
  c->dispatch();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(SteamTest, AResultNotReadyKeepsTheHandler) {
  auto c = client();
  int calls = 0;
  c->register_call_result(7, [&](std::span<const uint8_t>, bool) { ++calls; });
  // While results are reported not ready, the announcement is freed but the handler stays
  // registered for a later completion.
  fake.set_results_not_ready(true);
  fake.push_call_completed(7, 1313, bytes_of(1));
  c->dispatch();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(c->registered_call_results(), 1u);
  EXPECT_EQ(fake.pending_callbacks(), 0);  // the announcement is freed all the same
  fake.set_results_not_ready(false);
  fake.push_call_completed(7, 1313, bytes_of(1));
  c->dispatch();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(c->registered_call_results(), 0u);
}

TEST_F(SteamTest, AHandlerMayRegisterAnother) {
  auto c = client();
  int inner = 0;
  // This handler registers another handler while dispatch is running; the new one is found on the
  // next dispatch.
  c->register_call_result(1, [&](std::span<const uint8_t>, bool) {
    c->register_call_result(2, [&](std::span<const uint8_t>, bool) { ++inner; });
  });
  fake.push_call_completed(1, 1313, bytes_of(1));
  c->dispatch();
  fake.push_call_completed(2, 1313, bytes_of(1));
  c->dispatch();
  EXPECT_EQ(inner, 1);
}

TEST_F(SteamTest, MalformedAnnouncementsAreFreedWithoutCallingAnything) {
  auto c = client();
  int calls = 0;
  c->register_call_result(7, [&](std::span<const uint8_t>, bool) { ++calls; });
  // A three-byte body is too short to name a call, so no result is fetched and no handler runs.
  fake.push_callback(703, {1, 2, 3});  // too short to name a call
  c->dispatch();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(fake.pending_callbacks(), 0);
  EXPECT_EQ(fake.calls("GetAPICallResult"), 0);
}

TEST_F(SteamTest, OverlapDetectorSeesTwoPassesAtOnce) {
  // The detector itself: a second thread starting a pass while the first is inside one.
  ASSERT_NE(client(), nullptr);
  // Calls the fake's entry points directly, bypassing the client, to check the fake's overlap
  // counter itself.
  auto run_frame = fake.function<void (*)(int32_t)>("SteamAPI_ManualDispatch_RunFrame");
  auto next = fake.function<bool (*)(int32_t, void*)>("SteamAPI_ManualDispatch_GetNextCallback");
  run_frame(1);
  // The pass opened by the first run_frame is still open, so a second thread running a frame
  // counts as one overlap.
  std::thread([&] { run_frame(1); }).join();
  EXPECT_EQ(fake.overlaps(), 1);
  unsigned char msg[32];
  // With nothing queued, asking for the next callback returns false.
  EXPECT_FALSE(next(1, msg));
}

TEST_F(SteamTest, EveryDispatchPassHoldsTheOneLock) {
  auto c = client();
  ASSERT_NE(c, nullptr);
  std::atomic<int> delivered{0};
  constexpr int kThreads = 4, kRounds = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Handles run from 1 to kThreads*kRounds with no repeats across threads, so every
        // registration gets exactly one completion.
        uint64_t call = static_cast<uint64_t>(t * kRounds + i + 1);
        c->register_call_result(call, [&](std::span<const uint8_t>, bool) { ++delivered; });
        fake.push_callback(331, {0});
        fake.push_call_completed(call, 1313, bytes_of(1));
        // Passes from the friends pump and from the jobs' loops alike.
        if (t % 2) run_steam_callbacks(connector());
        else dispatch_steam_callbacks(*c);
      }
    });
  }
  for (auto& t : threads) t.join();
  // A final pass delivers any completion pushed after the last pass a thread ran.
  c->dispatch();
  // No overlap means the two entry points, the friends pump and the jobs' dispatch, serialize
  // their passes on the same lock.
  EXPECT_EQ(fake.overlaps(), 0);
  EXPECT_EQ(delivered.load(), kThreads * kRounds);
  EXPECT_EQ(fake.pending_callbacks(), 0);
}

// ---- Friends -------------------------------------------------------------------------------

constexpr uint64_t kDayzGame = 221100;

TEST_F(SteamTest, FriendsInDayzFilteredAndSorted) {
  using F = fakes::FakeSteam::Friend;
  // Fields, as the expected list reads them back: friend id, name, whether in a game, the game id,
  // an IPv4 address as a number, the game port and the query port.
  std::vector<F> friends = {
      {1, "bob", true, kDayzGame, 0x0A000001, 2302, 27016},
      {2, "Carl", true, kDayzGame, 0x0A000002, 2302, 0},               // no query port
      {3, "Alice", true, kDayzGame | (uint64_t{1} << 56), 0x7F000001, 2402, 2403},  // high bits
      {4, "Dora", true, 730, 0x0A000003, 27015, 27015},                // another game
      {5, "Eve", false, 0, 0, 0, 0},                                   // not in a game
      {6, "ΟΔΟΣ", true, kDayzGame, 0, 2302, 27016},                    // no address
      {7, "οδος", true, kDayzGame, 0, 2302, 27016},
      {8, "bobby", true, kDayzGame, 0x0A000004, 2302, 2303},
      {9, "Bob", true, kDayzGame, 0x0A000005, 2302, 2303},
      {10, "ab\xff" "c\xc3", true, kDayzGame, 0, 0, 0},                  // not valid UTF-8
      {11, "<b>x</b>", true, kDayzGame, 0, 0, 0},
  };
  for (const auto& f : friends) fake.add_friend(f);
  auto got = friends_in_dayz(connector());
  // Only friends playing kDayzGame are kept; id 3 passes despite high bits set in its game id,
  // while 730 and a friend not in a game are dropped. The address is given only when both the IP
  // and the query port are non-zero, and invalid UTF-8 becomes the replacement character. The
  // order puts friends with an address first, then the rest, each group by lower-cased name with
  // ties in friend-list order.
  std::vector<SteamFriend> want = {
      {"Alice", "127.0.0.1:2403", 2402, 3},
      {"bob", "10.0.0.1:27016", 2302, 1},
      {"Bob", "10.0.0.5:2303", 2302, 9},  // same lower-cased name: friend-list order
      {"bobby", "10.0.0.4:2303", 2302, 8},
      {"<b>x</b>", std::nullopt, 0, 11},  // kept as the text it is
      {"ab\xEF\xBF\xBD" "c\xEF\xBF\xBD", std::nullopt, 0, 10},
      {"Carl", std::nullopt, 2302, 2},
      {"ΟΔΟΣ", std::nullopt, 2302, 6},    // lower-cased with the final sigma: equal to the next
      {"οδος", std::nullopt, 2302, 7},
  };
  EXPECT_EQ(got, want);
  // The list is read only after callbacks have been pumped at least once.
  EXPECT_GE(fake.calls("RunFrame"), 1);  // callbacks were pumped first
}

TEST_F(SteamTest, FriendsWithoutSteamOrWithAnUnknownCount) {
  fake.add_friend({1, "bob", true, kDayzGame, 0x0A000001, 2302, 27016});
  // When the friend count is unknown, the list is empty and no friend is read by index.
  fake.set_friend_count_unknown(true);
  EXPECT_TRUE(friends_in_dayz(connector()).empty());
  EXPECT_EQ(fake.calls("GetFriendByIndex"), 0);

  // A connector whose library cannot load also yields an empty list.
  Connector none({[] { return sw::load({{"/nonexistent/libsteam_api.so"}}); }, &clock});
  EXPECT_TRUE(friends_in_dayz(none).empty());
}

// ---- Avatars -------------------------------------------------------------------------------

TEST_F(SteamTest, MediumAvatarOrARequestForTheUsersData) {
  std::vector<uint8_t> pixels(kAvatarBytes);
  // Multiplying the index by 7 wraps modulo 256, so the pixels differ from byte to byte and a
  // shifted or partial copy would not compare equal.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  fake.set_avatar(1, 41, true, 64, 64, true, pixels);
  fake.set_avatar(2, 0, true, 64, 64, true, pixels);     // no image yet
  fake.set_avatar(3, 43, false, 64, 64, true, pixels);   // size unknown
  fake.set_avatar(4, 44, true, 64, 64, false, pixels);   // pixels refused
  fake.set_avatar(5, 45, true, 32, 32, true, pixels);    // another size
  ASSERT_NE(client(), nullptr);

  auto good = medium_avatar(1, connector());
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, pixels);
  EXPECT_TRUE(fake.user_info_requests().empty());

  // Each case fails: no image, unknown size, refused pixels, a size other than 64×64, and id 6
  // with no avatar set.
  for (uint64_t id : {2, 3, 4, 5, 6}) EXPECT_FALSE(medium_avatar(id, connector())) << id;
  // Each failed id leads to one user-info request with a false flag; the successful id 1 leads to
  // none.
  std::vector<std::pair<uint64_t, bool>> want = {{2, false}, {3, false}, {4, false}, {5, false}, {6, false}};
  EXPECT_EQ(fake.user_info_requests(), want);
}

}  // namespace
}  // namespace corvale::steam
